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
// the main thread once no easy handle has been alive, no call has been running and none has been
// made for `UnloadAfterIdle`: every call counts itself in, under the lock that loads and lets go,
// so a call made with no transfer alive (a header list made before its handle) is as safe as one
// within a transfer. A list, MIME part or handle must not outlive the library, so each transfer
// makes and frees them in one stretch of work around a live easy handle, as the transfers here
// do. Without a QCoreApplication the library stays loaded. Thread-safe.
namespace CurlLibrary {

// Whether the library is loaded now.
bool Loaded();

// The library's own reason when it could not be loaded; empty when it loaded.
QString LoadError();

// How long the library stays loaded after its last use (2 s unless set).
void SetUnloadAfterIdle(std::chrono::milliseconds idle);

// The file loaded ("libcurl.so.4" unless set); a change takes effect at the next load.
void SetLibraryFile(const QString& file);

// Lets the library go now if it is loaded, no easy handle lives, no call is running and it has
// been idle for `UnloadAfterIdle`; whether it is gone. The main thread's idle timer calls it.
bool UnloadIfIdle();

}  // namespace CurlLibrary

}  // namespace lumo::core
