// The read side and the upkeep of the history store.
#include "events/HistoryManager.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/DatabaseValue.h"
#include "core/util/DateExtensions.h"
#include "events/HistoryManagerScopes.h"
#include "storage/PersistentDatabasePreparedStatement.h"
#include "storage/RecordSet.h"

#include <QDateTime>

namespace lumo::events {

namespace {
constexpr int kInteger = storage::PersistentDatabase::BindInteger;
constexpr int kText = storage::PersistentDatabase::BindText;
}  // namespace

HistoryManager::HistoryEventList HistoryManager::ParseEventRecords(storage::RecordSet& records)
{
    HistoryEventList events;
    for (records.MoveFirst(); !records.AtEOF(); records.MoveNext()) {
        auto event = std::make_shared<HistoryEvent>(mClock);
        event->ID = core::JVQUUID::FromString(records.StringValue(QStringLiteral("event_id")));
        if (records.HasColumn(QStringLiteral("event_time")))
            event->Time = core::DateExtensions::DateValueWithOffset(
                core::TextField(records.StringValue(QStringLiteral("event_time"))));
        if (records.HasColumn(QStringLiteral("event_subject")))
            event->Subject = records.StringValue(QStringLiteral("event_subject"));
        if (records.HasColumn(QStringLiteral("event_body")))
            event->Body = records.StringValue(QStringLiteral("event_body"));
        if (records.HasColumn(QStringLiteral("event_mime_type")))
            event->ContentType = records.StringValue(QStringLiteral("event_mime_type"));
        if (records.HasColumn(QStringLiteral("event_unread")))
            event->Unread = records.IntegerValue(QStringLiteral("event_unread")) != 0;
        if (records.HasColumn(QStringLiteral("event_visible")))
            event->Visible = records.IntegerValue(QStringLiteral("event_visible")) != 0;
        events.push_back(std::move(event));
    }
    return events;
}

void HistoryManager::LoadAttachments(HistoryEvent& event)
{
    static const QString sql = QStringLiteral(
        "SELECT \"attachment_id\", \"attachment_name\", \"attachment_mime_type\", \"attachment_size\" FROM "
        "\"attachments\" WHERE LOWER(\"event_id\") = LOWER(?);");
    auto statement = Prepare(sql);
    statement->BindType(0, kText);
    const auto records = statement->SQLSelect({event.ID.StringValue()});
    ThrowIfError(sql);
    if (!records)
        return;
    for (records->MoveFirst(); !records->AtEOF(); records->MoveNext()) {
        auto attachment = std::make_shared<HistoryAttachment>();
        attachment->ID = core::JVQUUID::FromString(records->StringValue(QStringLiteral("attachment_id")));
        attachment->Filename = records->StringValue(QStringLiteral("attachment_name"));
        attachment->ContentType = records->StringValue(QStringLiteral("attachment_mime_type"));
        attachment->Length = records->IntegerValue(QStringLiteral("attachment_size"));
        event.Attachments.push_back(std::move(attachment));
    }
}

std::unique_ptr<HistoryManager::HistoryEventList> HistoryManager::GetRecentEvents(qint64 offset, qint64 count)
{
    if (!Ready())
        return nullptr;
    // The instant orders as DATETIME("event_time") does, and is indexed with the flag.
    static const QString sql = QStringLiteral(
        "SELECT \"event_id\", \"event_subject\", \"event_time\", \"event_unread\" FROM \"events\" WHERE "
        "\"event_visible\" = 1 ORDER BY \"event_instant\" DESC LIMIT ?, ?;");
    LockScope lock(*this);
    if (!Ready())
        return nullptr;
    auto statement = Prepare(sql);
    statement->BindType({kInteger, kInteger});
    const auto records = statement->SQLSelect({offset, count});
    ThrowIfError(sql);
    auto events = std::make_unique<HistoryEventList>();
    if (records)
        *events = ParseEventRecords(*records);
    return events;
}

HistoryEventPtr HistoryManager::GetEvent(const QString& id, bool markRead)
{
    if (!Ready())
        return nullptr;
    const QString lowerId = id.toLower();
    LockScope lock(*this);
    if (!Ready())
        return nullptr;
    if (markRead) {
        static const QString update =
            QStringLiteral("UPDATE \"events\" SET \"event_unread\" = 0 WHERE LOWER(\"event_id\") = ?;");
        auto statement = Prepare(update);
        statement->BindType(0, kText);
        Transaction transaction(*this);
        statement->SQLExecute({lowerId});
        ThrowIfError(update);
        transaction.Commit();
    }
    static const QString select = QStringLiteral("SELECT * FROM \"events\" WHERE LOWER(\"event_id\") = ?;");
    auto statement = Prepare(select);
    statement->BindType(0, kText);
    const auto records = statement->SQLSelect({lowerId});
    ThrowIfError(select);
    const HistoryEventList events = records ? ParseEventRecords(*records) : HistoryEventList{};
    if (events.size() != 1)
        return nullptr;
    LoadAttachments(*events.front());
    return events.front();
}

HistoryAttachmentPtr HistoryManager::GetAttachment(const QString& id)
{
    if (!Ready())
        return nullptr;
    static const QString sql =
        QStringLiteral("SELECT * FROM \"attachments\" WHERE LOWER(\"attachment_id\") = LOWER(?);");
    LockScope lock(*this);
    if (!Ready())
        return nullptr;
    auto statement = Prepare(sql);
    statement->BindType(0, kText);
    const auto records = statement->SQLSelect({id});
    ThrowIfError(sql);
    if (!records || records->RecordCount() != 1)
        return nullptr;
    records->MoveFirst();
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->ID = core::JVQUUID::FromString(records->StringValue(QStringLiteral("attachment_id")));
    attachment->Filename = records->StringValue(QStringLiteral("attachment_name"));
    attachment->ContentType = records->StringValue(QStringLiteral("attachment_mime_type"));
    attachment->SetContents(QByteArray::fromHex(records->StringValue(QStringLiteral("attachment_content")).toLatin1()));
    return attachment;
}

qint64 HistoryManager::UnreadCount()
{
    if (!Ready())
        return 0;
    std::shared_ptr<storage::RecordSet> records;
    {
        LockScope lock(*this);
        if (!Ready())
            return 0;
        records = SQLSelect(QStringLiteral(
            "SELECT COUNT(\"event_unread\") AS \"unread_count\" FROM \"events\" WHERE \"event_unread\" = 1;"));
    }
    if (!records || records->RecordCount() != 1 || records->ColumnCount() != 1)
        return 0;
    records->MoveFirst();
    return records->FieldAt(1).toLongLong();
}

void HistoryManager::RemoveEvent(const HistoryEventPtr& event)
{
    if (!event)
        throw core::NilObjectException(QStringLiteral("HistoryManager.RemoveEvent: no event"));
    if (!QueueUnlessReady(mPendingEventDeletes, event) || !event->Visible)
        return;
    {
        LockScope lock(*this);
        if (!QueueUnlessReady(mPendingEventDeletes, event))
            return;
        HideEvent(*event);
    }
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::HistoryEvent_Removed>(
            QVariantList{QVariant::fromValue(event)}));
}

