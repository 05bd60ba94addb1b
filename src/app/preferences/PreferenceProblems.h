#pragma once

#include <QString>

#include <functional>

namespace lumo::preferences {

// Where the preference stores report a damaged or unwritable file. The stores never throw for
// such a file: they report it here once and go on with their defaults. Without an installed
// reporter the report goes to the warning log. The application shell installs a reporter that
// tells the user. The reporter may be called on any thread and must not call back into the
// store that reports.
class PreferenceProblems final {
public:
    using Reporter = std::function<void(const QString& file, const QString& problem)>;

    static void InstallReporter(Reporter reporter);
    static void Report(const QString& file, const QString& problem);
};

}  // namespace lumo::preferences
