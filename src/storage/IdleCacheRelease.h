#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace lumo::storage {

class PersistentDatabase;

// Gives back the pages that a database's connections keep cached once the database has gone a
// whole period unused, and hands the memory freed by that back to the system, so that a program
// at rest does not hold the pages of its last reads (the start's pages, dashboards and lists,
// about a megabyte). A database in use keeps its cache: it goes only after a period in which no
// thread entered it and the window's thread read nothing of it.
//
// Lives on the window's thread and never waits there: a database that another thread holds at
// the end of a period is tried again at the next one.
class IdleCacheRelease final : public QObject {
public:
    // The database to watch, asked at each period: null while there is none.
    using DatabaseSource = std::function<PersistentDatabase*()>;

    // Looks once a `periodMs`, from now on.
    explicit IdleCacheRelease(DatabaseSource source, int periodMs = kPeriodMs, QObject* parent = nullptr);

    // One look, as the timer takes it: true when it gave back the cache now.
    bool Sweep();

    static constexpr int kPeriodMs = 1000;

private:
    DatabaseSource mSource;
    QTimer mTimer;
    const PersistentDatabase* mDatabase = nullptr;
    quint64 mUsesSeen = 0;
    // Used since the cache was last given back (or since the first look).
    bool mUsedSince = false;
};

} // namespace lumo::storage
