#pragma once

#include <QString>
#include <QStringList>

namespace lumo::platform {

// The user's login items, as XDG autostart entries: the ".desktop" files of
// $XDG_CONFIG_HOME/autostart. An entry refers to the program its Exec line starts.
class LoginItems final {
public:
    struct Item {
        QString entryFile;     // the .desktop file
        QString displayName;   // its Name
        QString resolvedFile;  // the absolute program file, empty when it does not exist
    };

    // The autostart folder (not created here).
    static QString Folder();
    // The entries in file-name order (hidden or disabled entries are left out).
    static QList<Item> Snapshot();
    // Writes a new entry that starts `program` under `displayName`; false when it cannot.
    static bool Insert(const QString& program, const QString& displayName);
    static bool Remove(const Item& item);
    // Quotes an argument for a desktop entry's Exec line.
    static QString QuoteExecArgument(const QString& argument);
    // The first argument of an Exec line, unquoted.
    static QString FirstExecArgument(const QString& exec);
};

}  // namespace lumo::platform
