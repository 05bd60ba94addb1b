/*
 * Reads release notes from JSON, filters them and turns them back into JSON or plain text. Load
 * reads a file and passes its text to Parse, which makes a note from each numbered member;
 * Contents goes the other way through GetJSON, and ExportText collects what Export writes for each
 * note. The build matters throughout: a final build drops notes not marked for the final release
 * and cuts pre-release suffixes from versions. Nothing here writes a file; the functions return
 * the bytes and paths for it.
 */
#include "app/help/RevisionNote.h"

#include "app/help/HelpData.h"
#include "app/updater/Logger.h"
#include "core/util/FolderHelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

#include <set>

namespace lumo::app::help {

namespace {
const QString kSqlDate = QStringLiteral("yyyy-MM-dd");

// The text before the first pre-release marker ("a", then "b", then "fc"), the text after it and
// the stage base of that marker; a release gives the whole text, "1" and 1000000.
struct VersionParts {
    QString base, marker;
    qint64 stageBase;
};
VersionParts Split(const QString& version)
{
    const std::pair<QString, qint64> markers[] = {
        {QStringLiteral("a"), 0}, {QStringLiteral("b"), 100}, {QStringLiteral("fc"), 10000}};
    // The order of the list decides, not the position in the text. 1.9b2 contains no "a", so it
    // splits at "b" into 1.9, 2 and 100.
    for (const auto& [marker, stageBase] : markers) {
        const qsizetype at = version.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at >= 0)
            return {version.left(at), version.mid(at + marker.size()), stageBase};
    }
    return {version, QStringLiteral("1"), 1000000};
}

qint64 LeadingNumber(const QString& text)
{
    qsizetype end = 0;
    // 12x gives 12, and a text without a leading digit gives 0.
    while (end < text.size() && text[end].isDigit())
        ++end;
    return text.left(end).toLongLong();
}
}  // namespace

RevisionNote::RevisionNote()
    : mResolutionDate(QDate::currentDate().toString(kSqlDate)), mVersion(Build().version)
{
}

RevisionNote::RevisionNote(const QJsonObject& object) : RevisionNote()
{
    // The delegated constructor has already set the defaults, which take hands back for an absent
    // member. Values of other types become text, so the number 12 reads as "12".
    auto take = [&object](const char* name, const QString& current) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined())
            return current;
        return value.isString() ? value.toString() : value.toVariant().toString();
    };
    Description = take("Description", Description);
    ID = take("ID", ID);
    IssueType = take("IssueType", IssueType);
    mResolutionDate = take("ResolutionDate", mResolutionDate);
    Platform = take("Platform", Platform);
    Title = take("Title", Title);
    SetVersion(take("Version", Version()));
    IncludeInFinal = take("IncludeInFinal", IncludeInFinal);
    URL = take("URL", URL);
}

// The version is taken through Version(), so in a final build the copy of a 1.9b2 note stores 1.9;
// other builds copy the text whole.
RevisionNote::RevisionNote(const RevisionNote& other)
    : Description(other.Description), ID(other.ID), IncludeInFinal(other.IncludeInFinal), IssueType(other.IssueType),
      Platform(other.Platform), Title(other.Title), URL(other.URL), mResolutionDate(other.mResolutionDate),
      mVersion(other.Version())
{
}

QDate RevisionNote::ResolutionDate() const
{
    // Ten characters cover the day, so a time behind it is ignored. A text that does not parse
    // gives an invalid date.
    return QDate::fromString(mResolutionDate.left(10), kSqlDate);
}

void RevisionNote::SetResolutionDate(const QDate& date)
{
    mResolutionDate = date.toString(kSqlDate);
}

QString RevisionNote::Version() const
{
    if (!Build().IsFinal())
        return mVersion;
    return Split(mVersion).base;
}

QString RevisionNote::SortVersion() const
{
    // In a final build the suffix is already gone and every note ranks as a release, so 1.9b2 and
    // 1.9 get the same key.
    const VersionParts parts = Build().IsFinal() ? VersionParts{Version(), QStringLiteral("1"), 1000000} : Split(Version());
    QList<qint64> numbers;
    for (const QString& piece : parts.base.split(QLatin1Char('.')))
        numbers << LeadingNumber(piece);
    // 1.9 becomes 1, 9 and 0, since the key needs three numbers; a fourth one is read but does not
    // enter the key.
    while (numbers.size() < 3)
        numbers << 0;
    // Outside a final build 1.9b2 ranks 102 and 1.9 ranks 1000001, giving the keys
    // 0010090000000102 and 0010090001000001, so the release sorts after its pre-releases. The
    // stages stay apart while the number after "a" is below 100 and the one after "b" below 9900.
    const qint64 rank = LeadingNumber(parts.marker) + parts.stageBase;
    // The widths pad with zeros but never shorten, so comparing keys as text matches the numeric
    // order only for version numbers up to 999.
    return QStringLiteral("%1%2%3%4")
        .arg(numbers[0], 3, 10, QLatin1Char('0'))
        .arg(numbers[1], 3, 10, QLatin1Char('0'))
        .arg(numbers[2], 3, 10, QLatin1Char('0'))
        .arg(rank, 7, 10, QLatin1Char('0'));
}

