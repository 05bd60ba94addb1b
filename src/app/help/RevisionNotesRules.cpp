/*
 * Holds the text and selection rules for notes, working only on what is passed in and keeping no
 * state between calls. Render turns a note into plain text plus a list of bold runs, using
 * Paragraph and SplitLines for the description. VersionChoices supplies the filter choices that
 * ListedNotes understands, while EditorVersionChoices and ChangeVersion serve editing. Versions,
 * types and the release mark are compared without regard to letter case, and SortsBefore is the
 * one ordering used by the sorts here.
 */
#include "app/help/RevisionNotesRules.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace lumo::app::help::RevisionNotesRules {

namespace {
const QString kLineEnding = QStringLiteral("\n");
const QString kOpen = QStringLiteral("<b>");
const QString kClose = QStringLiteral("</b>");

bool Blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool SameText(const QString& left, const QString& right)
{
    return left.compare(right, Qt::CaseInsensitive) == 0;
}
} // namespace

QStringList SplitLines(QString text, const QString& separator)
{
    // The two-character ending comes first in the pattern so that it counts as one line break;
    // otherwise each such ending would add an empty line.
    static const QRegularExpression lineEndings(QStringLiteral("\r\n|\r|\n"));
    if (separator.isEmpty()) {
        text.replace(lineEndings, QStringLiteral("\r"));
        return text.split(QLatin1Char('\r'));
    }
    text.replace(lineEndings, separator);
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseInsensitive);
}

void Paragraph(const QString& heading, QString text, QStringList& lines)
{
    // Decoding comes before splitting, so a separator written with encoded angle brackets also
    // breaks the line, and encoded bold tags take effect in Render.
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
    QStringList parts = SplitLines(text, QStringLiteral("<%>"));
    while (!parts.isEmpty() && Blank(parts.last()))
        parts.removeLast();
    while (!parts.isEmpty() && Blank(parts.first()))
        parts.removeFirst();
    // Runs of blank lines shrink to one. Going backwards keeps the unvisited indexes valid after a
    // removal: a, blank, blank, b loses index 1 and becomes a, blank, b. With fewer than two parts
    // the signed index starts below zero and the loop is skipped.
    for (qsizetype n = parts.size() - 2; n >= 0; --n)
        if (Blank(parts[n]) && Blank(parts[n + 1]))
            parts.removeAt(n);
    // The leading line ending, added to the one from the later join, leaves an empty line above
    // the heading.
    lines << kLineEnding + kOpen + heading + kClose;
    lines << parts;
}

NoteDetail Render(const RevisionNote& note)
{
    QStringList lines;
    lines << QStringLiteral("<b>Title:</b> ") + note.Title;
    lines << QString();
    lines << QStringLiteral("<b>ID:</b> ") + note.ID;
    lines << QStringLiteral("<b>Type:</b> ") + note.IssueType;
    lines << QStringLiteral("<b>Resolved:</b> ") +
                 QLocale().toString(note.ResolutionDate(), QLocale::ShortFormat);
    lines << QStringLiteral("<b>Version:</b> ") + note.Version();
    lines << QStringLiteral("<b>Platform:</b> ") + note.Platform;
    Paragraph(QStringLiteral("Description"), note.Description, lines);

    NoteDetail detail;
    detail.text = lines.join(kLineEnding) + kLineEnding;
    // Each pass removes one opening tag, so the loop ends. Positions are taken after the removals
    // and thus fit the final text: a tagged "ID:" followed by " 7" gives start 0, end 3, the text
    // "ID: 7" and the run (0, 3).
    for (;;) {
        const qsizetype start = detail.text.indexOf(kOpen, 0, Qt::CaseInsensitive);
        if (start < 0)
            break;
        detail.text.remove(start, kOpen.size());
        const qsizetype end = detail.text.indexOf(kClose, 0, Qt::CaseInsensitive);
        if (end < 0)
            continue;
        detail.text.remove(end, kClose.size());
        // A closing tag ahead of the opening one styles nothing.
        if (end > start)
            detail.runs.emplace_back(int(start), int(end - start));
    }
    // A later removal of an unpaired opening tag may leave an earlier run reaching past the end.
    const int length = int(detail.text.size());
    for (auto& [start, count] : detail.runs)
        count = std::max(0, std::min(count, length - start));
    std::erase_if(detail.runs, [](const auto& run) { return run.second <= 0; });
    return detail;
}

