#pragma once

#include <QMap>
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
    // Writes a new entry that starts `program` under `displayName`, with the themed icon
    // `iconName` when one is given; false when it cannot.
    static bool Insert(const QString& program, const QString& displayName, const QString& iconName = {});
    static bool Remove(const Item& item);
    // Quotes an argument for a desktop entry's Exec line.
    static QString QuoteExecArgument(const QString& argument);
    // The first argument of an Exec line, unquoted.
    static QString FirstExecArgument(const QString& exec);
    // The absolute program file that an Exec line starts (a bare name is looked up on PATH);
    // empty when it does not exist.
    static QString ResolvedProgram(const QString& exec);
    // The keys and values of the "[Desktop Entry]" group of a desktop entry file, values as they
    // stand (unquoted only by FirstExecArgument); empty when the file cannot be read.
    static QMap<QString, QString> ReadEntry(const QString& file);
};

}  // namespace lumo::platform
