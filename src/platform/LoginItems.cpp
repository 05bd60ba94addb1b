#include "platform/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace lumo::platform {

QString LoginItems::Folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString LoginItems::QuoteExecArgument(const QString& argument)
{
    QString escaped;
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // In a desktop file's string value a backslash itself is escaped once more.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    escaped.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString LoginItems::FirstExecArgument(const QString& exec)
{
    QString value = exec.trimmed();
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    QString result;
    if (value.startsWith(QLatin1Char('"'))) {
        for (int i = 1; i < value.size(); ++i) {
            const QChar c = value[i];
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                result += value[++i];
            } else if (c == QLatin1Char('"')) {
                break;
            } else {
                result += c;
            }
        }
    } else {
        result = value.section(QLatin1Char(' '), 0, 0);
    }
    result.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return result;
}

QString LoginItems::ResolvedProgram(const QString& exec)
{
    const QString program = FirstExecArgument(exec);
    QString resolved = program;
    if (!program.isEmpty() && !QFileInfo(program).isAbsolute())
        resolved = QStandardPaths::findExecutable(program);
    return (!resolved.isEmpty() && QFileInfo(resolved).isFile()) ? QFileInfo(resolved).absoluteFilePath() : QString();
}

QMap<QString, QString> LoginItems::ReadEntry(const QString& path)
{
    QMap<QString, QString> entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inEntry = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1Char('=')))
            continue;
        entry.insert(line.section(QLatin1Char('='), 0, 0).trimmed(), line.section(QLatin1Char('='), 1).trimmed());
    }
    return entry;
}

QList<LoginItems::Item> LoginItems::Snapshot()
{
    QList<Item> items;
    const QFileInfoList files = QDir(Folder()).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        if (!info.isReadable())
            continue;
        const QMap<QString, QString> entry = ReadEntry(info.absoluteFilePath());
        const bool hidden =
            entry.value(QStringLiteral("Hidden")).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 ||
            entry.value(QStringLiteral("X-GNOME-Autostart-enabled")).compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0;
        if (hidden)
            continue;
        Item item;
        item.entryFile = info.absoluteFilePath();
        item.displayName = entry.value(QStringLiteral("Name"));
        item.resolvedFile = ResolvedProgram(entry.value(QStringLiteral("Exec")));
        items.append(item);
    }
    return items;
}

bool LoginItems::Insert(const QString& program, const QString& displayName, const QString& iconName)
{
    QDir().mkpath(Folder());
    const QString base = QFileInfo(program).completeBaseName().isEmpty() ? QStringLiteral("login-item")
                                                                          : QFileInfo(program).completeBaseName();
    QString path = Folder() + QLatin1Char('/') + base + QStringLiteral(".desktop");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = Folder() + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".desktop");
    // The one whole file this library writes. The program's writers of whole files
    // (core::WriteWholeFileNow and its family) live in the core library, which links this one and
    // not the other way round; the desktop's entry, a short file the desktop reads and never one
    // of our settings, takes Qt's own rename into place here.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "[Desktop Entry]\nType=Application\nName=" << displayName << "\nExec=" << QuoteExecArgument(program) << '\n';
    if (!iconName.isEmpty())
        out << "Icon=" << iconName << '\n';
    out << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    return file.commit();
}

bool LoginItems::Remove(const Item& item)
{
    return QFile::remove(item.entryFile);
}

}  // namespace lumo::platform
