#pragma once

#include "core/http/RequestBody.h"
#include "core/util/WholeFileWriter.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace lumo::core {

namespace detail {
struct SpoolFile;
}

// Bytes made once, a piece at a time, and then read back whole as often as they are wanted (a
// report's document: its file, its mail and its record in the history), kept on the disk rather
// than in memory. They live in a file of no name in a folder of the program's own, which goes
// when the last holder of the body lets it go, and with the process however it ends. Where the
// file system has no files without a name, the file has a name of the program's own form
// (".Spool.lumo-<16 hex>.spool") from its making until it is open, a moment; the next start
// removes one that a kill left in between (RemoveLeftovers).
//
// One thread writes; the body that Finish gives may be read on any thread, each reading with a
// place of its own.
class SpooledBody final : public FileSink {
public:
    // A new, empty spool in `folder`; null, with `failure` set to the system's reason, when no
    // file can be made there.
    static std::unique_ptr<SpooledBody> Create(const QString& folder, QString* failure);
    ~SpooledBody() override;
    SpooledBody(const SpooledBody&) = delete;
    SpooledBody& operator=(const SpooledBody&) = delete;

    // Appends `piece`; false, with Failure set, once the file cannot take it.
    bool Write(QByteArrayView piece) override;
    bool StartAgain() override;
    // The bytes written so far.
    qint64 Size() const { return mSize; }
    // The system's reason why a write failed; empty while none did.
    QString Failure() const { return mFailure; }
    // The bytes written, as a body; the spool takes no more afterwards.
    BodySourcePtr Finish();

    // Removes the spools that a kill left named in `folder` (see above): files of ours of that
    // form alone. Start-up only, while no other instance of the program runs.
    static QStringList RemoveLeftovers(const QString& folder);

private:
    explicit SpooledBody(std::shared_ptr<detail::SpoolFile> file);

    std::shared_ptr<detail::SpoolFile> mFile;
    qint64 mSize = 0;
    QString mFailure;
};

} // namespace lumo::core
