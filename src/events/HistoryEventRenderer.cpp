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
    static const QRegularExpression pattern(QStringLiteral("\r\n|\r|\n"));
    return pattern;
}

const QString& StyleSheet()
{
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
            QString block = QString::fromLatin1(rule.selector) + QStringLiteral(" {") + kLineEnd;
            for (const QString& declaration : rule.declarations)
                block += QLatin1Char('\t') + declaration + kLineEnd;
            blocks.append(block + QLatin1Char('}'));
        }
        return blocks.join(kLineEnd + kLineEnd);
    }();
    return sheet;
}

bool SameType(const QString& contentType, const char* type)
{
    return contentType.compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
}
}  // namespace

QString HistoryEventRenderer::DisplayEvent(const HistoryEventPtr& event) const
{
    if (!event)
        return ShowContent(QStringLiteral("<p style=\"text-align: center;\">No event selected</p>"));
    if (SameType(event->ContentType, "text/html"))
        return event->Body;
    return ShowContent(BuildMessageHeader(*event) + QStringLiteral("<p>") + EncodeHTML(event->Body)
                       + QStringLiteral("</p>") + RenderInlineAttachments(event->Attachments));
}

QString HistoryEventRenderer::BuildMessageHeader(const HistoryEvent& event) const
{
    const QDateTime local = event.LocalTime().ToDateTime();
    const QLocale locale;
    const QString dateText = locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(" at ")
                             + locale.toString(local, locale.timeFormat(QLocale::LongFormat));
    QString header = QStringLiteral(
        "<table class=\"header\" width=\"100%\" cellpadding=\"3\" cellspacing=\"0\" border=\"0\">");
    header += QStringLiteral("<tr><td class=\"header-key\">Date</td><td class=\"header-value\">") + EncodeHTML(dateText)
              + QStringLiteral("</td></tr>");
    header += QStringLiteral("<tr><td class=\"header-key\">Subject</td><td class=\"header-value header-value__subject\">")
              + EncodeHTML(event.Subject) + QStringLiteral("</td></tr>");
    QStringList links;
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

QString HistoryEventRenderer::RenderInlineAttachments(const std::vector<HistoryAttachmentPtr>& attachments) const
{
    QString result;
    for (const auto& attachment : attachments) {
        if (!attachment || !SameType(attachment->ContentType, "text/csv"))
            continue;
        const QString name = EncodeHTML(attachment->Filename);
        if (attachment->Length < kInlineLimit) {
            if (const auto whole = mStore.GetAttachment(attachment->ID.StringValue()))
                result += CSVToHTML(whole->Contents());
            else
                result += QStringLiteral("<p>The attachment &quot;") + name
                          + QStringLiteral("&quot; is no longer in the history.</p>");
        } else {
            result += QStringLiteral("<p>The attachment &quot;") + name
                      + QStringLiteral("&quot; is too large to display. You may <a href=\"") + AttachmentLink(*attachment)
                      + QStringLiteral("\">save it</a> instead.</p>");
        }
    }
    return result;
}

QString HistoryEventRenderer::CSVToHTML(const QByteArray& text)
{
    QByteArray normalised = text;
    normalised.replace("\r\n", "\n").replace('\r', '\n');
    QBuffer stream(&normalised);
    stream.open(QIODevice::ReadOnly);
    CSVRecordSet records(&stream);
    QStringList lines{QStringLiteral("<table class=\"csv\">")};
    while (!records.AtEOF()) {
        QString cells;
        for (qint64 i = 1; i <= records.FieldCount(); ++i)
            cells += QStringLiteral("<td>") + EncodeHTML(records.IdxField(i)->StringValue()) + QStringLiteral("</td>");
        const qsizetype count = lines.size();
        const QString opening = count == 1       ? QStringLiteral("<tr class=\"csv-header\">")
                                : count % 2 == 0 ? QStringLiteral("<tr>")
                                                 : QStringLiteral("<tr class=\"csv-alt\">");
        lines.append(opening + cells + QStringLiteral("</tr>"));
        records.MoveNext();
    }
    lines.append(QStringLiteral("</table>"));
    stream.close();
    return lines.join(kLineEnd);
}

QString HistoryEventRenderer::EncodeHTML(const QString& text)
{
    QString escaped = platform::EncodingToHTML(text);
    escaped.replace(LineEndings(), QStringLiteral("<br>") + kLineEnd);
    return escaped;
}

QString HistoryEventRenderer::ShowContent(const QString& fragment)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title></title><style type=\"text/css\">")
           + StyleSheet() + QStringLiteral("</style></head><body>") + fragment + QStringLiteral("</body></html>");
}

}  // namespace lumo::events