QJsonObject RevisionNote::GetJSON() const
{
    QJsonObject object;
    object.insert(QStringLiteral("Description"), Description);
    object.insert(QStringLiteral("ID"), ID);
    object.insert(QStringLiteral("IssueType"), IssueType);
    // Written as the stored text, not through QDate, so a time part or a date that does not parse
    // survives loading and saving.
    object.insert(QStringLiteral("ResolutionDate"), mResolutionDate);
    object.insert(QStringLiteral("Platform"), Platform);
    object.insert(QStringLiteral("Title"), Title);
    object.insert(QStringLiteral("Version"), Version());
    object.insert(QStringLiteral("IncludeInFinal"), IncludeInFinal);
    object.insert(QStringLiteral("URL"), URL);
    return object;
}

void RevisionNote::Export(QTextStream& stream) const
{
    // An invalid date becomes an empty column, which keeps the later columns in their places.
    const QStringList fields = {Version(), ResolutionDate().toString(kSqlDate), IssueType, Platform, Title};
    stream << fields.join(QLatin1Char('\t')) << '\n' << Description << '\n';
}

namespace RevisionNotesFile {

std::vector<RevisionNoteRef> Parse(const QByteArray& text, QString* problem)
{
    std::vector<RevisionNoteRef> notes;
    // Refusing returns a new empty list, so notes already read from a bad file are dropped with
    // it. The caller may pass null for problem.
    auto refuse = [&](const QString& why) {
        if (problem)
            *problem = why;
        return std::vector<RevisionNoteRef>();
    };
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return notes;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object"));
    const QJsonObject root = document.object();
    // The member count fixes the names expected, so a gap or a foreign member refuses the file:
    // with issue0 and issue2 the count is 2 and issue1 is not found. Asking by number also keeps
    // issue2 before issue10, which the object's sorted keys would not.
    for (qsizetype i = 0; i < root.size(); ++i) {
        const QJsonValue member = root.value(QStringLiteral("issue%1").arg(i));
        if (!member.isObject())
            return refuse(QStringLiteral("issue%1 is missing or not an object").arg(i));
        auto note = std::make_shared<RevisionNote>(member.toObject());
        if (!Build().IsFinal() || note->IncludeInFinal.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
            notes.push_back(note);
    }
    return notes;
}

std::vector<RevisionNoteRef> Load(const QString& file)
{
    static std::set<QString> reported;
    QFile in(file);
    if (!in.exists())
        return {};
    auto refuse = [&](const QString& why) {
        // The insertion succeeds only the first time for a file name, so later calls refuse the
        // same file without logging.
        if (reported.insert(file).second)
            Logger::Log(QStringLiteral("Release notes %1 ignored: %2").arg(file, why));
        return std::vector<RevisionNoteRef>();
    };
    if (!in.open(QIODevice::ReadOnly))
        return refuse(in.errorString());
    QString problem;
    std::vector<RevisionNoteRef> notes = Parse(in.readAll(), &problem);
    // Parse leaves problem alone on success, so it is still empty unless the text was refused.
    if (!problem.isEmpty())
        return refuse(problem);
    return notes;
}

QByteArray Contents(const std::vector<RevisionNoteRef>& notes)
{
    QJsonObject root;
    // Numbers run from 0 without gaps, as Parse requires, and follow the list rather than the
    // notes' own IDs. An empty list gives an empty object, which Parse reads as no notes.
    for (size_t i = 0; i < notes.size(); ++i)
        root.insert(QStringLiteral("issue%1").arg(i), notes[i]->GetJSON());
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString ResourceFile()
{
    return Build().revisionNotes;
}

QString SavedFile()
{
    return Build().savedRevisionNotes;
}

QByteArray ExportText(const std::vector<RevisionNoteRef>& notes)
{
    QByteArray text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(false);
    for (const RevisionNoteRef& note : notes)
        note->Export(stream);
    // The stream buffers its output; without the flush the end could be missing from the returned
    // bytes.
    stream.flush();
    return text;
}

QString BesideTheBundle()
{
    const QString bundle = core::AppHelper::ExecutableFileJVQ();
    // cleanPath resolves the two dots in the text alone: /opt/Lumo/.. becomes /opt, and the file
    // name is added to that.
    return QDir::cleanPath(bundle + QStringLiteral("/..")) + QStringLiteral("/Revision Notes.json");
}

}  // namespace RevisionNotesFile

}  // namespace lumo::app::help
