/*
 * Turns plain values into the texts, lists and verdicts that a meter's setup form needs, without
 * touching a widget. The functions fall into separate groups: interval rows, cloud key checks,
 * meter number parsing and its explanation, and the choice of a time zone. Each result depends on
 * the arguments alone. What stays between calls is constant: the fixed rows, the key pattern and
 * the list of universal zone names, each built on first use.
 */
#include "ui/meterinfo/SetupRules.h"

#include "meters/Meter.h"

#include <QRegularExpression>

namespace lumo::ui::meterinfo::SetupRules {

namespace {
// Kept in ascending order of seconds, because ReadIntervalRows copies the rows as they come and
// does not sort.
const std::vector<IntervalRow>& FixedRows()
{
    static const std::vector<IntervalRow> rows = {
        {QStringLiteral("Every 5 Seconds"), 5},      {QStringLiteral("Every 10 Seconds"), 10},
        {QStringLiteral("Every 30 Seconds"), 30},    {QStringLiteral("Every 1 Minute"), 60},
        {QStringLiteral("Every 5 Minutes"), 300},    {QStringLiteral("Every 15 Minutes"), 900},
        {QStringLiteral("Every 30 Minutes"), 1800},  {QStringLiteral("Every 1 Hour"), 3600},
        {QStringLiteral("Every 12 Hours"), 43200},   {QStringLiteral("Every 24 Hours"), 86400},
    };
    return rows;
}
}  // namespace

QString MinimumRowText(qint64 minimum)
{
    if (minimum == 1)
        return QStringLiteral("Every 1 Second");
    if (minimum < 60)
        return QStringLiteral("Every ") + QString::number(minimum) + QStringLiteral(" Seconds");
    // Whole division drops the remainder: 100000 seconds reads "Every 27 Hours", while the row
    // built from it keeps the exact 100000.
    if (minimum < 3600)
        return QStringLiteral("Every ") + QString::number(minimum / 60) + QStringLiteral(" Minutes");
    return QStringLiteral("Every ") + QString::number(minimum / 3600) + QStringLiteral(" Hours");
}

std::vector<IntervalRow> ReadIntervalRows(qint64 minimum)
{
    std::vector<IntervalRow> rows{{QStringLiteral("Disabled"), -1}, {MinimumRowText(minimum), minimum}};
    // Strictly greater, so a minimum equal to a fixed row is not listed twice: 60 gives -1, 60,
    // 300 and up, and 86400 leaves just the first two rows.
    for (const IntervalRow& row : FixedRows())
        if (row.seconds > minimum)
            rows.push_back(row);
    return rows;
}

bool IsValidApiKeyChar(QChar character)
{
    // Explicit ranges keep out accented letters and the digits of other scripts, which QChar's own
    // letter and digit tests accept.
    const char16_t code = character.unicode();
    return (code >= u'0' && code <= u'9') || (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z');
}

QString RemoveInvalidApiKeyChars(const QString& text)
{
    // The order is kept, so "ab-1 2" becomes "ab12". The result can still fail IsAcceptableApiKey,
    // as "12-34" does once it is "1234".
    QString kept;
    kept.reserve(text.size());
    for (QChar character : text)
        if (IsValidApiKeyChar(character))
            kept.append(character);
    return kept;
}

bool IsAcceptableApiKey(const QString& key)
{
    // The single class in the middle demands the letter: "12a4" matches, "1234" and an empty key
    // do not.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9]*[a-zA-Z][a-zA-Z0-9]*$"));
    return pattern.match(key).hasMatch();
}

QString MaskedKey(const QString& key)
{
    return QStringLiteral("<key of %1 characters>").arg(key.size());
}

QString NumberTemplatesExplanation(const QString& modelName, const QStringList& templates)
{
    // Stays empty for an empty list; the trim at the end then removes the space left after the
    // fixed sentence.
    QString sentence;
    if (templates.size() == 1) {
        sentence = modelName + QStringLiteral(" meter numbers look like ") + templates.at(0) + QStringLiteral(".");
    } else if (templates.size() == 2) {
        sentence = modelName + QStringLiteral(" meter numbers look like ") + templates.at(0) + QStringLiteral(" or ") +
                   templates.at(1) + QStringLiteral(".");
    } else if (templates.size() > 2) {
        // Three templates A, B and C read "A, B, or C."
        sentence = modelName + QStringLiteral(" meter numbers look like ") +
                   templates.mid(0, templates.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", or ") +
                   templates.last() + QStringLiteral(".");
    }
    return (QStringLiteral("Please use the meter number that is laser etched onto the face of the meter under the LCD "
                           "screen. ") +
            sentence)
        .trimmed();
}

qint64 ValidMeterNumber(const QString& text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    // The cast turns a negative number into a huge unsigned one, so -5 is refused as too large.
    // Text that does not parse gives 0 as well.
    return ok && meters::Meter::IsValidMeterNum(quint64(number)) ? number : 0;
}

bool IsUniversalZoneName(const QString& zoneName)
{
    static const QStringList names = {
        QStringLiteral("UTC"),           QStringLiteral("UCT"),           QStringLiteral("GMT"),
        QStringLiteral("GMT0"),          QStringLiteral("GMT+0"),         QStringLiteral("GMT-0"),
        QStringLiteral("Greenwich"),     QStringLiteral("Universal"),     QStringLiteral("Zulu"),
        QStringLiteral("Etc/UTC"),       QStringLiteral("Etc/UCT"),       QStringLiteral("Etc/GMT"),
        QStringLiteral("Etc/GMT0"),      QStringLiteral("Etc/GMT+0"),     QStringLiteral("Etc/GMT-0"),
        QStringLiteral("Etc/Greenwich"), QStringLiteral("Etc/Universal"), QStringLiteral("Etc/Zulu"),
    };
    // Whole names are compared, so a real offset such as "Etc/GMT+5" does not count as universal.
    return names.contains(zoneName.trimmed(), Qt::CaseInsensitive);
}

QString ZoneToShow(const QString& remembered, bool rememberedListed, const QString& computerZone,
                   bool computerZoneListed, const QStringList& computerAbbreviations)
{
    const QString gmt = QStringLiteral("GMT");
    if (remembered.isEmpty() || rememberedListed)
        return remembered;
    // Must come before the "GMT" test below: with "GMT" remembered and Europe/London listed with
    // GMT and BST, the answer is Europe/London.
    if (computerZoneListed && computerAbbreviations.contains(remembered, Qt::CaseInsensitive))
        return computerZone;
    if (remembered.compare(gmt, Qt::CaseInsensitive) == 0)
        return remembered;
    if (IsUniversalZoneName(remembered))
        return gmt;
    // Reached with a name that is neither listed, universal nor the computer's own abbreviation,
    // such as "PST" on a computer set to UTC.
    if (IsUniversalZoneName(computerZone))
        return gmt;
    return computerZoneListed ? computerZone : remembered;
}

}  // namespace lumo::ui::meterinfo::SetupRules
