#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumo::core {

namespace detail {
struct SaveQueue;
}

// The program's writers of whole files, one family. Each writes the new contents into a file of
// no name beside the file (where the file system has none, under a name of the program's own form
// for temporary files, core::OwnFileNames, ".<file>.lumo-<16 hex>.saving"), checks that it holds
// all of them, flushes it to the disk, and only then renames it over the file, then flushes the
// folder: a reader, a crash and a power cut find the old contents or the new ones, never a part,
// never an empty file. A failed write leaves the file as it was and nothing of its own beside it;
// only a failed flush of the folder leaves the new contents in place, not known to be on the disk.
// A file that is a link is written where the link leads, the link kept. They differ in where the
// disk's wait falls:
//   - WriteWholeFileNow: on the caller's thread, which it holds until the file and its folder are
//     on the disk. For work beside the window (app::SaveFileBesideWindow for the files a user
//     chooses, a report run), the start-up's installs and the crash handler's report.
//   - WholeFileWriter: a file that the window's thread saves again and again (the settings files):
//     the window's thread only hands the bytes over, the rest runs beside the window.
// The platform library, below this one, keeps Qt's QSaveFile for the one file it writes (the
// login item's desktop entry, see platform::LoginItems).

// Who may read and write the file that a writer puts in place.
enum class FileAccess {
    // 0600, whatever the umask and the mode of the file replaced: a file of the program's own.
    OwnerOnly,
    // A new file as the umask gives it, a replaced one keeps its mode: a file the user chose.
    AsTheUserHasIt,
};

// Writes `data` as the whole contents of `path` on the calling thread, as above. False, with
// `failure` set to the system's reason, when it could not be written or flushed. Any thread.
bool WriteWholeFileNow(const QString& path, const QByteArray& data, FileAccess access, QString* failure);

// Where the maker of a file's contents puts them, in their order, while the file has no name.
class FileSink {
public:
    virtual ~FileSink() = default;
    // Appends `piece`; false once the file cannot take it (the write then fails with the
    // system's reason).
    virtual bool Write(QByteArrayView piece) = 0;
    // Drops what was written so far, for a maker that finds it must begin again; false when the
    // file cannot be cut back.
    virtual bool StartAgain() = 0;
};
// Writes every byte of `piece` to the open file `fd`, again after an interruption: 0 once all are
// written, else the system's error of the write that failed (ENOSPC when the file took none).
// Any thread.
int WriteEveryByte(int fd, QByteArrayView piece);

// The contents of a file made as they are written: true once all are in `sink`; false, with
// `failure` set to why, when they cannot be had (or once the sink refused a piece).
using FileContents = std::function<bool(FileSink& sink, QString* failure)>;
// WriteWholeFileNow with the contents made a piece at a time as they are written, so that no
// more than a piece of them is held; a maker's failure leaves the file as it was, as a failed write
// does, with the maker's reason.
bool WriteWholeFileNow(const QString& path, const FileContents& contents, FileAccess access,
                       QString* failure);

// One settings file of the program's own (0600), saved whole as above, with the newest bytes
// winning.
//
// On the window's (main) thread Save only hands the bytes over and returns: the write, its check,
// its flushes and its rename run beside the window on the carrier's threads, one save of the file
// at a time, in the order they were handed over; a save not yet begun gives its place to a newer
// one, so that only the newest bytes are written. A failed save there is told (`tellFailure`) and
// marked (TakeFailure). On any other thread Save returns once its bytes, or newer ones, are on the
// disk.
//
// A failure is told once, with the system's reason, until a save succeeds again; the teller runs
// on the thread that wrote, never under a lock of the writer, and may outlive the writer (it holds
// copies). The writer's end waits for its saves, as long as the quit waits for the long work at
// most, and the quit's end waits for every writer's (WaitForAllSaves), so that a save made last
// (the quit's) is on the disk before the program ends.
//
// Thread safety: every member from any thread.
class WholeFileWriter final {
public:
    using FailureTeller = std::function<void(const QString& reason)>;

    explicit WholeFileWriter(QString path, FailureTeller tellFailure = {});
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    QString Path() const { return mPath; }

    // Saves `data` as the file's whole contents, as above. On the window's thread true at once;
    // elsewhere false, with `failure` set to the system's reason, when the bytes could not be
    // saved (the file is then as it was, unless only the flush of its folder failed).
    bool Save(const QByteArray& data, QString* failure);
    // Save in its two halves, for an owner whose snapshots must reach the writer in the order
    // they were taken while no thread of its waits for the disk under its lock: HandOver under the
    // owner's lock (it never waits for the disk; on the window's thread it starts the save beside
    // the window), then FinishSave outside it (on the window's thread true at once; elsewhere it
    // saves what was handed over, or waits for the save under way, and answers as Save does).
    void HandOver(const QByteArray& data);
    bool FinishSave(QString* failure);
    // Waits up to `milliseconds` for the saves handed over beside the window; true when none is
    // left.
    bool WaitForSaves(int milliseconds) const;
    // True, once, when a save has failed since the last call: what it was to save is not known
    // to be on the disk, and is to be saved again.
    bool TakeFailure();
    // Waits up to `milliseconds` for the saves beside the window of every writer; true when none
    // is left. The quit's end.
    static bool WaitForAllSaves(int milliseconds);

    // Removes the new contents that saves of `path` ended by the end of their process (a crash, a
    // kill) left beside the file (or beside where it leads): files of ours, of the program's own
    // form for `path` alone, never a link, never a file of another form. Waits for the saves of
    // this process under way, whose names it never takes. Safe only while no other instance of
    // the program runs (the start-up clean-up runs under the instance lock). Returns the files
    // removed. Any thread.
    static QStringList RemoveLeftovers(const QString& path);

private:
    const QString mPath;
    const std::shared_ptr<detail::SaveQueue> mQueue;
};

}  // namespace lumo::core
