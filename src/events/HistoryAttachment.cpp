#include "events/HistoryAttachment.h"

namespace lumo::events {

HistoryAttachment::HistoryAttachment() = default;

void HistoryAttachment::SetContents(const QByteArray& contents)
{
    mContents = contents;
    Length = contents.size();
}

std::shared_ptr<HistoryAttachment> HistoryAttachment::Listed() const
{
    auto listed = std::make_shared<HistoryAttachment>(*this);
    listed->mContents.clear();
    return listed;
}

}  // namespace lumo::events
