/*
 * Turns a history event into HTML for display. View splits the result in two: an opening that is a
 * complete document, and the remaining parts from the first CSV table onwards, which Document can
 * join back into one page. CSV attachments are fetched from the store and parsed by ReadTable into
 * cells that are already escaped; TableHTML then writes any range of their records, so a table can
 * be produced whole or in pieces. Text from events and attachments passes through EncodeHTML
 * before it enters a fragment, except the body of an HTML message, which is the document itself.
 */
#include "events/HistoryEventRenderer.h"

#include "core/util/ByteSizeText.h"
#include "events/CSVRecordSet.h"
#include "events/HistoryManager.h"
#include "platform/HtmlText.h"

#include <QBuffer>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace lumo::events {

namespace {
const QString kLineEnd = QStringLiteral("\n");

const QRegularExpression& LineEndings()
{
    // The two-character ending comes first in the pattern, so that CR LF counts as one break and
    // not two.
    static const QRegularExpression pattern(QStringLiteral("\r\n|\r|\n"));
    return pattern;
}

// ShowContent ends each document with this text and HistoryEventView::Document cuts it off again
// by its length, so both must use the same constant.
const QString kDocumentEnd = QStringLiteral("</body></html>");

// Takes the record's index in the whole table, not in the piece being written, so the shading
// carries on across pieces: 0 is the header, 1 plain, 2 shaded, 3 plain.
QString RowOpening(size_t record)
{
    if (record == 0)
        return QStringLiteral("<tr class=\"csv-header\">");
    return record % 2 == 1 ? QStringLiteral("<tr>") : QStringLiteral("<tr class=\"csv-alt\">");
}

// The longest line of a cell's text.
QString LongestLine(const QString& text)
{
    // Of lines equally long the first is kept; empty text gives an empty string.
    QString longest;
    for (const QString& line : text.split(LineEndings()))
        if (line.size() > longest.size())
            longest = line;
    return longest;
}

bool SameType(const QString& contentType, const char* type)
{
    // The whole value is compared, so a type followed by parameters does not match.
    return contentType.compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
}

// The parts one after the other, each table whole.
QString PartsHTML(const std::vector<HistoryEventView::Part>& parts)
{
    QString text;
    for (const HistoryEventView::Part& part : parts)
        text += part.table ? HistoryEventRenderer::TableHTML(*part.table, 0, part.table->records.size())
                           : part.fragment;
    return text;
}
}  // namespace

const QString& HistoryEventRenderer::StyleSheet()
{
    // Built once, on the first call, and shared by reference afterwards.
    static const QString sheet = [] {
        struct Rule {
            const char* selector;
            QStringList declarations;
        };
        const Rule rules[] = {
            {"body", {QStringLiteral("font-family: -apple-system, \"Helvetica\", sans-serif;"), QStringLiteral("margin: 20px;")}},
            {".header",
             {QStringLiteral("font-size: small;"), QStringLiteral("color: #BCBCBC;"),
              QStringLiteral("border-bottom: 1px solid #ECECEC;"), QStringLiteral("margin-bottom: 20px;"),
              QStringLiteral("padding-bottom: 20px;")}},
            {".header td", {QStringLiteral("padding: 3px;")}},
            {".header-key",
             {QStringLiteral("text-align: right;"), QStringLiteral("white-space: nowrap;"), QStringLiteral("width: 1%;")}},
            {".header-value", {QStringLiteral("color: #808080;")}},
            {".header-value__subject", {QStringLiteral("color: #000000;")}},
            {".csv",
             {QStringLiteral("border-collapse: collapse;"), QStringLiteral("border-spacing: 0px 0px;"),
              QStringLiteral("font-size: smaller;")}},
            {".csv td",
             {QStringLiteral("border: 1px solid #DDDDDD;"), QStringLiteral("white-space: nowrap;"),
              QStringLiteral("padding-left: 8px;"), QStringLiteral("padding-right: 8px;"),
              QStringLiteral("padding-top: 4px;"), QStringLiteral("padding-bottom: 4px;")}},
            {".csv-header", {QStringLiteral("background-color: #e7f1fb;")}},
            {".csv-alt", {QStringLiteral("background-color: #F6F6F6;")}},
        };
        QStringList blocks;
        for (const Rule& rule : rules) {
            // One rule becomes its selector and an opening brace, a tab-indented line for each
            // declaration, and a closing brace on its own line; a blank line separates the rules.
            QString block = QString::fromLatin1(rule.selector) + QStringLiteral(" {") + kLineEnd;
            for (const QString& declaration : rule.declarations)
                block += QLatin1Char('\t') + declaration + kLineEnd;
            blocks.append(block + QLatin1Char('}'));
        }
        return blocks.join(kLineEnd + kLineEnd);
    }();
    return sheet;
}

