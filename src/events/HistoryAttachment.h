#pragma once

#include "core/http/RequestBody.h"
#include "core/util/JVQUUID.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace lumo::events {

// A file carried by a history event: a report's output, for example. Filled by its writer before
// the event is added; read back either listed (no contents, the stored size in Length) or fetched
// whole. A plain record shared by whoever holds it; one thread changes it at a time.
class HistoryAttachment final {
public:
    HistoryAttachment();  // a new random ID

    core::JVQUUID ID;
    QString Filename;
    QString ContentType;
    // Size of the contents in bytes. Set by SetContents, or by the store for a listed attachment.
    qint64 Length = 0;

    // The contents as bytes (a report's text in UTF-8).
    const QByteArray& Contents() const { return mContents; }
    // Stores the bytes and sets Length to their count.
    void SetContents(const QByteArray& contents);
    // UTF-8 bytes of the text; Length is their count, not the number of characters.
    void SetContents(const QString& text) { SetContents(text.toUtf8()); }
    // Contents that are read a piece at a time where they are kept (a report's document, spooled
    // on the disk), never held whole: `size` bytes, which Length then is. Contents() is empty.
    void SetContents(core::BodySourcePtr body, qint64 size);
    // The contents to be written, a piece at a time: the body given, or the bytes.
    core::BodySourcePtr ContentsBody() const;
    // The contents' size in bytes, for the store's write.
    qint64 ContentsSize() const { return mBody ? mBodySize : mContents.size(); }
    // A copy as the attachment list gives it: its ID, name, type and Length, no contents.
    std::shared_ptr<HistoryAttachment> Listed() const;

private:
    QByteArray mContents;
    core::BodySourcePtr mBody;
    qint64 mBodySize = 0;
};

using HistoryAttachmentPtr = std::shared_ptr<HistoryAttachment>;

}  // namespace lumo::events
