// libFuzzer target for "Settings Problems.txt", the settings files' problems a quit keeps for the
// next start: the input is the file, for its owner alone, and the start takes it. What is taken
// is in the program's form (an absolute path and a problem, neither with a tab or a line break)
// and the file goes with it; a file not taken stays as it was. The first problems taken, kept
// again, are taken back as they were.
#include "FuzzSupport.h"
#include "preferences/KeptPreferenceProblems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

using namespace lumo;
using preferences::KeptPreferenceProblems;

namespace {

// The data folder's place, of the target's own (in memory where the system has such a folder:
// every input is a file written and removed), never the user's; it goes at the end of the run.
void UseOwnDataFolder()
{
    const QString memory = QStringLiteral("/dev/shm");
    static const QTemporaryDir folder((QFileInfo(memory).isWritable() ? memory : QDir::tempPath()) +
                                      QStringLiteral("/lumo-fuzz-XXXXXX"));
    static const bool placed = qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
    (void)placed;
}

bool InOneLine(const QString& text)
{
    return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QLatin1Char('\r'));
}

bool WriteOwnFile(const QString& path, const QByteArray& bytes)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const bool whole = ::write(file, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(file);
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    UseOwnDataFolder();
    fuzz::EnsureApplication();
    const QString path = KeptPreferenceProblems::File();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!WriteOwnFile(path, bytes))
        return 0;

    const QList<KeptPreferenceProblems::Problem> taken = KeptPreferenceProblems::Take();
    if (taken.isEmpty()) {
        // Not the program's form: neither removed nor changed.
        QFile left(path);
        if (!left.open(QIODevice::ReadOnly) || left.readAll() != bytes)
            __builtin_trap();
        QFile::remove(path);
        return 0;
    }
    if (QFileInfo::exists(path))
        __builtin_trap();  // each problem is taken once
    for (const auto& problem : taken) {
        if (!QDir::isAbsolutePath(problem.file) || problem.problem.trimmed().isEmpty() ||
            !InOneLine(problem.file) || !InOneLine(problem.problem))
            __builtin_trap();
    }

    // The writer's form is the reader's: the first problems, each kept once, come back as kept.
    QList<KeptPreferenceProblems::Problem> kept;
    for (const auto& problem : taken) {
        if (kept.size() == 2)
            break;
        if (kept.contains(problem))
            continue;
        QString failure;
        if (!KeptPreferenceProblems::Keep(problem.file, problem.problem, &failure))
            __builtin_trap();
        kept.append(problem);
    }
    if (KeptPreferenceProblems::Take() != kept)
        __builtin_trap();
    return 0;
}
