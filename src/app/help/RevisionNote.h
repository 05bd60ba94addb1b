#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

class QTextStream;

namespace lumo::app::help {

// One release note: what changed in one version. Stored in "Revision Notes.json" as the members
// issue0, issue1, ... of one object.
class RevisionNote final {
public:
    // A new note: the application's version, "Bug Fix", "All", today, included in the final release.
    RevisionNote();
    // From a note object of the file; a missing member keeps its default.
    explicit RevisionNote(const QJsonObject& object);
    RevisionNote(const RevisionNote& other);
    RevisionNote& operator=(const RevisionNote&) = default;

    QString Description;
    QString ID;
    QString IncludeInFinal = QStringLiteral("Yes");
    QString IssueType = QStringLiteral("Bug Fix");
    QString Platform = QStringLiteral("All");
    QString Title;
    QString URL;

    QDate ResolutionDate() const;
    void SetResolutionDate(const QDate& date);
    const QString& ResolutionDateText() const { return mResolutionDate; }
    // In a final build without the pre-release suffix ("1.9b2" reads "1.9").
    QString Version() const;
    void SetVersion(const QString& version) { mVersion = version; }
    // The key the lists sort by: three numbers of three digits and the pre-release rank of seven.
    QString SortVersion() const;
    QJsonObject GetJSON() const;
    // Two lines of the text export: version, date, type, platform and title joined by TAB, then
    // the description as stored.
    void Export(QTextStream& stream) const;

private:
    QString mResolutionDate;
    QString mVersion;
};

using RevisionNoteRef = std::shared_ptr<RevisionNote>;

namespace RevisionNotesFile {
// The notes of a release-notes file, in index order; in a final build only those included in the
// final release. A missing or blank file has none; a file that is not a well-formed notes file is
// logged once and has none either.
std::vector<RevisionNoteRef> Load(const QString& file);
// The notes of a release-notes file's text, as Load reads them; a text that is not a well-formed
// notes file has none and sets `problem` to the reason.
std::vector<RevisionNoteRef> Parse(const QByteArray& text, QString* problem);
// The text of a release-notes file of `notes`, in their order: what Load reads back.
QByteArray Contents(const std::vector<RevisionNoteRef>& notes);
// The notes the release-notes window reads (the shipped file), and the file its editor saves to.
QString ResourceFile();
QString SavedFile();
// The file in the folder that holds the application bundle.
QString BesideTheBundle();
// The text export of `notes`, in their order (UTF-8, no byte order mark).
QByteArray ExportText(const std::vector<RevisionNoteRef>& notes);
}  // namespace RevisionNotesFile

}  // namespace lumo::app::help
