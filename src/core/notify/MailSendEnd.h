#pragma once

#include <QVariantList>

namespace lumo::core {

// What became of a message handed to the e-mail sender, as value 0 of
// "Notification_EmailSupport_SendEnd" names it ("Success", "Error", "ServerError", "Timeout");
// the values after it are the outcome's own (a text or a code; the server's code and its text; the
// server that did not answer).
enum class MailSendEnd { Success, Error, ServerError, Timeout, Unknown };

// The outcome that `values` begin with, its name compared letter-case-blind (a notification
// posted by name may spell it otherwise); Unknown when they begin with none.
MailSendEnd MailSendEndOf(const QVariantList& values);
// The notification's values: the name of `end`, then `rest`.
QVariantList MailSendEndValues(MailSendEnd end, const QVariantList& rest = {});

}  // namespace lumo::core
