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

QList<LoginItems::Item> LoginItems::Snapshot()
{
    QList<Item> items;
    const QFileInfoList files = QDir(Folder()).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        Item item;
        item.entryFile = info.absoluteFilePath();
        bool inEntry = false;
        bool hidden = false;
        QString exec;
        QTextStream stream(&file);
        while (!stream.atEnd()) {
            const QString line = stream.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                inEntry = line == QStringLiteral("[Desktop Entry]");
                continue;
            }
            if (!inEntry)
                continue;
            const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
            const QString value = line.section(QLatin1Char('='), 1).trimmed();
            if (key == QStringLiteral("Name"))
                item.displayName = value;
            else if (key == QStringLiteral("Exec"))
                exec = value;
            else if ((key == QStringLiteral("Hidden") || key == QStringLiteral("X-GNOME-Autostart-enabled")) &&
                     value.compare(key == QStringLiteral("Hidden") ? QStringLiteral("true") : QStringLiteral("false"),
                                   Qt::CaseInsensitive) == 0)
                hidden = true;
        }
        if (hidden)
            continue;
        const QString program = FirstExecArgument(exec);
        QString resolved = program;
        if (!program.isEmpty() && !QFileInfo(program).isAbsolute())
            resolved = QStandardPaths::findExecutable(program);
        item.resolvedFile = (!resolved.isEmpty() && QFileInfo(resolved).isFile()) ? QFileInfo(resolved).absoluteFilePath()
                                                                                   : QString();
        items.append(item);
    }
    return items;
}

bool LoginItems::Insert(const QString& program, const QString& displayName)
{
    QDir().mkpath(Folder());
    const QString base = QFileInfo(program).completeBaseName().isEmpty() ? QStringLiteral("login-item")
                                                                          : QFileInfo(program).completeBaseName();
    QString path = Folder() + QLatin1Char('/') + base + QStringLiteral(".desktop");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = Folder() + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".desktop");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "[Desktop Entry]\nType=Application\nName=" << displayName << "\nExec=" << QuoteExecArgument(program)
        << "\nX-GNOME-Autostart-enabled=true\n";
    out.flush();
    return file.commit();
}

bool LoginItems::Remove(const Item& item)
{
    return QFile::remove(item.entryFile);
}

}  // namespace lumo::platform
