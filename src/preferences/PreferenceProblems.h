#pragma once

#include <QList>
#include <QPair>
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

    // While one lives, the reports of its thread wait and go out, in order, when it goes; so a
    // store can report from under its lock without calling the reporter there. Declare it
    // before the lock it guards against.
    class Deferral final {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;

    private:
        Deferral* mOuter;
        QList<QPair<QString, QString>> mReports;
        friend class PreferenceProblems;
    };
};

}  // namespace lumo::preferences
