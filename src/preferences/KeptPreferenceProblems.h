#pragma once

#include <QList>
#include <QString>

namespace lumo::preferences {

// The settings files' problems (PreferenceProblems) met when nothing can be shown any more (the
// quit's last saves), kept for the next start in "Settings Problems.txt" in the data folder,
// outside the settings folder (whose disk may be the full one), and told then, once.
//
// The file is the program's own: a plain file of this user, for the user alone (0600), at most
// kMaxBytes, each line a problem as "<the settings file's path>\t<the problem>". A file of that
// name in any other form (a user's own, a link, a pipe, a file too large) is not the program's:
// it is neither read, nor written over, nor removed. Any thread.
class KeptPreferenceProblems final {
public:
    struct Problem {
        QString file;
        QString problem;
        bool operator==(const Problem&) const = default;
    };

    static constexpr qint64 kMaxBytes = 16 * 1024;

    // Keeps `problem` of `file` for the next start, after those kept before; one kept already is
    // not kept again. False, with `failure` set, when it could not be kept (the file is not the
    // program's, it would grow past its bound, or it could not be written: the system's reason).
    static bool Keep(const QString& file, const QString& problem, QString* failure = nullptr);
    // The problems kept for this start, in the order they were kept, and the file removed: each is
    // taken once. None when there is no such file or it is not the program's.
    static QList<Problem> Take();
    // Where they are kept.
    static QString File();
};

} // namespace lumo::preferences
