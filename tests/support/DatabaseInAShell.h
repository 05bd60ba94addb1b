#pragma once

#include "support/SpawnedProgram.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QString>

namespace lumo::test {

// Another program with a database open: the sqlcipher shell on `file`, after it has run `sql`
// (for example "PRAGMA journal_mode=WAL; INSERT ..."). It keeps its connection, with the locks
// the engine holds for it, until Kill, which ends it as a crash does (SIGKILL, before its input
// ends): what it left beside the file (a log, a journal) stays. Killed when it goes. One thread.
class DatabaseInAShell final {
public:
    DatabaseInAShell(const QString& file, const QByteArray& sql) : mShell(QStringLiteral("sqlcipher"), {file})
    {
        if (!mShell.Write(sql + "\nSELECT 'ran';\n"))
            return;
        QByteArray output;
        mRan = WaitUntil([&] {
            output += mShell.ReadAvailable();
            return output.contains("ran");
        });
    }
    // A shell whose input ended would close the database first (and take its log along).
    ~DatabaseInAShell() { Kill(); }
    // True once the shell has run the statements and holds the database open.
    bool Ran() const { return mRan; }
    void Kill() { mShell.Kill(); }

private:
    SpawnedProgram mShell;
    bool mRan = false;
};

}  // namespace lumo::test
