// lumo_refdb timezones <target> <zoneinfo folder>
// lumo_refdb carriers <target> <carriers.csv>
#include "ReferenceDatabaseWriter.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

// Exits with 0 on success, 1 when writing fails or the kind is unknown, and 2 for a wrong number
// of arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as the first argument, so three real ones make four.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: lumo_refdb timezones|carriers <target> <source>\n");
        return 2;
    }
    QString error;
    bool ok = false;
    if (args[1] == QLatin1String("timezones"))
        ok = lumo::refdb::ReferenceDatabaseWriter::WriteTimezones(args[2], args[3], QDateTime::currentDateTimeUtc(),
                                                                  error);
    else if (args[1] == QLatin1String("carriers"))
        ok = lumo::refdb::ReferenceDatabaseWriter::WriteCarriers(args[2], args[3], error);
    else
        error = QStringLiteral("unknown database kind ") + args[1];
    // An unknown kind leaves `ok` false and is reported here in the same way as a writer's
    // failure.
    if (!ok) {
        std::fprintf(stderr, "lumo_refdb: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
