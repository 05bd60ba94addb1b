#pragma once

#include <QString>
#include <QStringList>

namespace lumo::app {

// A kind of file offered by the open and save dialogs.
struct FileType {
    QString Name;
    QString Extensions;  // ".a;.b"
    QString MacType;
    QString MacCreator;
    QString MIMEType;
    QString UTI;
    QString ConformsTo;
    bool Imported = false;

    // The dialog filter, e.g. "SQLite (*.db)".
    QString NameFilter() const;
};

// The database file type. Null until Initialize has run; then the same object on every call.
class FileTypesDatabase final {
public:
    static void _Initialize();
    static const FileType* SQLite();
};

// XML, single-meter export and plain-text file types. Null until Initialize has run.
class FileTypes1 final {
public:
    static void _Initialize();
    static const FileType* XML();
    static const FileType* Meter();
    static const FileType* Text();
};

}  // namespace lumo::app
