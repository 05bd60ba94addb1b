/*
 * Turns a help item's description into the HTML page a viewer shows. Build swaps anchors for brace
 * links, escapes the text unless it is already HTML, adds the font, and swaps the brace links back
 * to anchors. The order matters, because braces and bars pass through the escaping unchanged while
 * anchor tags would not.
 */
#include "app/help/HelpPage.h"

#include "app/help/HelpItem.h"

#include <QRegularExpression>

namespace lumo::app::help::HelpPage {

namespace {
const QString kAnchorOpen = QStringLiteral("<a href=\"");
const QString kAnchorMiddle = QStringLiteral("\">");
const QString kAnchorClose = QStringLiteral("</a>");
const QString kFontTag = QStringLiteral("<font size=\"2\" face=\"verdana,arial,sans-serif\">");

// Replaces the first group open...middle...close by before + inner1 + mid + inner2 + after, as
// long as one is complete; the first incomplete group ends the conversion.
QString Convert(QString text, const QString& open, const QString& middle, const QString& close,
                const QString& newOpen, const QString& newMiddle, const QString& newClose)
{
    for (;;) {
        const qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive);
        if (start < 0)
            break;
        const qsizetype mid = text.indexOf(middle, start + open.size(), Qt::CaseInsensitive);
        if (mid < 0)
            break;
        const qsizetype end = text.indexOf(close, mid + middle.size(), Qt::CaseInsensitive);
        if (end < 0)
            break;
        // For {x|y} at the start of the text, start is 0, mid is 2 and end is 4, so target is the
        // one character at 1 and label the one at 3.
        const QString target = text.mid(start + open.size(), mid - start - open.size());
        const QString label = text.mid(mid + middle.size(), end - mid - middle.size());
        text = text.left(start) + newOpen + target + newMiddle + label + newClose + text.mid(end + close.size());
    }
    return text;
}
}  // namespace

QString EncodeLinks(QString text)
{
    return Convert(std::move(text), kAnchorOpen, kAnchorMiddle, kAnchorClose, QStringLiteral("{"),
                   QStringLiteral("|"), QStringLiteral("}"));
}

QString DecodeLinks(QString text)
{
    return Convert(std::move(text), QStringLiteral("{"), QStringLiteral("|"), QStringLiteral("}"), kAnchorOpen,
                   kAnchorMiddle, kAnchorClose);
}

QString XMLify(QString text)
{
    // The ampersand goes first: done later, it would escape the entities written by the other
    // replacements a second time.
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    for (const QChar quote : {QChar(u'\''), QChar(0x2018), QChar(0x2019)})
        text.replace(quote, QStringLiteral("&apos;"));
    for (const QChar quote : {QChar(u'"'), QChar(0x201C), QChar(0x201D)})
        text.replace(quote, QStringLiteral("&quot;"));
    return text.trimmed();
}

QString Build(const InfoButtonParameters& item)
{
    QString page = EncodeLinks(item.Description().trimmed());
    if (!page.startsWith(QLatin1String("<html>"), Qt::CaseInsensitive)) {
        page = XMLify(page);
        // The pair stands first in the pattern, so a carriage return with its line feed makes one
        // break, not two. The breaks go in after the escaping, which would turn them into visible
        // text.
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
        page.replace(lineEnd, QStringLiteral("<br/>"));
        page = QStringLiteral("<html><p>") + page + QStringLiteral("</p></html>");
    }
    // Position 6 is just behind the opening html tag, with which the page begins in both cases.
    page.insert(6, kFontTag);
    return DecodeLinks(page);
}

}  // namespace lumo::app::help::HelpPage
