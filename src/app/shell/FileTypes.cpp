/*
 * Builds the file kinds offered in dialogs once and hands out plain pointers to them. The objects
 * belong to file-level pointers, so callers must not delete them, and the initialising steps have
 * to run before the accessors give anything but null.
 */
#include "app/shell/FileTypes.h"

#include <memory>

namespace lumo::app {

namespace {
std::unique_ptr<FileType> gSQLite, gXML, gMeter, gText;
}

QString FileType::NameFilter() const
{
    // Turns the semicolon list into wildcard patterns: ".asc;.ascii" becomes "*.asc *.ascii" in
    // the brackets after the name. Empty pieces are skipped, so a trailing semicolon adds no bare
    // "*".
    QStringList patterns;
    for (const QString& extension : Extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.append(QLatin1Char('*') + extension);
    return Name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void FileTypesDatabase::_Initialize()
{
    // A repeated call keeps the existing object, so pointers already handed out stay valid.
    if (!gSQLite)
        gSQLite = std::make_unique<FileType>(FileType{QStringLiteral("SQLite"), QStringLiteral(".db"),
                                                      QStringLiteral("VantrelDB"), QStringLiteral("VantrelDB"), {},
                                                      {}, QStringLiteral(", public.data"), true});
}

const FileType* FileTypesDatabase::SQLite()
{
    return gSQLite.get();
}

void FileTypes1::_Initialize()
{
    // One test covers the three types, since they are created together here.
    if (gXML)
        return;
    gXML = std::make_unique<FileType>(
        FileType{QStringLiteral("XML"), QStringLiteral(".xml"), {}, {}, {}, {}, QStringLiteral(", public.data"), true});
    gMeter = std::make_unique<FileType>(FileType{QStringLiteral("Meter Export"), QStringLiteral(".meter"), {}, {}, {},
                                                 {}, QStringLiteral(", public.data"), true});
    gText = std::make_unique<FileType>(
        FileType{QStringLiteral("text/plain"),
                 QStringLiteral(".asc;.ascii;.bas;.c;.class;.cp;.cpp;.h;.hp;.hpp;.i3;.java;.m2;.m3;.mak;.text;.txt"),
                 QStringLiteral("TEXT"), QStringLiteral("????"), {}, QStringLiteral("public.text"),
                 QStringLiteral("public.data, public.content"), true});
}

const FileType* FileTypes1::XML()
{
    return gXML.get();
}
const FileType* FileTypes1::Meter()
{
    return gMeter.get();
}
const FileType* FileTypes1::Text()
{
    return gText.get();
}

}  // namespace lumo::app
