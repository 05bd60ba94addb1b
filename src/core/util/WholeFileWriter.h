#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumo::core {

namespace detail {
struct FlushQueue;
}

// Saves one small file of the program's own (a settings file) whole, for its owner alone (0600):
// the new contents are written into a file of no name beside it and put in place over the old
// file in one step, so that a reader, and a crash, find the old contents or the new ones, never a
// part. A file that is a link is written where the link leads, the link kept. Where the file
// system has no files of no name (O_TMPFILE), the new contents are written under a name of the
// program's own form for temporary files (core::OwnFileNames, ".<file>.lumo-<16 hex>.saving")
// beside it instead, which RemoveLeftovers takes away when a save was ended before its rename.
//
// On the window's (main) thread a save never waits for the disk: the file is in place when Save
// returns, and its flush to the disk (the file's, then its folder's) runs beside the window on the
// carrier's threads, as does the removal of the file it replaced. A save that finds the flush of
// an earlier one not yet begun takes its place: only the file in place is flushed, never one a
// newer save has replaced. A failed flush is told in the log with the system's reason and counted
// (TakeFlushFailure): its contents are not known to be on the disk. On any other thread Save
// returns once the file and its folder are on the disk.
//
// The flushes hold descriptors and copies of their own, never the writer. The writer's end waits
// for them, as long as the quit waits for the long work at most, so that a save made last (the
// quit's) is on the disk before the program ends.
//
// Thread safety: Save from one thread at a time (its caller's lock); the rest from any thread.
class WholeFileWriter final {
public:
    explicit WholeFileWriter(QString path);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    QString Path() const { return mPath; }

    // Writes `data` as the file's whole contents. False, with `failure` set to the system's
    // reason, when it could not be written, or off the window's thread flushed; the file is then
    // as it was, unless only the flush of its folder failed.
    bool Save(const QByteArray& data, QString* failure);
    // Waits up to `milliseconds` for the flushes begun beside the window; true when none is left.
    bool WaitForFlushes(int milliseconds) const;
    // True, once, when a flush beside the window has failed since the last call.
    bool TakeFlushFailure();

    // Removes the new contents that saves of `path` ended by the end of their process (a crash, a
    // kill) left beside the file (or beside where it leads): files of ours, of the program's own
    // form for `path` alone, never a link, never a file of another form. Waits for the saves of
    // this process under way, whose names it never takes. Safe only while no other instance of
    // the program runs (the start-up clean-up runs under the instance lock). Returns the files
    // removed. Any thread.
    static QStringList RemoveLeftovers(const QString& path);

private:
    const QString mPath;
    const std::shared_ptr<detail::FlushQueue> mQueue;
};

}  // namespace lumo::core
