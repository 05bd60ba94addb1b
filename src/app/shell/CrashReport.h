#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <string>

namespace lumo::app {

// What a crash report says about one failure, and its file format: one JSON object whose twelve
// members keep their order ("lumocrash", "crash date", "platform", "system MAC", "version",
// "app path", "database_id", "exception type", "exception message", "exception number",
// "notes", "stack"), written indented.
struct CrashReport {
    QString identifier;
    QDateTime crashDate;  // local time
    QString platform;
    QString systemMac;
    QString version;
    QString appPath;
    QString databaseId;
    QString exceptionType;
    QString exceptionMessage;
    qint64 exceptionNumber = 0;
    QString notes = QStringLiteral("n/a");
    QStringList stack;

    // Gathers the failure's type, message, number and call stack (a RuntimeException records
    // where it was thrown; other exceptions carry their type name and text).
    static CrashReport FromException(const std::exception* failure);
    // The 36-character identifier: an MD5 of "type:stack" shaped as a version-4 UUID text
    // whose fourth group always begins with 8.
    static QString MakeIdentifier(const QString& exceptionType, const QString& stackText);
    // The 14 hexadecimal digits of the little-endian year and the month, day, hour, minute and
    // second bytes of `local`, then ".json".
    static QString FileNameFor(const QDateTime& local);

    QString StackText() const { return stack.join(QLatin1Char('\n')); }
    std::string ToJsonText() const;
};

}  // namespace lumo::app
