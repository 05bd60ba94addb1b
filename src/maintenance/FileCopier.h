#pragma once

#include "core/tasks/WorkStop.h"

#include <QString>

#include <atomic>
#include <functional>

namespace lumo::maintenance {

// Copies one file, or a folder with everything in it, in chunks, counting the bytes and raising
// its events as it goes: CopyBegin, CopyProgress after every chunk, then CopyComplete, or
// CopyCancelled once the copy's stop has been asked (the file being written is then removed).
//
// Each file is written under a temporary name beside its destination (PartialName) and renamed
// over it only when complete, so a cancelled or failed copy leaves an existing destination as it was.
// Refusals (a missing source, a folder onto a file) and failures (open, read, write, rename)
// raise no exception and no message: the copy ends and Error() says what happened, for the
// owner to tell the user on the main thread.
//
// Threads: BeginCopy and the events run on the calling thread (a work of the carrier, whose
// control is the copy's stop). The counters are atomic and may be read from any thread.
class FileCopier final {
public:
    static constexpr qint64 kDefaultChunkSize = 1 << 20;

    explicit FileCopier(qint64 chunkSize = kDefaultChunkSize);

    std::function<void(FileCopier&)> CopyBegin;
    std::function<void(FileCopier&)> CopyCancelled;
    std::function<void(FileCopier&)> CopyComplete;
    std::function<void(FileCopier&)> CopyProgress;

    // Copies; `stop` is asked before every chunk and entry, so a stop asked before the copy
    // began (a Cancel that came before the copy's thread reached it) stops it too.
    void BeginCopy(const QString& source, const QString& destination,
                   const core::WorkStop& stop = core::WorkStop::Never());

    quint64 BytesCopied() const { return mBytesCopied; }
    quint64 BytesToCopy() const { return mBytesToCopy; }
    // The last copy was stopped.
    bool Cancelled() const { return mCancelled; }
    QString CurrentFile() const;
    quint64 CurrentFileBytesCopied() const { return mCurrentFileBytesCopied; }
    // After step 4 of a copy: a file copied into a folder names its entry there.
    QString Destination() const { return mDestination; }
    QString Source() const { return mSource; }
    // Why the last copy was refused or failed; empty after a complete or cancelled copy.
    QString Error() const { return mError; }

    // A new temporary name for a file written until complete, of our own form beside the
    // destination (core::OwnFileNames, ".Site.db.lumo-3f9a0c2d71e4b806.copying"). The file is
    // made new under it for its owner alone (0600), once its folder is recorded for the next
    // start (NativePreferenceKeys::CopyFolders) until the copy has ended.
    static QString PartialName(const QString& destination);
    // True for a name of that form (a file name, not a path); a user's own "x.copying" or
    // "draft.0123456789abcdef.copying" is not.
    static bool IsPartialName(const QString& fileName);
    // Removes the temporary files (IsPartialName) that a copy cut short by the end of its process
    // left in the folders recorded for copies: files only, of this user, never through a link,
    // not in subfolders; then forgets each folder that holds none of them any more. Nothing while
    // a copy of this process runs. Safe only while no other instance of the program runs (its
    // start-up tasks and windows run under the instance lock). Returns the files removed.
    static QStringList RemoveLeftoverCopies();

private:
    quint64 TotalSize(const QString& item);
    bool PerformCopy(const QString& source, QString destination, const core::WorkStop& stop);
    bool CopyFile(const QString& source, const QString& destination, const core::WorkStop& stop);
    bool Stopped(const core::WorkStop& stop);
    void Fail(const QString& text);

    const qint64 mChunkSize;
    std::atomic<quint64> mBytesCopied{0};
    std::atomic<quint64> mBytesToCopy{0};
    std::atomic<bool> mCancelled{false};
    std::atomic<quint64> mCurrentFileBytesCopied{0};
    QString mCurrentFile;
    QString mDestination;
    QString mSource;
    QString mError;
};

}  // namespace lumo::maintenance
