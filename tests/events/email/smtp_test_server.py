#!/usr/bin/env python3
"""A local SMTP server for the e-mail tests: plain, STARTTLS or implicit TLS, optional AUTH.

Each accepted message is parsed with Python's own e-mail parser and written as JSON to the
output folder. Recipients at refused.example are refused with 550; a message to
drop@gone.example makes the server close the connection before it answers the data.
Prints "PORT <n>" once it listens on 127.0.0.1 and stops when its standard input closes.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.endswith("@refused.example"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if "drop@gone.example" in envelope.rcpt_tos:
            server.transport.abort()
            return "421 gone"
        message = email.message_from_bytes(envelope.original_content or envelope.content,
                                           policy=email.policy.default)
        plain = message.get_body(preferencelist=("plain",))
        html = message.get_body(preferencelist=("html",))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(message.get("From", "")),
            "to": str(message.get("To", "")),
            "subject": str(message.get("Subject", "")),
            "x_mailer": str(message.get("X-Mailer", "")),
            "plain": plain.get_content() if plain is not None else None,
            "html": html.get_content() if html is not None else None,
            "attachments": [
                {"name": part.get_filename(), "type": part.get_content_type(),
                 "data": base64.b64encode(part.get_payload(decode=True)).decode()}
                for part in message.iter_attachments()
            ],
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
        }
        self.count += 1
        path = os.path.join(self.folder, "%03d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(path + ".part", path)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False)

    kwargs = {}
    if args.user:
        kwargs.update(authenticator=authenticator, auth_required=True, auth_require_tls=False)
    if args.mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=True)

    port = free_port()
    handler = Handler(args.folder)

    class Factory(Controller):
        def factory(self):
            return SMTP(self.handler, hostname="localhost", **kwargs)

    controller = Factory(handler, hostname="127.0.0.1", port=port,
                         ssl_context=context if args.mode == "tls" else None)
    controller.start()
    print("PORT %d" % port, flush=True)
    sys.stdin.read()  # until the test closes the pipe
    controller.stop()


if __name__ == "__main__":
    main()
