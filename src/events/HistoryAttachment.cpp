/*
 * Keeps an attachment's contents in one of two forms, bytes in memory or a body read in pieces;
 * each setter clears the other form.
 */
#include "events/HistoryAttachment.h"

namespace lumo::events {

HistoryAttachment::HistoryAttachment() = default;

void HistoryAttachment::SetContents(const QByteArray& contents)
{
    mContents = contents;
    mBody.reset();
    mBodySize = 0;
    Length = contents.size();
}

void HistoryAttachment::SetContents(core::BodySourcePtr body, qint64 size)
{
    mContents.clear();
    mBody = std::move(body);
    // A null body counts as empty whatever `size` says.
    mBodySize = mBody ? size : 0;
    Length = mBodySize;
}

core::BodySourcePtr HistoryAttachment::ContentsBody() const
{
    return mBody ? mBody : core::BytesBody(mContents);
}

std::shared_ptr<HistoryAttachment> HistoryAttachment::Listed() const
{
    auto listed = std::make_shared<HistoryAttachment>(*this);
    // Length is left alone, so the copy still tells the stored size.
    listed->mContents.clear();
    listed->mBody.reset();
    listed->mBodySize = 0;
    return listed;
}

}  // namespace lumo::events