bool MoreInfoShown(const RevisionNote* note, bool connected, int interfaceCount)
{
    if (!note || note->URL.isEmpty())
        return false;
    // An interface count of 0 is treated like a connection, so the link is then still offered.
    return connected || interfaceCount == 0;
}

QStringList VersionChoices(const std::vector<RevisionNoteRef>& notes)
{
    std::vector<std::pair<QString, QString>> versions; // sort key, version
    for (const RevisionNoteRef& note : notes) {
        const QString version = note->Version();
        // Versions differing only in letter case count as one, and the first spelling met is kept.
        const bool known = std::any_of(versions.begin(), versions.end(),
                                       [&](const auto& seen) { return SameText(seen.second, version); });
        if (!known)
            versions.emplace_back(note->SortVersion(), version);
    }
    std::stable_sort(versions.begin(), versions.end(), [](const auto& left, const auto& right) {
        // Swapped arguments give descending order, and the stable sort keeps equal keys in the
        // order of the notes.
        return SortsBefore(right.first, left.first);
    });
    QStringList choices{QStringLiteral("All Versions")};
    for (const auto& entry : versions)
        choices << entry.second;
    return choices;
}

std::vector<RevisionNoteRef> ListedNotes(const std::vector<RevisionNoteRef>& notes, const QString& version,
                                         const QString& issueType)
{
    std::vector<std::pair<QString, RevisionNoteRef>> listed;
    for (const RevisionNoteRef& note : notes) {
        // This text must match the first entry made by VersionChoices, or choosing that entry
        // would list nothing.
        const bool versionPasses =
            SameText(version, QStringLiteral("All Versions")) || SameText(version, note->Version());
        const bool typePasses =
            SameText(issueType, QStringLiteral("All Types")) || SameText(issueType, note->IssueType);
        if (versionPasses && typePasses)
            listed.emplace_back(note->SortVersion(), note);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const auto& left, const auto& right) {
        return SortsBefore(right.first, left.first);
    });
    std::vector<RevisionNoteRef> result;
    for (auto& entry : listed)
        result.push_back(std::move(entry.second));
    return result;
}

bool LeftOutOfFinal(const RevisionNote& note)
{
    // An empty or unknown value therefore also counts as left out.
    return !SameText(note.IncludeInFinal, QStringLiteral("Yes"));
}

bool SortsBefore(const QString& left, const QString& right)
{
    // Equal texts give false both ways, as the standard sort functions require.
    return left.compare(right, Qt::CaseInsensitive) < 0;
}

QStringList EditorVersionChoices(const std::vector<RevisionNoteRef>& notes, const QString& shortVersion)
{
    QStringList versions;
    auto add = [&versions](const QString& version) {
        if (!versions.contains(version, Qt::CaseInsensitive))
            versions << version;
    };
    // 1.9a1 to 1.9a13 are offered even when no note uses them, and so is the version passed in.
    for (int n = 1; n <= 13; ++n)
        add(QStringLiteral("1.9a%1").arg(n));
    for (const RevisionNoteRef& note : notes)
        add(note->Version());
    add(shortVersion);
    std::sort(versions.begin(), versions.end(),
              [](const QString& left, const QString& right) { return SortsBefore(right, left); });
    return versions;
}

void ChangeVersion(const std::vector<RevisionNoteRef>& notes, const QString& beginning,
                   const QString& version)
{
    for (const RevisionNoteRef& note : notes)
        if (note->Version().startsWith(beginning, Qt::CaseInsensitive))
            note->SetVersion(version);
}

} // namespace lumo::app::help::RevisionNotesRules
