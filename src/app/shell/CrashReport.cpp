/*
 * Builds a report from an exception and turns it into a file name and JSON text. FromException()
 * fills in what the failure itself tells; the caller sets the date, platform and other remaining
 * fields before ToJsonText(). The identifier rests on type and stack alone, so failures that
 * differ only in their message share it.
 */
#include "app/shell/CrashReport.h"

#include "core/util/RuntimeException.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace lumo::app {

namespace {

// Falls back to the raw name when demangling fails; "St9bad_alloc" becomes "std::bad_alloc". The
// buffer comes from malloc, hence std::free as the deleter.
QString Demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && text ? text.get() : name);
}

}  // namespace

CrashReport CrashReport::FromException(const std::exception* failure)
{
    CrashReport report;
    if (const auto* runtime = dynamic_cast<const core::RuntimeException*>(failure)) {
        report.exceptionType = QStringLiteral("lumo::core::") + runtime->TypeName();
        report.exceptionMessage = runtime->Message();
        report.exceptionNumber = runtime->ErrorNumber();
        report.stack.append(runtime->WhereText());
    } else if (failure) {
        report.exceptionType = Demangled(typeid(*failure).name());
        report.exceptionMessage = QString::fromUtf8(failure->what());
    } else {
        report.exceptionType = QStringLiteral("Unknown Exception");
    }
    // Needs type and stack filled in first. Only a RuntimeException adds a stack, so two
    // std::bad_alloc failures both hash "std::bad_alloc:" and get one identifier.
    report.identifier = MakeIdentifier(report.exceptionType, report.StackText());
    return report;
}

QString CrashReport::MakeIdentifier(const QString& exceptionType, const QString& stackText)
{
    QByteArray digest = QCryptographicHash::hash((exceptionType + QLatin1Char(':') + stackText).toUtf8(),
                                                 QCryptographicHash::Md5);
    // Byte 6 starts the third group and byte 8 the fourth: a value of 0xB7 becomes 0x47 in the
    // first and 0x87 in the second.
    digest[6] = char((quint8(digest[6]) & 0x0F) | 0x40);
    digest[8] = char((quint8(digest[8]) & 0x0F) | 0x80);
    const QByteArray hex = digest.toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) +
                               '-' + hex.mid(20, 12));
}

// 2024-03-09 14:05:30 gives e80703090e051e.json, as 2024 is 0x07E8 and its low byte goes first.
QString CrashReport::FileNameFor(const QDateTime& local)
{
    const QDate date = local.date();
    const QTime time = local.time();
    QByteArray bytes;
    bytes.append(char(date.year() & 0xFF));
    bytes.append(char((date.year() >> 8) & 0xFF));
    bytes.append(char(date.month()));
    bytes.append(char(date.day()));
    bytes.append(char(time.hour()));
    bytes.append(char(time.minute()));
    bytes.append(char(time.second()));
    return QString::fromLatin1(bytes.toHex()) + QStringLiteral(".json");
}

std::string CrashReport::ToJsonText() const
{
    // ordered_json keeps insertion order, where plain json would sort the members by name, so the
    // order of these assignments is part of the file format.
    nlohmann::ordered_json object;
    object["lumocrash"] = identifier.toStdString();
    object["crash date"] = crashDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    object["platform"] = platform.toStdString();
    object["system MAC"] = systemMac.toStdString();
    object["version"] = version.toStdString();
    object["app path"] = appPath.toStdString();
    object["database_id"] = databaseId.toStdString();
    object["exception type"] = exceptionType.toStdString();
    object["exception message"] = exceptionMessage.toStdString();
    object["exception number"] = exceptionNumber;
    object["notes"] = notes.toStdString();
    object["stack"] = StackText().toStdString();
    return object.dump(2);
}

}  // namespace lumo::app
