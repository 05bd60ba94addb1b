#include "events/HistoryAttachment.h"

namespace lumo::events {

HistoryAttachment::HistoryAttachment() = default;

void HistoryAttachment::SetContents(const QByteArray& contents)
{
    mContents = contents;
    Length = contents.size();
}

}  // namespace lumo::events
