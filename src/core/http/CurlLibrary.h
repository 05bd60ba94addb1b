#pragma once

#include <QString>

#include <chrono>

namespace lumo::core {

// libcurl is not linked into the program but loaded while transfers run: with it come a TLS
// library of its own, Kerberos, LDAP, SSH, RTMP and more, about 3 MiB of pages resident for the
// program's whole life where only an update check, an e-mail or a cloud read needs them.
//
// The program calls libcurl's own functions (curl_easy_init, curl_easy_setopt, ...) as usual:
// CurlLibrary.cpp defines the ones it uses, and each loads the library when it is not loaded
// (with curl_global_init). The library is let go again (curl_global_cleanup, then unloaded) on
// the main thread once no easy handle has been alive and no function been called for
// `UnloadAfterIdle`. So every list, MIME part and handle of a transfer is made and freed in one
// stretch of work around a live easy handle, as the transfers here do. Without a
// QCoreApplication the library stays loaded. Thread-safe.
namespace CurlLibrary {

// Whether the library is loaded now.
bool Loaded();

// The library's own reason when it could not be loaded; empty when it loaded.
QString LoadError();

// How long the library stays loaded after its last use (2 s unless set).
void SetUnloadAfterIdle(std::chrono::milliseconds idle);

}  // namespace CurlLibrary

}  // namespace lumo::core
