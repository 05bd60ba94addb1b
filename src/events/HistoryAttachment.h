#pragma once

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
    // A copy as the attachment list gives it: its ID, name, type and Length, no contents.
    std::shared_ptr<HistoryAttachment> Listed() const;

private:
    QByteArray mContents;
};

using HistoryAttachmentPtr = std::shared_ptr<HistoryAttachment>;

}  // namespace lumo::events
