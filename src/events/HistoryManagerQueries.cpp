// The read side and the upkeep of the history store.
#include "events/HistoryManager.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/tasks/WorkStop.h"
#include "core/util/DatabaseValue.h"
#include "core/util/DateExtensions.h"
#include "core/util/RuntimeException.h"
#include "core/util/WholeFileWriter.h"
#include "events/HistoryDigits.h"
#include "events/HistoryManagerScopes.h"
#include "storage/PersistentDatabasePreparedStatement.h"
#include "storage/RecordSet.h"

#include <QDateTime>

#include <optional>

namespace lumo::events {

namespace {
constexpr int kInteger = storage::PersistentDatabase::BindInteger;
constexpr int kText = storage::PersistentDatabase::BindText;

// The reads' statement wrappers, on the reader connection (callers hold the reader's mutex).
void ThrowIfFailed(storage::PersistentDatabase& reader, const QString& sql)
{
    // The connection keeps a failure as its error state, so each prepare and each select on it is
    // followed by this check, which turns the state into an exception that also carries the SQL.
    if (reader.Error())
        throw core::DatabaseException(reader.ErrorMessage() + QLatin1Char('\n') + sql, int(reader.ErrorCode()));
}

// A failed prepare throws here, so the callers use the returned statement without testing it.
std::shared_ptr<storage::PersistentDatabasePreparedStatement> PreparedOn(storage::PersistentDatabase& reader,
                                                                        const QString& sql)
{
    auto statement = reader.Prepare(sql);
    ThrowIfFailed(reader, sql);
    return statement;
}

// A select of one attachment table (named "attachments", also as the value 'attachments') and
// the same over the table of a move that stopped midway, when the file has it.
QString OverAttachmentTables(const QString& select, bool twoTables)
{
    // With one table the select goes out as it came, its ";" included.
    if (!twoTables)
        return select;
    QString first = select;
    first.chop(1);  // its ";"
    QString second = first;
    // The replacement matches the exact quoted spelling, so a select passed in must write FROM
    // "attachments" just so. A select with one "?" comes out with two, one on each side of the
    // UNION ALL, and IdFor and the callers' bind types have to follow that count.
    second.replace(QStringLiteral("FROM \"attachments\""), QStringLiteral("FROM \"attachments_moved\""))
        .replace(QStringLiteral("'attachments' AS"), QStringLiteral("'attachments_moved' AS"));
    return first + QStringLiteral(" UNION ALL ") + second + QLatin1Char(';');
}

// The one value of an id, once for each table of the select.
QVariantList IdFor(const QString& id, bool twoTables)
{
    return twoTables ? QVariantList{id, id} : QVariantList{id};
}
}  // namespace

// Serves both the short select of GetRecentEvents and the SELECT * of GetEvent: a column the
// select left out leaves that member of the event at its default. Only event_id is read without
// such a test, so each select passed here must include it.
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

// Lists the event's attachments without their contents; the length comes from the stored size
// column. The caller holds the reader's mutex, and the entries are appended, so the event should
// come with an empty attachment list.
void HistoryManager::LoadAttachments(storage::PersistentDatabase& reader, HistoryEvent& event)
{
    // The flag is read once into a local, so that the SQL, the bind types and the bound values
    // agree on the number of placeholders.
    const bool twoTables = mAttachmentsInTwoTables;
    const QString sql = OverAttachmentTables(
        QStringLiteral("SELECT \"attachment_id\", \"attachment_name\", \"attachment_mime_type\", \"attachment_size\" "
                       "FROM \"attachments\" WHERE \"event_id\" = ? COLLATE NOCASE;"),
        twoTables);
    auto statement = PreparedOn(reader, sql);
    // The parentheses matter: this is a list of one or two copies of kText, whereas braces would
    // make a list of the two numbers themselves.
    statement->BindType(QList<int>(twoTables ? 2 : 1, kText));
    const auto records = statement->SQLSelect(IdFor(event.ID.StringValue(), twoTables));
    ThrowIfFailed(reader, sql);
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

// Returns one page of the visible events, newest first, without bodies or attachments. Null means
// the store is not ready, while a page past the end is an empty list. SQLite takes the offset
// first in "LIMIT ?, ?": offset 20 and count 10 give the 21st to the 30th event.
std::unique_ptr<HistoryManager::HistoryEventList> HistoryManager::GetRecentEvents(qint64 offset, qint64 count)
{
    if (!Ready())
        return nullptr;
    // The instant orders as DATETIME("event_time") does, and is indexed with the flag.
    static const QString sql = QStringLiteral(
        "SELECT \"event_id\", \"event_subject\", \"event_time\", \"event_unread\" FROM \"events\" WHERE "
        "\"event_visible\" = 1 ORDER BY \"event_instant\" DESC LIMIT ?, ?;");
    // The queued marks are taken before the select. A mark written in between then shows in the
    // row itself; taken after the select, such a mark could be missing from both the row and the
    // set, and the event would come back as unread.
    const QSet<QString> markedRead = MarkedReadPending();
    std::lock_guard guard(mReaderMutex);
    // Readiness is asked again under the mutex, since it may have changed while this call waited
    // for the lock.
    if (!mReader || !Ready())
        return nullptr;
    auto statement = PreparedOn(*mReader, sql);
    statement->BindType({kInteger, kInteger});
    const auto records = statement->SQLSelect({offset, count});
    ThrowIfFailed(*mReader, sql);
    auto events = std::make_unique<HistoryEventList>();
    if (records)
        *events = ParseEventRecords(*records);
    for (const auto& event : *events) {
        if (markedRead.contains(event->ID.StringValue().toLower()))
            event->Unread = false;
    }
    return events;
}

// Finds one event by its id in any letter case, with its attachments. With markRead the change is
// only queued here, and the returned event is set to read in memory without waiting for the write.
HistoryEventPtr HistoryManager::GetEvent(const QString& id, bool markRead)
{
    if (!Ready())
        return nullptr;
    const QString lowerId = id.toLower();
    if (markRead) {
        std::lock_guard guard(mQueueMutex);
        // Until the update is complete, a call that asks for the mark returns null and queues
        // nothing; a call without it goes on to read.
        if (!mUpdateComplete)
            return nullptr;
        // Queued while mQueueMutex is held, in a block that ends before the reader's mutex is
        // taken. The event has not been looked up yet, so an id without a row is queued as well,
        // and its UPDATE then changes nothing.
        QueueWriteLocked({Write::Kind::MarkRead, nullptr, lowerId});
    }
    const QSet<QString> markedRead = MarkedReadPending();
    std::lock_guard guard(mReaderMutex);
    if (!mReader || !Ready())
        return nullptr;
    static const QString select = QStringLiteral("SELECT * FROM \"events\" WHERE LOWER(\"event_id\") = ?;");
    auto statement = PreparedOn(*mReader, select);
    statement->BindType(0, kText);
    const auto records = statement->SQLSelect({lowerId});
    ThrowIfFailed(*mReader, select);
    const HistoryEventList events = records ? ParseEventRecords(*records) : HistoryEventList{};
    // Zero rows and more than one row both count as not found.
    if (events.size() != 1)
        return nullptr;
    LoadAttachments(*mReader, *events.front());
    // Asked to be marked, it answers as read whether its mark is still queued or already done.
    if (markRead || markedRead.contains(lowerId))
        events.front()->Unread = false;
    return events.front();
}

// The id must already be in lower case, as GetEvent queues it: the statement lowers the column but
// not the bound value, so an id with a capital letter would match no row.
void HistoryManager::MarkEventRead(const QString& lowerId)
{
    static const QString update =
        QStringLiteral("UPDATE \"events\" SET \"event_unread\" = 0 WHERE LOWER(\"event_id\") = ?;");
    auto statement = Prepare(update);
    statement->BindType(0, kText);
    // If the update fails, ThrowIfError leaves the function before Commit, and the scope's
    // destructor rolls back.
    Transaction transaction(*this);
    statement->SQLExecute({lowerId});
    ThrowIfError(update);
    transaction.Commit();
}

// Returns the attachment either with its contents, decoded whole in memory, or with just its
// stored length. ReadAttachmentContents delivers the same contents piece by piece instead.
HistoryAttachmentPtr HistoryManager::GetAttachment(const QString& id, bool withContents)
{
    if (!Ready())
        return nullptr;
    static const QString whole = QStringLiteral(
        "SELECT \"attachment_id\", \"attachment_name\", \"attachment_mime_type\", \"attachment_content\" FROM "
        "\"attachments\" WHERE \"attachment_id\" = ? COLLATE NOCASE;");
    static const QString listed = QStringLiteral(
        "SELECT \"attachment_id\", \"attachment_name\", \"attachment_mime_type\", \"attachment_size\" FROM "
        "\"attachments\" WHERE \"attachment_id\" = ? COLLATE NOCASE;");
    const bool twoTables = mAttachmentsInTwoTables;
    const QString sql = OverAttachmentTables(withContents ? whole : listed, twoTables);
    std::lock_guard guard(mReaderMutex);
    if (!mReader || !Ready())
        return nullptr;
    auto statement = PreparedOn(*mReader, sql);
    statement->BindType(QList<int>(twoTables ? 2 : 1, kText));
    const auto records = statement->SQLSelect(IdFor(id, twoTables));
    ThrowIfFailed(*mReader, sql);
    // Over two tables this counts the rows of both, so an answer needs exactly one row in all.
    if (!records || records->RecordCount() != 1)
        return nullptr;
    records->MoveFirst();
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->ID = core::JVQUUID::FromString(records->StringValue(QStringLiteral("attachment_id")));
    attachment->Filename = records->StringValue(QStringLiteral("attachment_name"));
    attachment->ContentType = records->StringValue(QStringLiteral("attachment_mime_type"));
    // The contents are stored as hexadecimal text, two digits to a byte: "4A6F" becomes the two
    // bytes 0x4A and 0x6F.
    if (withContents)
        attachment->SetContents(
            QByteArray::fromHex(records->StringValue(QStringLiteral("attachment_content")).toLatin1()));
    else
        attachment->Length = records->IntegerValue(QStringLiteral("attachment_size"));
    return attachment;
}

// Writes the decoded contents to the sink over a connection of its own, so a long save does not
// hold the reader's mutex and the other reads can go on. A false result comes with a reason in
// failure where there is one.
bool HistoryManager::ReadAttachmentContents(const QString& id, const core::WorkStop& stop,
                                            core::FileSink& sink, QString* failure)
{
    // Returns false in every case, so a failing step can leave with one return statement. An empty
    // reason leaves the caller's string as it was; that form is used where the sink refused the
    // data.
    const auto fail = [failure](const QString& reason) {
        if (failure && !reason.isEmpty())
            *failure = reason;
        return false;
    };
    if (!Ready())
        return fail(QStringLiteral("The event history is not open."));
    const bool twoTables = mAttachmentsInTwoTables;
    // Fetches where the contents are and of which storage type, not the contents themselves. The
    // literal "source" is rewritten for the second table along with the FROM, because a rowid
    // identifies a row only together with its table. "number" is filled just for numeric values.
    const QString sql = OverAttachmentTables(
        QStringLiteral("SELECT \"rowid\" AS \"row\", 'attachments' AS \"source\", typeof(\"attachment_content\") AS "
                       "\"kind\", CASE WHEN typeof(\"attachment_content\") IN ('integer', 'real') THEN "
                       "\"attachment_content\" END AS \"number\" FROM \"attachments\" WHERE \"attachment_id\" = ? "
                       "COLLATE NOCASE;"),
        twoTables);
    try {
        QByteArray key;
        QString file;
        {
            // The mutex is held only while the key and the file name are copied; the separate
            // connection is opened after it is released.
            std::lock_guard guard(mReaderMutex);
            if (!mReader)
                return fail(QStringLiteral("The event history is closed."));
            key = mReaderKey;
            file = mReader->DatabaseFile();
        }
        storage::PersistentDatabase save;
        save.SetDatabaseFile(file);
        if (!save.Connect() || !save.SetEncryptionKey(key))
            return fail(save.ErrorMessage());
        // From here on SQLite refuses changes made through this connection.
        save.SQLExecute(QStringLiteral("PRAGMA query_only = 1;"));
        ThrowIfFailed(save, QStringLiteral("PRAGMA query_only = 1;"));
        // One read transaction: the row and its pieces are of one state of the file.
        storage::TransactionScope transaction(save);
        auto statement = PreparedOn(save, sql);
        statement->BindType(QList<int>(twoTables ? 2 : 1, kText));
        const auto records = statement->SQLSelect(IdFor(id, twoTables));
        ThrowIfFailed(save, sql);
        if (!records || records->RecordCount() != 1)
            return fail(QStringLiteral("The attachment is no longer in the event history."));
        records->MoveFirst();
        const qint64 row = records->IntegerValue(QStringLiteral("row"));
        const QString table = records->StringValue(QStringLiteral("source"));
        const QString kind = records->StringValue(QStringLiteral("kind"));
        if (kind != QLatin1String("text") && kind != QLatin1String("blob"))
            // A number: its digits, as GetAttachment reads them.
            return sink.Write(
                       QByteArray::fromHex(records->StringValue(QStringLiteral("number")).toLatin1())) ||
                   fail(QString());
        // The digits are taken to be as many as the stored characters; a text that holds others
        // besides may hold one digit more or fewer than that, and is then read again, paired from
        // the other digit.
        std::optional<bool> oddNumber;
        // Runs at most twice. The first pass guesses from the size whether the number of digits is
        // odd, and the second uses the parity just counted, which must match because the
        // transaction keeps the contents unchanged. For "4A 6F" the size 5 suggests odd, but 4
        // digits are counted, so the text is read again as even.
        for (;;) {
            std::optional<HistoryDigits> digits;
            bool takenOdd = false;
            bool written = true;
            bool stopped = false;
            if (!save.ReadBlob(table, QStringLiteral("attachment_content"), row,
                                 [&](qint64 size, QByteArrayView piece) {
                                     // The size is first known when a piece arrives, so the
                                     // decoder is made on the first piece and kept for the rest of
                                     // the pass.
                                     if (!digits) {
                                         takenOdd = oddNumber.value_or(size % 2 != 0);
                                         digits.emplace(takenOdd);
                                     }
                                     // Cancellation is looked at once per piece, before decoding.
                                     // The two flags live outside the lambda so that a stop can be
                                     // told from a refused write after the read.
                                     if (stop.IsCancelled()) {
                                         stopped = true;
                                         return false;
                                     }
                                     written = sink.Write(digits->Decode(piece));
                                     return written;
                                 }))
                return fail(save.ErrorMessage());
            if (stopped)
                return fail(QStringLiteral("The save was stopped."));
            if (!written)
                return fail(QString());
            const bool odd = digits->Digits() % 2 != 0;
            if (odd == takenOdd)
                return true;
            // The sink already holds bytes paired from the wrong digit, so it has to start again
            // before the second pass writes.
            if (!sink.StartAgain())
                return fail(QString());
            oddNumber = odd;
        }
    } catch (const core::RuntimeException& error) {
        return fail(error.Message());
    }
}

// Counts the unread events less those whose mark is still queued, so the number falls as soon as
// an event is opened for reading and not only once the write is done.
qint64 HistoryManager::UnreadCount()
{
    if (!Ready())
        return 0;
    // The events whose marks are still queued count as read; the ids are bound, one "?" each.
    const QSet<QString> markedRead = MarkedReadPending();
    QStringList placeholders;
    QVariantList ids;
    for (const QString& id : markedRead) {
        placeholders << QStringLiteral("?");
        ids << id;
    }
    // The text is built anew for each call because the number of placeholders varies: two queued
    // marks give NOT IN (?, ?). With none it becomes NOT IN (), which SQLite accepts and which
    // holds for every row.
    const QString sql = QStringLiteral("SELECT COUNT(\"event_unread\") AS \"unread_count\" FROM \"events\" WHERE "
                                       "\"event_unread\" = 1 AND LOWER(\"event_id\") NOT IN (%1);")
                            .arg(placeholders.join(QStringLiteral(", ")));
    std::shared_ptr<storage::RecordSet> records;
    {
        std::lock_guard guard(mReaderMutex);
        if (!mReader || !Ready())
            return 0;
        auto statement = PreparedOn(*mReader, sql);
        statement->BindType(QList<int>(ids.size(), kText));
        records = statement->SQLSelect(ids);
        ThrowIfFailed(*mReader, sql);
    }
    if (!records || records->RecordCount() != 1 || records->ColumnCount() != 1)
        return 0;
    records->MoveFirst();
    // Fields are numbered from 1 here, so this is the single column checked above.
    return records->FieldAt(1).toLongLong();
}

// Removing an event only hides it: its row stays until a purge reaches its age. An event already
// hidden queues nothing, and a null event throws.
void HistoryManager::RemoveEvent(const HistoryEventPtr& event)
{
    if (!event)
        throw core::NilObjectException(QStringLiteral("HistoryManager.RemoveEvent: no event"));
    std::lock_guard guard(mQueueMutex);
    if (!mUpdateComplete) {
        // Before the update is complete the caller's own pointer is kept, not a copy; the queued
        // write below takes a copy.
        mPendingEventDeletes.push_back(event);
        return;
    }
    if (event->Visible)
        QueueWriteLocked({Write::Kind::Hide, CopyOf(*event), {}});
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

// Turns an age into a cutoff and queues the deletion. The subtraction is done in local time, so a
// day keeps its wall-clock hour across a clock change, and Qt shortens a month where needed: one
// month before 31 March is the last day of February. An age of 1 hour, 30 minutes and 5 seconds
// takes off 5405 seconds.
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
    std::lock_guard guard(mQueueMutex);
    // If the update is not complete the purge is dropped, not kept for later. The text has the
    // layout that SQLite's DATETIME returns, which DeleteEventsBefore relies on.
    if (mUpdateComplete)
        QueueWriteLocked({Write::Kind::Purge, nullptr, cutoff.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
}

// Compares times as text, which is chronological because both sides are UTC in the same
// fixed-width layout. An event exactly at the cutoff stays, and so does one whose time SQLite
// cannot parse, since DATETIME then gives null.
void HistoryManager::DeleteEventsBefore(const QString& cutoffText)
{
    static const QString sql = QStringLiteral("DELETE FROM \"events\" WHERE DATETIME(\"event_time\") < ?;");
    auto statement = Prepare(sql);
    statement->BindType(0, kText);
    {
        // The inner block ends the transaction before the VACUUM below, which SQLite refuses to
        // run inside one.
        Transaction transaction(*this);
        statement->SQLExecute({cutoffText});
        ThrowIfError(sql);
        transaction.Commit();
    }
    SQLExecute(QStringLiteral("VACUUM"));
}

}  // namespace lumo::events