QString HistoryEventView::Document() const
{
    if (rest.empty())
        return opening;
    // Only an opening made by ShowContent gets here, because View leaves `rest` empty for an HTML
    // message and for no event. Its last 14 characters are therefore the closing tags, which are
    // taken off, and put back after the remaining parts.
    return opening.left(opening.size() - kDocumentEnd.size()) + PartsHTML(rest) + kDocumentEnd;
}

HistoryEventView HistoryEventRenderer::View(const HistoryEventPtr& event) const
{
    HistoryEventView view;
    if (!event) {
        view.opening = ShowContent(QStringLiteral("<p style=\"text-align: center;\">No event selected</p>"));
        return view;
    }
    // An HTML message is shown as its own document, without the header table, the style sheet or
    // inline attachments.
    if (SameType(event->ContentType, "text/html")) {
        view.opening = event->Body;
        return view;
    }
    QString fragment = BuildMessageHeader(*event) + QStringLiteral("<p>") + EncodeHTML(event->Body) + QStringLiteral("</p>");
    // What comes before the first table is part of the opening.
    auto parts = InlineAttachments(event->Attachments);
    auto firstTable = parts.begin();
    // With the parts notice, table, notice, the first notice joins the opening and the other two
    // go to `rest`. Without any table everything joins the opening and `rest` stays empty.
    for (; firstTable != parts.end() && !firstTable->table; ++firstTable)
        fragment += firstTable->fragment;
    view.opening = ShowContent(fragment);
    view.rest.assign(std::make_move_iterator(firstTable), std::make_move_iterator(parts.end()));
    return view;
}

QString HistoryEventRenderer::BuildMessageHeader(const HistoryEvent& event) const
{
    const QDateTime local = event.LocalTime().ToDateTime();
    const QLocale locale;
    // The time is formatted from the whole date-time, since a long time format may name the zone,
    // which a time alone does not carry.
    const QString dateText = locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(" at ")
                             + locale.toString(local, locale.timeFormat(QLocale::LongFormat));
    QString header = QStringLiteral(
        "<table class=\"header\" width=\"100%\" cellpadding=\"3\" cellspacing=\"0\" border=\"0\">");
    header += QStringLiteral("<tr><td class=\"header-key\">Date</td><td class=\"header-value\">") + EncodeHTML(dateText)
              + QStringLiteral("</td></tr>");
    header += QStringLiteral("<tr><td class=\"header-key\">Subject</td><td class=\"header-value header-value__subject\">")
              + EncodeHTML(event.Subject) + QStringLiteral("</td></tr>");
    QStringList links;
    // Every attachment gets a link here, whatever its type; only CSV ones are also shown inline.
    // The row is left out when there is nothing to link.
    for (const auto& attachment : event.Attachments) {
        if (!attachment)
            continue;
        links.append(QStringLiteral("<a href=\"") + AttachmentLink(*attachment) + QStringLiteral("\">")
                     + EncodeHTML(attachment->Filename) + QStringLiteral("</a> (")
                     + core::ByteSizeText(double(attachment->Length), core::ByteSizeStyle::BinaryCompact) + QStringLiteral(")"));
    }
    if (!links.isEmpty())
        header += QStringLiteral("<tr><td class=\"header-key\">Attachments</td><td class=\"header-value\">")
                  + links.join(QLatin1Char(' ')) + QStringLiteral("</td></tr>");
    return header + QStringLiteral("</table>");
}

QString HistoryEventRenderer::AttachmentLink(const HistoryAttachment& attachment)
{
    return QStringLiteral("lumo://attachment/") + QString::fromLatin1(QUrl::toPercentEncoding(attachment.ID.StringValue()))
           + QStringLiteral("?save");
}

