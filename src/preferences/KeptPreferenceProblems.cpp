/*
 * Keeps a list of preference problems in a text file, one per line as file, tab and problem. Keep
 * reads the list, adds to it and rewrites the file whole; Take reads the list and removes the
 * file. Both rely on Read, which accepts only a private regular file in the form that Parse knows,
 * and both hold one process-wide mutex from the reading to the end.
 */
#include "preferences/KeptPreferenceProblems.h"

#include "core/util/WholeFileWriter.h"
#include "preferences/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

namespace lumo::preferences {

namespace {

using Problem = KeptPreferenceProblems::Problem;

// What is found under the file's name.
struct Record {
    // Missing lets Keep start a new list, while NotOurs makes it refuse, so a foreign file is not
    // overwritten.
    enum Kind { Missing, Ours, NotOurs } kind = Missing;
    QList<Problem> problems;
    // Identity of the file that was read, set only for Ours; Take compares it before removing
    // anything.
    dev_t device = 0;
    ino_t inode = 0;
};

// One line's text: no line breaks and no tabs, which separate the lines and their two parts.
QString OnOneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return text;
}

// The problems in the program's form, or none when `bytes` are not in it.
std::optional<QList<Problem>> Parse(const QByteArray& bytes)
{
    // One unfit line rejects the whole file, so a partly recognised file is not rewritten or
    // removed.
    if (bytes.isEmpty() || !bytes.endsWith('\n'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    QList<Problem> problems;
    // The final line break is cut off first, or the split would yield an empty last line. An empty
    // line elsewhere has no tab and fails.
    for (const QString& line : text.chopped(1).split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0 || line.indexOf(QLatin1Char('\t'), tab + 1) >= 0 || line.contains(QLatin1Char('\r')))
            return std::nullopt;
        Problem problem{line.left(tab), line.mid(tab + 1)};
        if (!QDir::isAbsolutePath(problem.file) || problem.problem.trimmed().isEmpty())
            return std::nullopt;
        problems.append(problem);
    }
    return problems;
}

// The file under `path`, read as the program's own only: never through a link, never waiting for
// a pipe's writer, never more than the bound.
Record Read(const QString& path)
{
    Record record;
    const int file =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        // Other failures, such as a link refused by O_NOFOLLOW, count as a foreign file and not as
        // a missing one.
        record.kind = errno == ENOENT ? Record::Missing : Record::NotOurs;
        return record;
    }
    record.kind = Record::NotOurs;
    struct stat info {};
    // Asked of the open descriptor, so the answers concern the very file that is read below. Any
    // group or other permission refuses it: mode 0600 passes, 0644 does not.
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0 || info.st_size > KeptPreferenceProblems::kMaxBytes) {
        ::close(file);
        return record;
    }
    // One byte more than the bound, so a file that grew after the size check is noticed.
    QByteArray bytes(qsizetype(KeptPreferenceProblems::kMaxBytes) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t got = ::read(file, bytes.data() + size, size_t(bytes.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += got;
    }
    ::close(file);
    bytes.truncate(size);
    if (size > KeptPreferenceProblems::kMaxBytes)
        return record;
    const auto problems = Parse(bytes);
    if (!problems)
        return record;
    record.kind = Record::Ours;
    record.problems = *problems;
    record.device = info.st_dev;
    record.inode = info.st_ino;
    return record;
}

// A local static is built on first use, and the language makes that safe between threads.
std::mutex& Keeping()
{
    static std::mutex keeping;
    return keeping;
}

} // namespace

QString KeptPreferenceProblems::File()
{
    return QDir(AppFolders::ApplicationSupport()).filePath(QStringLiteral("Settings Problems.txt"));
}

// Answers true when the problem is on disk, whether newly written or kept earlier. `failure` may
// be null for the refusals made here.
bool KeptPreferenceProblems::Keep(const QString& file, const QString& problem, QString* failure)
{
    const std::lock_guard lock(Keeping());
    const QString path = File();
    Record record = Read(path);
    if (record.kind == Record::NotOurs) {
        if (failure)
            *failure = QStringLiteral("\"%1\" is not a file of the program's own")
                           .arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Flattened before the comparison, because the stored entries are flattened too; otherwise a
    // problem containing a line break would be added again each time.
    const Problem kept{OnOneLine(QDir::toNativeSeparators(file)), OnOneLine(problem)};
    if (record.problems.contains(kept))
        return true;
    record.problems.append(kept);
    QByteArray bytes;
    for (const Problem& each : record.problems)
        bytes += (each.file + QLatin1Char('\t') + each.problem + QLatin1Char('\n')).toUtf8();
    // Checked before writing, so the earlier list stays on disk and Read does not later refuse the
    // file for its size.
    if (bytes.size() > kMaxBytes) {
        if (failure)
            *failure =
                QStringLiteral("\"%1\" holds as many problems as it may").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Owner-only access is required: Read would reject the file with wider permissions.
    return core::WriteWholeFileNow(path, bytes, core::FileAccess::OwnerOnly, failure);
}

// Hands the list over once: after a successful removal the caller holds the only copy. A foreign
// file gives an empty list and stays.
QList<KeptPreferenceProblems::Problem> KeptPreferenceProblems::Take()
{
    const std::lock_guard lock(Keeping());
    const QString path = File();
    const Record record = Read(path);
    if (record.kind != Record::Ours)
        return {};
    // The file read, not another put in its place since.
    struct stat now {};
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow a link, so a link put under the name does not match. On a mismatch the
    // name is left alone and the problems already read are still returned.
    if (::lstat(name.constData(), &now) == 0 && now.st_dev == record.device && now.st_ino == record.inode)
        ::unlink(name.constData());
    return record.problems;
}

} // namespace lumo::preferences
