#pragma once

#include <QString>

namespace lumo::ui::tools {

// The rebuild of a database file that nothing has open: a backup copy of the file first
// ("Site (Backup).db"), the whole database written out as SQL text ("Site.sql"), that text
// loaded into a new file beside it, and only when the load ran to its end the new file put in
// place of the old one (whose companion files go with it). A damaged file gives what can still
// be read. The dump file is removed at the end, whatever happened. Any thread.
class DatabaseRebuild final {
public:
    struct Result {
        bool ok = false;
        // What went wrong; on success, what a damaged file could not give.
        QString message;
        bool salvaged = false;
    };

    // The backup copy's and the dump's names; empty when the file's name holds no ".db".
    static QString BackupName(const QString& database);
    static QString DumpName(const QString& database);
    // The new file while it is being loaded.
    static QString LoadName(const QString& database);

    static Result Run(const QString& database);
};

}  // namespace lumo::ui::tools
