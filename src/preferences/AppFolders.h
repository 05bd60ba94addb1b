#pragma once

#include <QString>

namespace lumo::preferences {

// Where the application keeps its things. The data folder is the user's data folder
// (QStandardPaths::GenericDataLocation) with a child named after the executable without its
// extension; the reference databases and the sqlite3 tool come from the installed program's
// folders. All operations are safe to call from any thread; the folders they create are the
// user's own.
class AppFolders final {
public:
    // The data folder, created when missing; a plain file in its place is deleted first.
    static QString ApplicationSupport();
    // The data folder's "Temp Files Only", created (with the data folder) when missing.
    static QString GetTempFolder();
    // Deletes every direct item of the temporary-files folder whose name does not start with
    // "."; each deletion's failure is ignored. A sub-folder goes as one item, with its contents.
    static void CleanupTempFiles();
    // The folder that holds the program's shipped files: the executable's folder when it holds
    // "Timezone", else "../share/vantrel-lumo" next to it. Empty when neither exists.
    static QString ResourcesFolder();
    // A shipped file ("Timezone/timezones.sqlite"): beside the executable, else below
    // "../share/vantrel-lumo" with or without its sub-folder; empty when it is not there.
    static QString ShippedFile(const QString& relativePath);
    // The sqlite3 command-line tool: "SQLite/sqlite3" in the resources folder when shipped,
    // else the system's "sqlcipher" shell. Throws NilObjectException when neither is found.
    static QString SQLiteBinary();
    // The data folder's "Exceptions" child (not created here).
    static QString ExceptionsFolder();
    // The log file "Vantrel-Lumo_LogFile.txt" in the data folder's "AutoUpdateJVQ" (created).
    static QString LogFile();

    // The active application database file, the native preference "DatabaseFile"; the data
    // folder's "Vantrel Metering Database.db" by default. Not checked for existence.
    static QString DatabaseFile();
    // The data folder's "Vantrel Metering Database.db": the database file of the default settings.
    // Reads no setting and makes no folder.
    static QString DefaultDatabaseFile();
    static void SetDatabaseFile(const QString& path);

    // Makes `destination` a copy of `source` unless it already has the same MD5; an identical
    // destination keeps its modification time. The copy goes to a temporary name first and
    // replaces the destination only when complete. Throws IOException when the source cannot be
    // read or the copy cannot be made.
    static void InstallOrUpdateFile(const QString& source, const QString& destination);
    // Installs "timezones.sqlite" and "carriers.sqlite" from the shipped files into the data
    // folder. A shipped file that is missing is skipped (the database start-up task then reports
    // the missing reference database); returns the relative paths that were missing.
    static QStringList InstallReferenceDatabases();
    // Makes the data folder's reference database `copy` ("timezones.sqlite", "carriers.sqlite")
    // again from its shipped file, whatever it holds, the engine's files beside it (a journal, a
    // log) removed first: the copies are the program's own. Only while nothing has it open. False,
    // with `failure` set to the system's reason, when it could not be made.
    static bool MakeReferenceCopyAgain(const QString& copy, QString* failure = nullptr);
};

} // namespace lumo::preferences
