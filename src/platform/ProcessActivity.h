#pragma once

#include <QString>

#include <memory>

namespace lumo::platform {

// A declaration to the operating system that the process is doing background work which should
// not be napped or throttled (meter reading). Begin returns a token that holds the activity until
// it is ended or goes. Where the system offers no such service (this Linux build) the token only
// records the activity: the process is never napped there. Main thread.
class ProcessActivity final {
public:
    struct Token {
        quint64 options = 0;
        QString reason;
    };
    using TokenPtr = std::shared_ptr<Token>;

    static TokenPtr Begin(quint64 options, const QString& reason);
    static void End(const TokenPtr& token);
    // The number of activities begun and not yet ended.
    static int Held();
};

}  // namespace lumo::platform