std::vector<HistoryEventView::Part>
HistoryEventRenderer::InlineAttachments(const std::vector<HistoryAttachmentPtr>& attachments) const
{
    std::vector<HistoryEventView::Part> parts;
    for (const auto& attachment : attachments) {
        if (!attachment || !SameType(attachment->ContentType, "text/csv"))
            continue;
        const QString name = EncodeHTML(attachment->Filename);
        // The recorded Length decides before anything is fetched, so large contents are not loaded
        // just to be refused. A Length equal to the limit already counts as too large.
        if (attachment->Length < kInlineLimit) {
            // The contents come from the store by ID, because the event may hold listed
            // attachments, which have a Length but no bytes.
            if (const auto whole = mStore.GetAttachment(attachment->ID.StringValue()))
                parts.push_back({{}, std::make_shared<const HistoryInlineTable>(ReadTable(whole->Contents()))});
            else
                parts.push_back({QStringLiteral("<p>The attachment &quot;") + name
                                     + QStringLiteral("&quot; is no longer in the history.</p>"),
                                 nullptr});
        } else {
            parts.push_back({QStringLiteral("<p>The attachment &quot;") + name
                                 + QStringLiteral("&quot; is too large to display. You may <a href=\"")
                                 + AttachmentLink(*attachment) + QStringLiteral("\">save it</a> instead.</p>"),
                             nullptr});
        }
    }
    return parts;
}

QString HistoryEventRenderer::RenderInlineAttachments(const std::vector<HistoryAttachmentPtr>& attachments) const
{
    return PartsHTML(InlineAttachments(attachments));
}

HistoryInlineTable HistoryEventRenderer::ReadTable(const QByteArray& text)
{
    QByteArray normalised = text;
    // CR LF must be replaced before the lone CR, or each pair would become two line feeds: a CR LF
    // b CR c becomes a LF b LF c.
    normalised.replace("\r\n", "\n").replace('\r', '\n');
    // The buffer reads `normalised` in place, so that array must stay alive and unchanged until
    // the loop ends.
    QBuffer stream(&normalised);
    stream.open(QIODevice::ReadOnly);
    CSVRecordSet records(&stream);
    HistoryInlineTable table;
    std::vector<qsizetype> widestLength;
    while (!records.AtEOF()) {
        QStringList cells;
        for (qint64 i = 1; i <= records.FieldCount(); ++i) {
            const QString value = records.IdxField(i)->StringValue();
            // Cells are stored escaped, ready for TableHTML, while `widest` keeps the plain text.
            cells.append(EncodeHTML(value));
            const size_t column = size_t(i - 1);
            // Fields are visited from left to right, so a new column is always the next index. If
            // the first record has two fields and the second three, the third column is added at
            // the second record. Starting at -1 lets even an empty value count as the longest so
            // far.
            if (column == widestLength.size()) {
                widestLength.push_back(-1);
                table.widest.append(QString());
            }
            if (value.size() > widestLength[column]) {
                widestLength[column] = value.size();
                table.widest[qsizetype(column)] = LongestLine(value);
            }
        }
        table.records.push_back(std::move(cells));
        records.MoveNext();
    }
    stream.close();
    return table;
}

QString HistoryEventRenderer::CSVToHTML(const QByteArray& text)
{
    const HistoryInlineTable table = ReadTable(text);
    return TableHTML(table, 0, table.records.size());
}

// Cells go in as they are, already escaped by ReadTable. `end` may exceed the number of records,
// and an empty range gives a table without rows.
QString HistoryEventRenderer::TableHTML(const HistoryInlineTable& table, size_t first, size_t end,
                                        const QList<int>& widths)
{
    QStringList lines{QStringLiteral("<table class=\"csv\">")};
    for (size_t record = first; record < end && record < table.records.size(); ++record) {
        QString cells;
        const QStringList& values = table.records[record];
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Widths are put on the first row written, whichever record that is, so each piece
            // carries its own column widths. Columns beyond the list get none.
            if (record == first && i < widths.size())
                cells += QStringLiteral("<td width=\"%1\">").arg(widths[i]);
            else
                cells += QStringLiteral("<td>");
            cells += values[i] + QStringLiteral("</td>");
        }
        lines.append(RowOpening(record) + cells + QStringLiteral("</tr>"));
    }
    lines.append(QStringLiteral("</table>"));
    return lines.join(kLineEnd);
}

QString HistoryEventRenderer::EncodeHTML(const QString& text)
{
    QString escaped = platform::EncodingToHTML(text);
    // The br tags are added after the escaping, which would otherwise turn them into visible text.
    escaped.replace(LineEndings(), QStringLiteral("<br>") + kLineEnd);
    return escaped;
}

// The fragment is inserted unchanged, so its caller must have escaped any plain text in it.
QString HistoryEventRenderer::ShowContent(const QString& fragment)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title></title><style type=\"text/css\">")
           + StyleSheet() + QStringLiteral("</style></head><body>") + fragment + kDocumentEnd;
}

}  // namespace lumo::events
