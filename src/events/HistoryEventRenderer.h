#pragma once

#include "events/HistoryEvent.h"

#include <QString>

namespace lumo::events {

class HistoryManager;

// Turns a history event into the HTML document that the History page shows: an HTML event by
// its own body; any other under a header table (date, subject, attachment links), its body as
// escaped text and each CSV attachment below 1 MiB as a table. Every text taken from an event or
// an attachment is escaped. Attachment links read "lumo://attachment/<id>?save". Main thread
// (CSV contents are fetched from the store as the document is built).
class HistoryEventRenderer final {
public:
    explicit HistoryEventRenderer(HistoryManager& store) : mStore(store) {}

    // The whole document for the event, or the "No event selected" page for none.
    QString DisplayEvent(const HistoryEventPtr& event) const;

    QString BuildMessageHeader(const HistoryEvent& event) const;
    QString RenderInlineAttachments(const std::vector<HistoryAttachmentPtr>& attachments) const;
    static QString CSVToHTML(const QByteArray& text);
    // Escaped text with every line ending made "<br>" and a line ending.
    static QString EncodeHTML(const QString& text);
    // The fragment inside the document frame with its style sheet.
    static QString ShowContent(const QString& fragment);
    // "lumo://attachment/<id>?save".
    static QString AttachmentLink(const HistoryAttachment& attachment);

    static constexpr qint64 kInlineLimit = 1048576;

private:
    HistoryManager& mStore;
};

}  // namespace lumo::events
