#pragma once

#include "events/HistoryEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace lumo::events {

class HistoryManager;

// One CSV attachment's records as the History page shows them: each record's cells as escaped
// element text, the first record the header row; per column the plain text of its widest cell
// (the longest line of the cell with the most characters), on which the column's width is measured.
struct HistoryInlineTable {
    std::vector<QStringList> records;
    QStringList widest;
};

// An event as the History page shows it: `opening`, a whole document (the frame with its style
// sheet, the header and the body, up to the first inline table), then what follows it in order,
// each a fragment or a table, which the page appends at the document's end a piece at a time.
struct HistoryEventView {
    struct Part {
        QString fragment;
        std::shared_ptr<const HistoryInlineTable> table;  // none for a fragment
    };
    QString opening;
    std::vector<Part> rest;

    // The whole document as one text: the rest's fragments and tables (as CSVToHTML writes them)
    // inside the opening's body.
    QString Document() const;
};

// Turns a history event into the HTML document that the History page shows: an HTML event by
// its own body; any other under a header table (date, subject, attachment links), its body as
// escaped text and each CSV attachment below 1 MiB as a table. Every text taken from an event or
// an attachment is escaped. Attachment links read "lumo://attachment/<id>?save". Any thread: the
// page builds its views on a storage worker (CSV contents are fetched from the store as the view
// is built).
class HistoryEventRenderer final {
public:
    explicit HistoryEventRenderer(HistoryManager& store) : mStore(store) {}

    // The event as the page shows it, or the "No event selected" page for none.
    HistoryEventView View(const HistoryEventPtr& event) const;
    // The whole document for the event (View(event).Document()).
    QString DisplayEvent(const HistoryEventPtr& event) const { return View(event).Document(); }

    QString BuildMessageHeader(const HistoryEvent& event) const;
    // The inline part in order: each CSV table below the bound (its contents fetched from the
    // store) and the messages of the others.
    std::vector<HistoryEventView::Part> InlineAttachments(const std::vector<HistoryAttachmentPtr>& attachments) const;
    QString RenderInlineAttachments(const std::vector<HistoryAttachmentPtr>& attachments) const;
    static HistoryInlineTable ReadTable(const QByteArray& text);
    static QString CSVToHTML(const QByteArray& text);
    // The records [first, end) of the table as a table of their own, each row of the class its
    // place in the whole table gives it; with `widths` (pixels, one a column) the cells of its
    // first row are given them, so that the pieces of one table line up.
    static QString TableHTML(const HistoryInlineTable& table, size_t first, size_t end,
                             const QList<int>& widths = {});
    // Escaped text with every line ending made "<br>" and a line ending.
    static QString EncodeHTML(const QString& text);
    // The fragment inside the document frame with its style sheet.
    static QString ShowContent(const QString& fragment);
    // The document frame's style sheet.
    static const QString& StyleSheet();
    // "lumo://attachment/<id>?save".
    static QString AttachmentLink(const HistoryAttachment& attachment);

    static constexpr qint64 kInlineLimit = 1048576;

private:
    HistoryManager& mStore;
};

}  // namespace lumo::events