void HistoryManager::HideEvent(const HistoryEvent& event)
{
    static const QString sql =
        QStringLiteral("UPDATE \"events\" SET \"event_visible\" = 0 WHERE LOWER(\"event_id\") = ?;");
    auto statement = Prepare(sql);
    statement->BindType(0, kText);
    Transaction transaction(*this);
    statement->SQLExecute({event.ID.StringValue().toLower()});
    ThrowIfError(sql);
    transaction.Commit();
}

void HistoryManager::PurgeEvents(const HistoryAge& age)
{
    if (!Ready())
        return;
    const QDateTime cutoff = mClock.Now()
                                 .toLocalTime()
                                 .addYears(-age.years)
                                 .addMonths(-age.months)
                                 .addDays(-age.days)
                                 .addSecs(-(age.hours * 3600 + age.minutes * 60 + age.seconds))
                                 .toUTC();
    const QString cutoffText = cutoff.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    static const QString sql = QStringLiteral("DELETE FROM \"events\" WHERE DATETIME(\"event_time\") < ?;");
    LockScope lock(*this);
    if (!Ready())
        return;
    auto statement = Prepare(sql);
    statement->BindType(0, kText);
    {
        Transaction transaction(*this);
        statement->SQLExecute({cutoffText});
        ThrowIfError(sql);
        transaction.Commit();
    }
    SQLExecute(QStringLiteral("VACUUM"));
}

}  // namespace lumo::events
