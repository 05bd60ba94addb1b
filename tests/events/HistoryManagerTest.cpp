#include "events/HistoryManager.h"

#include "core/http/SpooledBody.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/NotificationReceiver.h"
#include "core/notify/Notifications.h"
#include "core/trace/Logog.h"
#include "core/util/DateExtensions.h"
#include "core/util/RuntimeException.h"
#include "core/util/WholeFileWriter.h"
#include "events/HistoryKeys.h"
#include "platform/SecretStore.h"
#include "storage/PersistentDatabase.h"
#include "support/HeldStatement.h"
#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/SpawnedProgram.h"
#include "support/StatementSteps.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/TestStop.h"
#include "support/TestText.h"

#include <QFile>
#include <QDir>
#include <QPointer>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace lumo;
using events::HistoryAttachment;
using events::HistoryEvent;
using events::HistoryEventPtr;
using events::HistoryManager;

namespace {

// Records the history notifications with their event objects.
class HistoryRecorder final : public core::NotificationReceiver {
public:
    HistoryRecorder()
    {
        auto& centre = core::NotificationCenterSingleton::NotificationManager();
        centre.AddReceiver(this, core::NotificationNames::HistoryEvent_Added);
        centre.AddReceiver(this, core::NotificationNames::HistoryEvent_Removed);
    }
    ~HistoryRecorder() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        names << notification.Name();
        events.push_back(notification.Data(0).value<HistoryEventPtr>());
    }
    QStringList names;
    std::vector<HistoryEventPtr> events;
};

// Opens the history file directly with `key` and runs one query; the rows, or an error text.
struct RawResult {
    bool ok = false;
    QString error;
    std::vector<std::vector<QVariant>> rows;
};
RawResult RawQuery(const QString& file, const QByteArray& key, const QString& sql)
{
    storage::PersistentDatabase database;
    database.SetDatabaseFile(file);
    RawResult result;
    if (!database.Connect() || (!key.isEmpty() && !database.SetEncryptionKey(key))) {
        result.error = database.ErrorMessage();
        return result;
    }
    const auto records = database.SQLSelect(sql);
    result.ok = !database.Error() && records;
    result.error = database.ErrorMessage();
    if (records)
        result.rows = records->Rows();
    return result;
}

// Opens the history file directly with `key` and runs one statement; true when it ran.
bool RawExecute(const QString& file, const QByteArray& key, const QString& sql)
{
    storage::PersistentDatabase database;
    database.SetDatabaseFile(file);
    if (!database.Connect() || !database.SetEncryptionKey(key))
        return false;
    database.SQLExecute(sql);
    return !database.Error();
}

QStringList StoredSubjects(const QString& file, const QByteArray& key);

// The subjects the History page lists, newest first; null while the store is not ready.
std::optional<QStringList> ListedSubjects(HistoryManager& manager)
{
    const auto listed = manager.GetRecentEvents(0, 100);
    if (!listed)
        return std::nullopt;
    QStringList subjects;
    for (const auto& event : *listed)
        subjects << event->Subject;
    return subjects;
}

QByteArray InstallationKey()
{
    return events::HistoryKeys::InstallationKey(false).value_or(QByteArray());
}

class HistoryManagerTest : public testing::Test {
protected:
    // The announcements the test's writes posted reach their receivers now, not in the next test:
    // they come first in, first out, so they have come once a later post from a thread has.
    void TearDown() override
    {
        HistoryRecorder drain;
        std::thread([] {
            core::NotificationCenterSingleton::NotificationManager().Post(
                std::make_shared<core::Notifications::HistoryEvent_Removed>(
                    QVariantList{QVariant::fromValue(HistoryEventPtr())}));
        }).join();
        EXPECT_TRUE(test::WaitUntil([&] { return !drain.events.empty() && !drain.events.back(); }));
    }

    // What `manager` tells of its key and its file goes into `told`, message then explanation.
    static void ToldInto(HistoryManager& manager, QStringList& told)
    {
        manager.SetKeyProblemReporter(
            [&told](const QString& message, const QString& explanation) { told << message << explanation; });
    }

    // A run of a store on the test's file that adds the event `subject` and ends: what it told,
    // and in `listed` what its History page listed before it ended.
    QStringList RunAdding(const QString& subject, std::optional<QStringList>* listed = nullptr)
    {
        QStringList told;
        HistoryManager manager;
        ToldInto(manager, told);
        if (!ConnectAndWait(manager)) {
            ADD_FAILURE() << "the store did not open";
            return told;
        }
        manager.AddTextEvent(subject, {});
        manager.WaitForWrites();
        if (listed)
            *listed = ListedSubjects(manager);
        manager.Close();
        return told;
    }

    // Connects `manager` to the test's file and waits for its ready callback.
    bool ConnectAndWait(HistoryManager& manager)
    {
        bool ready = false;
        if (!manager.Connect(mFile, [&ready] { ready = true; }))
            return false;
        return test::WaitUntil([&] { return ready; });
    }

    HistoryEventPtr MakeEvent(const QString& subject, const QString& timeText = {})
    {
        auto event = std::make_shared<HistoryEvent>();
        event->Subject = subject;
        if (!timeText.isEmpty())
            core::DateExtensions::SQLDateTimeWithOffset(event->Time, timeText);
        return event;
    }

    // A new history file holding one event, written and closed by a store of its own; null when
    // the store did not open.
    HistoryEventPtr FileWithOneEvent(const QString& subject)
    {
        QFile::remove(mFile);
        auto seed = MakeEvent(subject);
        HistoryManager manager;
        if (!ConnectAndWait(manager))
            return nullptr;
        manager.AddEvent(seed);
        manager.Close();
        return seed;
    }

    test::TestApplication mApplication;
    QTemporaryDir mDir;
    QString mFile = mDir.filePath(QStringLiteral("Events.sqlite"));
};

}  // namespace

TEST_F(HistoryManagerTest, NewFileIsEncryptedWithTheInstallationKeyAtTheCurrentLayout)
{
    {
        HistoryManager manager;
        EXPECT_FALSE(manager.Ready());
        ASSERT_TRUE(ConnectAndWait(manager));
        EXPECT_TRUE(manager.Ready());
        EXPECT_EQ(manager.Version(), 4);
        manager.AddTextEvent(QStringLiteral("Report Daily"), QStringLiteral("Body"));
    }
    const QByteArray key = InstallationKey();
    ASSERT_TRUE(key.startsWith("x'")) << "a random key of its own is kept in the secret store";
    EXPECT_NE(key, events::HistoryKeys::DatabasePassword());

    const RawResult schema = RawQuery(
        mFile, key, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE "
                                   "'sqlite_%' ORDER BY name;"));
    ASSERT_TRUE(schema.ok) << schema.error.toStdString();
    QStringList names;
    for (const auto& row : schema.rows)
        names << row[0].toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("attachments"), QStringLiteral("attachments_event_id_idx"),
                                  QStringLiteral("attachments_event_id_nocase_idx"),
                                  QStringLiteral("attachments_id_nocase_idx"), QStringLiteral("events"),
                                  QStringLiteral("events_event_time_idx"), QStringLiteral("events_lower_id_idx"),
                                  QStringLiteral("events_visible_instant_idx")}));
    const RawResult journal = RawQuery(mFile, key, QStringLiteral("PRAGMA journal_mode;"));
    ASSERT_TRUE(journal.ok);
    EXPECT_EQ(journal.rows.at(0).at(0).toString(), QStringLiteral("wal"));

    // Without a key, or with the shared key of earlier releases, the file is unreadable.
    EXPECT_FALSE(RawQuery(mFile, {}, QStringLiteral("SELECT COUNT(*) FROM events;")).ok);
    EXPECT_FALSE(RawQuery(mFile, events::HistoryKeys::DatabasePassword(), QStringLiteral("SELECT 1 FROM events;")).ok);
    QFile raw(mFile);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("Report Daily"));

    // Reopened with the key (a new store of the same installation), the event is there.
    HistoryManager again;
    ASSERT_TRUE(ConnectAndWait(again));
    const auto listed = again.GetRecentEvents(0, 10);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front()->Subject, QStringLiteral("Report Daily"));
}

// A data folder taken to a computer whose keychain does not give the file's key: the file is left
// as it is, the events of the run are kept in the waiting file (readable with the shared key, as a
// file made without a keychain), the user is told once why, and once the key is there again the
// waiting events join the history.
TEST_F(HistoryManagerTest, AFileWhoseKeyTheKeychainDoesNotGiveIsLeftAloneAndNewEventsWaitBesideIt)
{
    struct Case {
        const char* name;
        const char* refusal;  // empty: the keychain answers, but has no such key
        const char* why;
    };
    for (const Case& c : {Case{"key missing", "", "This computer's keychain holds no key for it"},
                          Case{"keychain refuses", "The keychain is locked",
                               "The keychain could not be read: The keychain is locked"}}) {
        SCOPED_TRACE(c.name);
        for (const QString& file : {mFile, HistoryManager::WaitingFile(mFile)})
            QFile::remove(file);
        platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
        {
            HistoryManager manager;
            ASSERT_TRUE(ConnectAndWait(manager));
            manager.AddTextEvent(QStringLiteral("Kept"), {});
        }
        const QByteArray key = InstallationKey();
        const QString keyText = platform::Secrets().Read(events::HistoryKeys::kSecretName).value_or(QString());
        auto otherKeychain = std::make_shared<platform::MemorySecretStore>();  // the key is not here
        otherKeychain->Refuse(QString::fromLatin1(c.refusal));
        platform::InstallSecretStore(otherKeychain);

        QStringList told;
        {
            HistoryManager manager;
            manager.SetKeyProblemReporter([&told](const QString& message, const QString& explanation) {
                told << message << explanation;
            });
            ASSERT_TRUE(ConnectAndWait(manager));
            manager.AddLog(QStringLiteral("Lumo Started"));
            manager.AddTextEvent(QStringLiteral("Moved"), QStringLiteral("body"));
            manager.WaitForWrites();
            EXPECT_EQ(ListedSubjects(manager), QStringList{QStringLiteral("Moved")});
            manager.Close();
        }
        ASSERT_EQ(told.size(), 2) << "told once";
        EXPECT_EQ(told[0], QStringLiteral("The event history cannot be opened"));
        EXPECT_TRUE(told[1].startsWith(QString::fromLatin1(c.why))) << told[1].toStdString();
        EXPECT_TRUE(told[1].contains(QStringLiteral("\"Events Waiting.sqlite\""))) << told[1].toStdString();
        EXPECT_EQ(StoredSubjects(mFile, key), QStringList{QStringLiteral("Kept")}) << "the file is left alone";
        EXPECT_EQ(StoredSubjects(HistoryManager::WaitingFile(mFile), events::HistoryKeys::DatabasePassword()),
                  (QStringList{QStringLiteral("Lumo Started"), QStringLiteral("Moved")}));

        // The key is back (the keychain of the first computer restored): the waiting events join.
        otherKeychain->Refuse(QString());
        ASSERT_TRUE(otherKeychain->Write(events::HistoryKeys::kSecretName, keyText));
        {
            HistoryManager manager;
            ASSERT_TRUE(ConnectAndWait(manager));
            const auto listed = ListedSubjects(manager);
            ASSERT_TRUE(listed);
            EXPECT_EQ(listed->size(), 2) << "Kept and Moved; the log line is not listed";
        }
        EXPECT_EQ(StoredSubjects(mFile, key),
                  (QStringList{QStringLiteral("Kept"), QStringLiteral("Lumo Started"), QStringLiteral("Moved")}));
        EXPECT_FALSE(QFile::exists(HistoryManager::WaitingFile(mFile)));
    }
}

TEST_F(HistoryManagerTest, FileOfTheSharedKeyIsReKeyedOnceAndStaysReadable)
{
    {
        storage::PersistentDatabase legacy;
        legacy.SetDatabaseFile(mFile);
        ASSERT_TRUE(legacy.CreateDatabaseFile());
        ASSERT_TRUE(legacy.SetEncryptionKey(events::HistoryKeys::DatabasePassword()));
        for (const char* sql :
             {"PRAGMA journal_mode = WAL;",
              "CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" TEXT NOT NULL, "
              "\"event_subject\" TEXT NOT NULL, \"event_body\" TEXT NOT NULL, \"event_mime_type\" TEXT NOT NULL DEFAULT "
              "'text/plain', \"event_unread\" INTEGER NOT NULL DEFAULT 1, \"event_visible\" INTEGER NOT NULL DEFAULT 1);",
              "CREATE TABLE \"attachments\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" TEXT NOT NULL, "
              "\"attachment_content\" TEXT NOT NULL, \"attachment_name\" TEXT NOT NULL, \"attachment_mime_type\" TEXT "
              "NOT NULL, \"attachment_size\" INT64 NOT NULL);",
              "INSERT INTO events VALUES ('6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9', '2019-04-01 14:05:09 -05:00', "
              "'Report Old', 'from before', 'text/plain', 1, 1);",
              "PRAGMA user_version = 2;"}) {
            legacy.SQLExecute(QString::fromUtf8(sql));
            ASSERT_FALSE(legacy.Error()) << legacy.ErrorMessage().toStdString();
        }
    }
    ASSERT_FALSE(events::HistoryKeys::InstallationKey(false));

    {
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        const auto event = manager.GetEvent(QStringLiteral("6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"), false);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->Subject, QStringLiteral("Report Old"));
        EXPECT_EQ(event->Time.GMTOffset(), -5.0);
    }
    const QByteArray key = InstallationKey();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_FALSE(RawQuery(mFile, events::HistoryKeys::DatabasePassword(), QStringLiteral("SELECT 1 FROM events;")).ok);
    const RawResult rows = RawQuery(mFile, key, QStringLiteral("SELECT event_subject FROM events;"));
    ASSERT_TRUE(rows.ok) << rows.error.toStdString();
    EXPECT_EQ(rows.rows.size(), 1u);

    // The next start opens it with the installation's key at once, and the key stays the same.
    HistoryManager again;
    ASSERT_TRUE(ConnectAndWait(again));
    EXPECT_EQ(again.GetRecentEvents(0, 5)->size(), 1u);
    EXPECT_EQ(InstallationKey(), key);
}

// Files of earlier layouts, written with the shared key: a version-1 file is laid out anew (its
// rows go, also an "attachments" table it already held) and reaches the current version with the
// columns in the stored order; a file of a later version keeps its rows and its version.
TEST_F(HistoryManagerTest, OlderAndNewerLayoutsAreTakenAsTheirVersionSays)
{
    struct Case {
        int version;
        qint64 rowsAfter;
        qint64 versionAfter;
    };
    for (const Case c : {Case{1, 0, 4}, Case{5, 1, 5}}) {
        SCOPED_TRACE(c.version);
        QFile::remove(mFile);
        platform::Secrets().Remove(events::HistoryKeys::kSecretName);
        {
            storage::PersistentDatabase older;
            older.SetDatabaseFile(mFile);
            ASSERT_TRUE(older.CreateDatabaseFile());
            ASSERT_TRUE(older.SetEncryptionKey(events::HistoryKeys::DatabasePassword()));
            for (const QString& sql :
                 {QStringLiteral("CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" "
                                 "TEXT NOT NULL, \"event_subject\" TEXT NOT NULL, \"event_body\" TEXT NOT NULL, "
                                 "\"event_mime_type\" TEXT NOT NULL DEFAULT 'text/plain', \"event_unread\" INTEGER NOT "
                                 "NULL DEFAULT 1, \"event_visible\" INTEGER NOT NULL DEFAULT 1);"),
                  QStringLiteral("CREATE TABLE \"attachments\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, "
                                 "\"event_id\" TEXT NOT NULL, \"attachment_content\" TEXT NOT NULL, "
                                 "\"attachment_name\" TEXT NOT NULL, \"attachment_mime_type\" TEXT NOT NULL, "
                                 "\"attachment_size\" INT64 NOT NULL);"),
                  QStringLiteral("INSERT INTO events VALUES ('6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9', "
                                 "'2019-04-01 14:05:09 -05:00', 'Report Old', '', 'text/plain', 1, 1);"),
                  QStringLiteral("ALTER TABLE \"events\" ADD COLUMN \"event_instant\" INTEGER;"),
                  QStringLiteral("PRAGMA user_version = %1;").arg(c.version)}) {
                older.SQLExecute(sql);
                ASSERT_FALSE(older.Error()) << older.ErrorMessage().toStdString();
            }
        }
        {
            HistoryManager manager;
            ASSERT_TRUE(ConnectAndWait(manager));
            EXPECT_EQ(manager.Version(), c.versionAfter);
            EXPECT_EQ(qint64(manager.GetRecentEvents(0, 10)->size()), c.rowsAfter);
        }
        // The layout is the one of a new file, statement for statement.
        const RawResult layout = RawQuery(
            mFile, InstallationKey(),
            QStringLiteral("SELECT sql FROM sqlite_master WHERE name IN ('events', 'attachments') ORDER BY name;"));
        ASSERT_TRUE(layout.ok) << layout.error.toStdString();
        ASSERT_EQ(layout.rows.size(), 2u);
        if (c.version == 1) {
            EXPECT_EQ(layout.rows[0][0].toString(),
                      "CREATE TABLE \"attachments\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" "
                      "TEXT NOT NULL REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE INITIALLY "
                      "DEFERRED, \"attachment_name\" TEXT NOT NULL, \"attachment_mime_type\" TEXT NOT NULL, "
                      "\"attachment_size\" INT64 NOT NULL, \"attachment_content\" TEXT NOT NULL)");
            EXPECT_EQ(layout.rows[1][0].toString(),
                      "CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" TEXT NOT "
                      "NULL, \"event_subject\" TEXT NOT NULL, \"event_body\" TEXT NOT NULL, \"event_mime_type\" "
                      "TEXT NOT NULL DEFAULT 'text/plain', \"event_unread\" INTEGER NOT NULL DEFAULT 1, "
                      "\"event_visible\" INTEGER NOT NULL DEFAULT 1, \"event_instant\" INTEGER)");
        }
    }
}

// A file of version 2 (encrypted, as the releases before left it) gets the instants of its events
// and their indexes at its next start: the page keeps its order, newest instant first.
TEST_F(HistoryManagerTest, AVersionTwoFileGetsTheInstantsOfItsEventsAndKeepsItsOrder)
{
    {
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        manager.Close();
    }
    const QByteArray key = InstallationKey();
    {
        storage::PersistentDatabase older;
        older.SetDatabaseFile(mFile);
        ASSERT_TRUE(older.Connect());
        ASSERT_TRUE(older.SetEncryptionKey(key));
        for (const char* sql :
             {"DROP TRIGGER events_event_instant_insert;", "DROP TRIGGER events_event_instant_update;",
              "DROP INDEX events_visible_instant_idx;", "DROP INDEX events_lower_id_idx;",
              "DROP INDEX attachments_id_nocase_idx;", "DROP INDEX attachments_event_id_nocase_idx;",
              "CREATE TABLE events_2 AS SELECT event_id, event_time, event_subject, event_body, event_mime_type, "
              "event_unread, event_visible FROM events;",
              "DROP TABLE events;",
              "CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" TEXT NOT NULL, "
              "\"event_subject\" TEXT NOT NULL, \"event_body\" TEXT NOT NULL, \"event_mime_type\" TEXT NOT NULL DEFAULT "
              "'text/plain', \"event_unread\" INTEGER NOT NULL DEFAULT 1, \"event_visible\" INTEGER NOT NULL DEFAULT 1);",
              "DROP TABLE events_2;",
              "INSERT INTO events VALUES ('6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1', '2019-04-01 18:00:00 +00:00', "
              "'gmt 18:00', '', 'text/plain', 1, 1);",
              "INSERT INTO events VALUES ('6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F2', '2019-04-01 14:05:09 -05:00', "
              "'ny 14:05', '', 'text/plain', 1, 1);",
              "INSERT INTO events VALUES ('6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F3', '2019-04-01 23:00:00 +05:30', "
              "'kolkata 23:00', '', 'text/plain', 1, 1);",
              "PRAGMA user_version = 2;"}) {
            older.SQLExecute(QString::fromUtf8(sql));
            ASSERT_FALSE(older.Error()) << sql << ": " << older.ErrorMessage().toStdString();
        }
    }
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    EXPECT_EQ(manager.Version(), 4);
    EXPECT_EQ(ListedSubjects(manager), (QStringList{QStringLiteral("ny 14:05"), QStringLiteral("gmt 18:00"),
                                                    QStringLiteral("kolkata 23:00")}));
    // A new event takes its place by its instant (18:30 UTC).
    manager.AddEvent(MakeEvent(QStringLiteral("newest"), QStringLiteral("2019-04-01 23:30:00 +05:00")));
    ASSERT_TRUE(test::WaitUntil([&] { return ListedSubjects(manager).value_or(QStringList()).size() == 4; }));
    EXPECT_EQ(ListedSubjects(manager)->at(1), QStringLiteral("newest"));
    manager.Close();
    const RawResult instants =
        RawQuery(mFile, key, QStringLiteral("SELECT COUNT(*) FROM events WHERE event_instant = "
                                            "CAST(strftime('%s', event_time) AS INTEGER);"));
    ASSERT_TRUE(instants.ok) << instants.error.toStdString();
    EXPECT_EQ(instants.rows.at(0).at(0).toLongLong(), 4);
}

namespace {

// Gives a history file of the current layout the attachments' table of version 3 (the contents
// third, looked up by their LOWER() ids) and the version; with `orphan`, an attachment of no event.
void BackToVersionThree(const QString& file, const QByteArray& key, bool orphan)
{
    storage::PersistentDatabase older;
    older.SetDatabaseFile(file);
    ASSERT_TRUE(older.Connect());
    ASSERT_TRUE(older.SetEncryptionKey(key));
    QStringList statements{
        QStringLiteral("CREATE TABLE \"attachments_3\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" TEXT "
                       "NOT NULL REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, "
                       "\"attachment_content\" TEXT NOT NULL, \"attachment_name\" TEXT NOT NULL, "
                       "\"attachment_mime_type\" TEXT NOT NULL, \"attachment_size\" INT64 NOT NULL);"),
        QStringLiteral("INSERT INTO attachments_3 SELECT attachment_id, event_id, attachment_content, attachment_name, "
                       "attachment_mime_type, attachment_size FROM attachments;")};
    if (orphan)
        statements << QStringLiteral("INSERT INTO attachments_3 VALUES ('6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1', "
                                     "'6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F2', '414243', 'orphan.csv', 'text/csv', 3);");
    statements << QStringLiteral("DROP TABLE attachments;") << QStringLiteral("ALTER TABLE attachments_3 RENAME TO attachments;")
               << QStringLiteral("CREATE INDEX \"attachments_event_id_idx\" ON \"attachments\"(\"event_id\");")
               << QStringLiteral("CREATE INDEX \"attachments_lower_id_idx\" ON \"attachments\"(LOWER(\"attachment_id\"));")
               << QStringLiteral("CREATE INDEX \"attachments_lower_event_id_idx\" ON \"attachments\"(LOWER(\"event_id\"));")
               << QStringLiteral("PRAGMA user_version = 3;");
    for (const QString& sql : statements) {
        older.SQLExecute(sql);
        ASSERT_FALSE(older.Error()) << sql.toStdString() << ": " << older.ErrorMessage().toStdString();
    }
    older.Close();
}

HistoryEventPtr ReportEvent(const QString& subject, const QByteArray& contents)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = subject;
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->Filename = QStringLiteral("Barn.csv");
    attachment->ContentType = QStringLiteral("text/csv");
    attachment->SetContents(contents);
    event->Attachments.push_back(attachment);
    return event;
}

}  // namespace

// A file of version 3 has its attachments moved into the table whose contents come last at its
// next start, with their contents; an attachment of no event (which nothing shows) stays behind.
TEST_F(HistoryManagerTest, AVersionThreeFileKeepsItsAttachmentsInTheirNewTable)
{
    const auto event = ReportEvent(QStringLiteral("Report Daily"), QStringLiteral("\"Zähler\",\"kWh\"\n\"1\",\"2\"").toUtf8());
    {
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        manager.AddEvent(event);
        manager.Close();
    }
    BackToVersionThree(mFile, InstallationKey(), true);
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    EXPECT_EQ(manager.Version(), 4);
    const auto read = manager.GetEvent(event->ID.StringValue().toLower(), false);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Attachments.size(), 1u);
    const auto whole = manager.GetAttachment(read->Attachments[0]->ID.StringValue().toLower());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->Contents(), event->Attachments[0]->Contents());
    EXPECT_EQ(whole->Filename, QStringLiteral("Barn.csv"));
    EXPECT_FALSE(manager.GetAttachment(QStringLiteral("6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1")));
    manager.Close();
    const RawResult names = RawQuery(mFile, InstallationKey(),
                                     QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name = 'attachments' ORDER "
                                                    "BY name;"));
    ASSERT_TRUE(names.ok) << names.error.toStdString();
    QStringList found;
    for (const auto& row : names.rows)
        found << row[0].toString();
    EXPECT_EQ(found, (QStringList{QStringLiteral("attachments"), QStringLiteral("attachments_event_id_idx"),
                                  QStringLiteral("attachments_event_id_nocase_idx"),
                                  QStringLiteral("attachments_id_nocase_idx"),
                                  QStringLiteral("sqlite_autoindex_attachments_1")}));
}

// A file of version 3 on a disk without room for the copy of its attachments stays at version 3
// and opens all the same: its attachments read, and new ones are written whole.
TEST_F(HistoryManagerTest, AVersionThreeFileOnADiskWithoutRoomForTheMoveStaysAsItIs)
{
    QByteArray big(2 << 20, 'x');
    const auto event = ReportEvent(QStringLiteral("Report Big"), big);
    {
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        manager.AddEvent(event);
        manager.Close();
    }
    BackToVersionThree(mFile, InstallationKey(), false);
    const QString small = mDir.filePath(QStringLiteral("Small"));
    test::SmallDisk disk(small, 12);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    ASSERT_TRUE(QFile::copy(mFile, small + QStringLiteral("/Events.sqlite")));
    mFile = small + QStringLiteral("/Events.sqlite");

    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    EXPECT_EQ(manager.Version(), 3);
    const auto newer = ReportEvent(QStringLiteral("Report Small"), QByteArrayLiteral("\"a\",\"b\""));
    manager.AddEvent(newer);
    manager.WaitForWrites();
    for (const auto& [added, contents] : {std::pair{event, big}, std::pair{newer, QByteArrayLiteral("\"a\",\"b\"")}}) {
        const auto read = manager.GetEvent(added->ID.StringValue(), false);
        ASSERT_TRUE(read) << added->Subject.toStdString();
        ASSERT_EQ(read->Attachments.size(), 1u);
        const auto whole = manager.GetAttachment(read->Attachments[0]->ID.StringValue());
        ASSERT_TRUE(whole);
        EXPECT_TRUE(whole->Contents() == contents) << added->Subject.toStdString();
    }
    manager.Close();
}

namespace {

// The contents a save of an attachment writes, as the file being written takes them.
class CollectedContents final : public core::FileSink {
public:
    bool Write(QByteArrayView piece) override
    {
        bytes += piece;
        largest = std::max(largest, piece.size());
        ++pieces;
        return accept;
    }
    bool StartAgain() override
    {
        bytes.clear();
        ++startedAgain;
        return true;
    }
    QByteArray bytes;
    qsizetype largest = 0;
    int pieces = 0;
    int startedAgain = 0;
    bool accept = true;
};


} // namespace

namespace {

// Takes all but `leave` bytes of the free room of the disk of `folder` with a file of the test's
// own ("taken"), or gives it back (`leave` below 0).
void LeaveFree(const QString& folder, qint64 leave)
{
    const QString path = folder + QStringLiteral("/taken");
    QFile::remove(path);
    if (leave < 0)
        return;
    QStorageInfo disk(folder);
    const qint64 take = disk.bytesAvailable() - leave;
    if (take <= 0)
        return;
    QFile taken(path);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, 't');
    for (qint64 written = 0; written < take; written += block.size())
        ASSERT_EQ(taken.write(block.constData(), std::min<qint64>(block.size(), take - written)),
                  std::min<qint64>(block.size(), take - written));
    taken.close();
}

qint64 FileSize(const QString& file)
{
    return QFileInfo(file).size();
}

// The names of the file's attachment tables.
QStringList AttachmentTables(const QString& file)
{
    const RawResult tables = RawQuery(
        file, InstallationKey(),
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'attachments%' ORDER BY name;"));
    QStringList names;
    for (const auto& row : tables.rows)
        names << row[0].toString();
    return names;
}

using Reports = std::vector<std::pair<HistoryEventPtr, QByteArray>>;

// Makes `file` a compacted history of version 3 holding `count` reports of `bytes` bytes (each a
// byte shorter than the one before); the reports with their contents.
Reports OlderHistoryOfReports(const QString& file, int count, qsizetype bytes)
{
    Reports reports;
    HistoryManager manager;
    bool ready = false;
    if (!manager.Connect(file, [&ready] { ready = true; }) || !test::WaitUntil([&] { return ready; })) {
        ADD_FAILURE() << "the store did not open";
        return reports;
    }
    for (int i = 0; i < count; ++i) {
        const QByteArray contents = test::EveryByteValue(bytes).right(bytes - i);
        reports.emplace_back(ReportEvent(QStringLiteral("Report %1").arg(i), contents), contents);
        manager.AddEvent(reports.back().first);
    }
    manager.Close();
    BackToVersionThree(file, InstallationKey(), false);
    EXPECT_TRUE(RawExecute(file, InstallationKey(), QStringLiteral("VACUUM;")));
    return reports;
}

// Every report reads whole from `manager`, and with `saved` also as a save reads it.
void EveryReportReads(HistoryManager& manager, const Reports& reports, bool saved = false)
{
    for (const auto& [event, contents] : reports) {
        const auto read = manager.GetEvent(event->ID.StringValue(), false);
        ASSERT_TRUE(read) << event->Subject.toStdString();
        ASSERT_EQ(read->Attachments.size(), 1u);
        const QString id = read->Attachments[0]->ID.StringValue();
        const auto whole = manager.GetAttachment(id);
        ASSERT_TRUE(whole);
        EXPECT_TRUE(whole->Contents() == contents) << event->Subject.toStdString();
        if (!saved)
            continue;
        CollectedContents save;
        QString failure;
        ASSERT_TRUE(manager.ReadAttachmentContents(id, core::WorkStop::Never(), save, &failure))
            << failure.toStdString();
        EXPECT_TRUE(save.bytes == contents) << event->Subject.toStdString();
    }
}

}  // namespace

// A history of version 3 whose attachments take more than the disk has free beside them moves
// them a few at a time: with no room for a step it stays as it is, with nothing taken; with the
// room of a step, though not of a copy of them all, it is moved, and its free pages wait on that
// disk; at a start with the room for it they go back, and the file is no larger than before.
TEST_F(HistoryManagerTest, AVersionThreeHistoryMovesInTheRoomOfAStepAndGivesItsFreePagesBack)
{
    const Reports reports = OlderHistoryOfReports(mFile, 6, 2 << 20);
    const QString small = mDir.filePath(QStringLiteral("Small"));
    test::SmallDisk disk(small, 110);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    ASSERT_TRUE(QFile::copy(mFile, small + QStringLiteral("/Events.sqlite")));
    mFile = small + QStringLiteral("/Events.sqlite");
    const qint64 before = FileSize(mFile);
    ASSERT_GT(before, 24'000'000);

    struct Stage {
        const char* name;
        qint64 leave;  // bytes left free beside the file; below 0: all
        qint64 version;
    };
    for (const Stage& stage : {Stage{"no room for a step", 20'000'000, 3}, Stage{"the room of a step", 32'000'000, 4},
                               Stage{"room to give the free pages back", -1, 4}}) {
        SCOPED_TRACE(stage.name);
        LeaveFree(small, stage.leave);
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        EXPECT_EQ(manager.Version(), stage.version);
        EveryReportReads(manager, reports);
        manager.Close();
        LeaveFree(small, -1);
        EXPECT_EQ(AttachmentTables(mFile), QStringList{QStringLiteral("attachments")});
        EXPECT_FALSE(QFileInfo::exists(mFile + QStringLiteral("-wal")));
        if (stage.version == 3)
            EXPECT_EQ(FileSize(mFile), before) << "nothing taken";
        else if (stage.leave >= 0)
            EXPECT_LE(FileSize(mFile), before + 6'000'000) << "about a step more, its pages free";
        else
            EXPECT_LE(FileSize(mFile), before) << "no larger than before";
    }
}

// A step of the move that fails (the disk filled up by another program meanwhile) gives its log
// back at once: the store opens with what was moved in a table of its own, every attachment reads
// from either table, and the next start with room goes on with the move.
TEST_F(HistoryManagerTest, AFailedStepOfTheMoveGivesItsLogBackAndTheNextStartGoesOn)
{
    Reports reports = OlderHistoryOfReports(mFile, 4, 3 << 20);
    const QString small = mDir.filePath(QStringLiteral("Small"));
    test::SmallDisk disk(small, 100);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    ASSERT_TRUE(QFile::copy(mFile, small + QStringLiteral("/Events.sqlite")));
    mFile = small + QStringLiteral("/Events.sqlite");
    {
        // The third step meets a full disk once its copy is in the log.
        std::atomic<int> steps{0};
        std::atomic<bool> filled{false};
        test::StatementSteps fill(
            mFile, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
                if (statement.startsWith("DELETE FROM \"attachments\"") && ++steps == 3 && !filled.exchange(true))
                    disk.Fill();
            });
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        EXPECT_TRUE(filled);
        EXPECT_EQ(manager.Version(), 3);
        EXPECT_LT(FileSize(mFile + QStringLiteral("-wal")), 1'000'000) << "the failed step's log is given back";
        disk.Empty();
        EveryReportReads(manager, reports, true);
        const auto newer = ReportEvent(QStringLiteral("Report meanwhile"), QByteArrayLiteral("\"a\",\"b\""));
        reports.emplace_back(newer, QByteArrayLiteral("\"a\",\"b\""));
        manager.AddEvent(newer);
        manager.WaitForWrites();
        EveryReportReads(manager, reports, true);
        manager.Close();
    }
    EXPECT_EQ(AttachmentTables(mFile), (QStringList{QStringLiteral("attachments"), QStringLiteral("attachments_moved")}));
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    EXPECT_EQ(manager.Version(), 4);
    EveryReportReads(manager, reports, true);
    manager.Close();
    EXPECT_EQ(AttachmentTables(mFile), QStringList{QStringLiteral("attachments")});
}

// The quit during the move ends it at once: what was moved stays moved, an event added meanwhile
// is kept (in the waiting file), and the next start goes on with the move and adds the event.
TEST_F(HistoryManagerTest, TheQuitStopsTheMoveAndTheNextStartGoesOnWithIt)
{
    const Reports reports = OlderHistoryOfReports(mFile, 4, 3 << 20);
    {
        // Held as the second step begins its copy, until the quit has begun (its first act is
        // the stop, which the copy asks for before each piece).
        std::atomic<int> steps{0};
        std::atomic<bool> held{false};
        std::atomic<bool> quitting{false};
        test::StatementSteps hold(
            mFile, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
                if (!statement.startsWith("INSERT INTO \"attachments_moved\"") || ++steps != 2)
                    return;
                held = true;
                test::WaitUntil([&] { return quitting.load(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
        HistoryManager manager;
        bool ready = false;
        ASSERT_TRUE(manager.Connect(mFile, [&ready] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
        manager.AddTextEvent(QStringLiteral("during the move"), {});
        quitting = true;
        manager.Close();
        EXPECT_FALSE(ready);
    }
    EXPECT_EQ(AttachmentTables(mFile), (QStringList{QStringLiteral("attachments"), QStringLiteral("attachments_moved")}));
    const RawResult moved = RawQuery(mFile, InstallationKey(), QStringLiteral("SELECT COUNT(*) FROM attachments_moved;"));
    ASSERT_TRUE(moved.ok) << moved.error.toStdString();
    EXPECT_EQ(moved.rows.at(0).at(0).toInt(), 1) << "the first step stays, the second was stopped";
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    EXPECT_EQ(manager.Version(), 4);
    EveryReportReads(manager, reports);
    EXPECT_TRUE(ListedSubjects(manager).value_or(QStringList()).contains(QStringLiteral("during the move")));
    manager.Close();
}

// A history of version 3 damaged past the pages the start reads (a page amid an attachment's
// contents overwritten) is not taken for one without room for the move: the damage the move meets
// is handled as at the start.
TEST_F(HistoryManagerTest, DamageTheMoveMeetsIsHandledAsAtTheStart)
{
    OlderHistoryOfReports(mFile, 2, 1 << 20);
    {
        QFile file(mFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const RawResult pageSize = RawQuery(mFile, InstallationKey(), QStringLiteral("PRAGMA page_size;"));
        ASSERT_TRUE(pageSize.ok);
        const qint64 page = pageSize.rows.at(0).at(0).toLongLong();
        ASSERT_TRUE(file.seek(file.size() / 2 / page * page));
        file.write(QByteArray(page, char(0x55)));
    }
    QStringList told;
    HistoryManager manager;
    ToldInto(manager, told);
    ASSERT_TRUE(ConnectAndWait(manager));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], QStringLiteral("The event history was damaged"));
    EXPECT_TRUE(QFileInfo::exists(mFile + QStringLiteral(".damaged")));
    EXPECT_EQ(manager.Version(), 4);
    manager.Close();
}

// An attachment's contents, read from the file a piece at a time for a save, are the bytes
// GetAttachment decodes from the whole value: a report's document written in place, the text an
// older file keeps, and values that are not the program's digits (an odd number of them, other
// characters among them, one such at a piece's edge, a number, nothing), as the whole decoding
// takes them; no piece is more than half of what the engine reads at a time.
TEST_F(HistoryManagerTest, AnAttachmentsContentsAreReadForASaveAPieceAtATime)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    const QByteArray document = test::EveryByteValue(5 * 1024 * 1024 / 2 + 1);
    const auto event = ReportEvent(QStringLiteral("Report Daily"), document);
    manager.AddEvent(event);
    manager.WaitForWrites();
    const QString id = event->Attachments[0]->ID.StringValue();
    const QString row = QStringLiteral(" WHERE \"attachment_id\" = '%1' COLLATE NOCASE;").arg(id);
    const QString set = QStringLiteral("UPDATE \"attachments\" SET \"attachment_content\" = ");
    const struct {
        const char* label;
        QString value; // SQL of the stored value; empty: as written
        int startedAgain = 0;
    } cases[] = {
        {"written in place", {}},
        {"a text, as an older file keeps it", QStringLiteral("CAST(\"attachment_content\" AS TEXT)")},
        {"upper-case digits, as another program may write them", QStringLiteral("upper(CAST(\"attachment_content\" AS TEXT))")},
        {"another character at the edge of a piece",
         QStringLiteral("substr(CAST(\"attachment_content\" AS TEXT), 1, 1048575) || ' ' || "
                        "substr(CAST(\"attachment_content\" AS TEXT), 1048576)"),
         1},
        {"an odd number of digits", QStringLiteral("'abc'")},
        {"other characters among the digits", QStringLiteral("'0g1 2 3'"), 1},
        {"two others among them", QStringLiteral("'0x12 '")},
        {"one digit", QStringLiteral("'a'")},
        {"no digits", QStringLiteral("'zz!'"), 1},
        {"nothing", QStringLiteral("''")},
        {"a blob of digits and others", QStringLiteral("CAST('12 3' AS BLOB)"), 1},
        {"a number", QStringLiteral("1234")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.value.isEmpty()) {
            ASSERT_TRUE(RawExecute(mFile, InstallationKey(), set + c.value + row));
        }
        const auto whole = manager.GetAttachment(id);
        ASSERT_TRUE(whole);
        CollectedContents saved;
        QString failure;
        ASSERT_TRUE(manager.ReadAttachmentContents(id.toLower(), core::WorkStop::Never(), saved, &failure))
            << failure.toStdString();
        EXPECT_TRUE(saved.bytes == whole->Contents()) << saved.bytes.left(40).toHex().toStdString() << " / "
                                                      << whole->Contents().left(40).toHex().toStdString();
        EXPECT_LE(saved.largest, storage::PersistentDatabase::kBlobPieceBytes / 2 + 1);
        EXPECT_EQ(saved.startedAgain, c.startedAgain);
        if (c.value.isEmpty() || QByteArray(c.label).startsWith("upper-case")) {
            EXPECT_TRUE(saved.bytes == document) << "the document itself";
        }
        if (c.value.isEmpty()) {
            EXPECT_GT(saved.pieces, 4);
        }
    }

    // No such attachment, a stop, a sink that refuses: nothing more is read, and none is a success.
    ASSERT_TRUE(RawExecute(mFile, InstallationKey(),
                           set + QStringLiteral("CAST(x'") + QString::fromLatin1(document.toHex()) +
                               QStringLiteral("' AS TEXT)") + row));
    CollectedContents none;
    QString failure;
    EXPECT_FALSE(manager.ReadAttachmentContents(QStringLiteral("0B0B0B0B-0B0B-4B0B-8B0B-0B0B0B0B0B0B"),
                                                core::WorkStop::Never(), none, &failure));
    EXPECT_EQ(failure, QStringLiteral("The attachment is no longer in the event history."));
    EXPECT_EQ(none.pieces, 0);
    int asked = 0;
    const test::TestStop stopAtTheSecond([&asked] { return ++asked > 1; });
    CollectedContents stopped;
    EXPECT_FALSE(manager.ReadAttachmentContents(id, stopAtTheSecond, stopped, &failure));
    EXPECT_EQ(failure, QStringLiteral("The save was stopped."));
    EXPECT_EQ(stopped.pieces, 1);
    CollectedContents refusing;
    refusing.accept = false;
    failure.clear();
    EXPECT_FALSE(manager.ReadAttachmentContents(id, core::WorkStop::Never(), refusing, &failure));
    EXPECT_EQ(refusing.pieces, 1);
    EXPECT_TRUE(failure.isEmpty()) << "the sink's own reason stands";
    manager.Close();
    EXPECT_FALSE(manager.ReadAttachmentContents(id, core::WorkStop::Never(), none, &failure));
    EXPECT_EQ(none.pieces, 0);
}

TEST_F(HistoryManagerTest, WritesFromSeveralThreadsBeforeReadinessAllLandOnce)
{
    HistoryManager manager;
    HistoryRecorder recorder;
    // Two removals asked for before readiness run first; their events have no rows yet.
    auto removedFirst = MakeEvent(QStringLiteral("removed 1"));
    auto removedSecond = MakeEvent(QStringLiteral("removed 2"));
    manager.RemoveEvent(removedFirst);
    manager.RemoveEvent(removedSecond);

    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    std::vector<std::thread> writers;
    std::atomic<int> started{0};
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&manager, &started, t] {
            ++started;
            for (int i = 0; i < kEach; ++i)
                manager.AddTextEvent(QStringLiteral("t%1-%2").arg(t).arg(i), {});
        });
    }
    while (started < kThreads)
        std::this_thread::yield();
    bool ready = false;
    ASSERT_TRUE(manager.Connect(mFile, [&] {
        ready = true;
        EXPECT_TRUE(manager.Ready());
    }));
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.names.size() == kThreads * kEach + 2; }));

    const auto listed = manager.GetRecentEvents(0, 1000);
    ASSERT_TRUE(listed);
    std::set<QString> subjects;
    for (const auto& event : *listed)
        subjects.insert(event->Subject);
    EXPECT_EQ(listed->size(), size_t(kThreads * kEach));
    EXPECT_EQ(subjects.size(), size_t(kThreads * kEach)) << "each write lands exactly once";
    EXPECT_EQ(recorder.names.count(core::NotificationNames::HistoryEvent_Added), kThreads * kEach);
    EXPECT_EQ(recorder.names.count(core::NotificationNames::HistoryEvent_Removed), 2) << "queued removals run, then announce";
}

TEST_F(HistoryManagerTest, QueuedRemovalRunsBeforeTheQueuedAdditionOfTheSameEvent)
{
    HistoryManager manager;
    HistoryRecorder recorder;
    auto event = MakeEvent(QStringLiteral("added then removed"));
    manager.AddEvent(event);
    manager.RemoveEvent(event);
    event->Subject = QStringLiteral("as it was when written");
    ASSERT_TRUE(ConnectAndWait(manager));
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.names.size() == 2; }));
    // The removal found no row; the addition followed with the values of that moment.
    const auto listed = manager.GetRecentEvents(0, 10);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front()->Subject, QStringLiteral("as it was when written"));
    EXPECT_EQ(recorder.names, (QStringList{core::NotificationNames::HistoryEvent_Removed, core::NotificationNames::HistoryEvent_Added}));
}

TEST_F(HistoryManagerTest, LogLinesAreStoredUnreadAndInvisibleAndAnnouncedToNobody)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    HistoryRecorder recorder;
    manager.AddLog(QStringLiteral("Lumo Started"));
    manager.AddHTMLEvent(QStringLiteral("Trigger email"), QStringLiteral("<b>hi</b>"));
    // Announced in the order written: had the log line been announced, it would have come first.
    ASSERT_TRUE(test::WaitUntil([&] { return !recorder.names.isEmpty(); }));
    EXPECT_EQ(recorder.names, QStringList{core::NotificationNames::HistoryEvent_Added});
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0]->ContentType, QStringLiteral("text/html"));

    const auto listed = manager.GetRecentEvents(0, 10);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front()->Subject, QStringLiteral("Trigger email"));
    EXPECT_EQ(manager.UnreadCount(), 2) << "the unread log line counts";

    const RawResult rows = RawQuery(mFile, InstallationKey(),
                                    QStringLiteral("SELECT event_visible, event_unread, event_body FROM events WHERE "
                                                   "event_subject = 'Lumo Started';"));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][0].toInt(), 0);
    EXPECT_EQ(rows.rows[0][1].toInt(), 1);
    EXPECT_EQ(rows.rows[0][2].toString(), QString());
}

TEST_F(HistoryManagerTest, EventTimesKeepTheirOffsetInEveryZone)
{
    struct Case {
        const char* zone;
        QDateTime utc;
        const char* stored;
    };
    const Case cases[] = {
        {"UTC", QDateTime(QDate(2019, 4, 1), QTime(19, 5, 9), Qt::UTC), "2019-04-01 19:05:09 +00:00"},
        {"America/New_York", QDateTime(QDate(2019, 1, 15), QTime(19, 5, 9), Qt::UTC), "2019-01-15 14:05:09 -05:00"},
        {"America/New_York", QDateTime(QDate(2019, 7, 15), QTime(18, 5, 9), Qt::UTC), "2019-07-15 14:05:09 -04:00"},
        {"Asia/Kolkata", QDateTime(QDate(2019, 4, 1), QTime(8, 35, 9), Qt::UTC), "2019-04-01 14:05:09 +05:30"},
    };
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    for (const Case& c : cases) {
        test::ScopedTimeZone zone(c.zone);
        core::ManualClock clock(c.utc);
        auto event = std::make_shared<HistoryEvent>(clock);
        event->Subject = QString::fromLatin1(c.zone);
        manager.AddEvent(event);
        manager.WaitForWrites();
        const RawResult rows = RawQuery(mFile, InstallationKey(),
                                        QStringLiteral("SELECT event_time FROM events WHERE event_id = '%1';")
                                            .arg(event->ID.StringValue()));
        ASSERT_EQ(rows.rows.size(), 1u) << c.zone;
        EXPECT_EQ(rows.rows[0][0].toString(), QString::fromLatin1(c.stored)) << c.zone;
        const auto back = manager.GetEvent(event->ID.StringValue(), false);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Time, event->Time) << c.zone << ": the same instant comes back";
        EXPECT_EQ(back->LocalTime().ToDateTime().toUTC(), c.utc) << c.zone;
    }
}

TEST_F(HistoryManagerTest, ListsNewestInstantFirstWhateverTheRecordedZone)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    manager.AddEvent(MakeEvent(QStringLiteral("gmt 18:00"), QStringLiteral("2019-04-01 18:00:00 +00:00")));
    manager.AddEvent(MakeEvent(QStringLiteral("ny 14:05"), QStringLiteral("2019-04-01 14:05:09 -05:00")));
    manager.AddEvent(MakeEvent(QStringLiteral("kolkata 23:00"), QStringLiteral("2019-04-01 23:00:00 +05:30")));
    auto hidden = MakeEvent(QStringLiteral("hidden"), QStringLiteral("2019-04-02 00:00:00 +00:00"));
    manager.AddEvent(hidden);
    manager.RemoveEvent(hidden);
    manager.WaitForWrites();

    const auto page = manager.GetRecentEvents(0, 10);
    QStringList order;
    for (const auto& event : *page)
        order << event->Subject;
    EXPECT_EQ(order, (QStringList{QStringLiteral("ny 14:05"), QStringLiteral("gmt 18:00"),
                                  QStringLiteral("kolkata 23:00")}));
    EXPECT_EQ(manager.GetRecentEvents(1, 1)->front()->Subject, QStringLiteral("gmt 18:00"));
    EXPECT_TRUE(manager.GetRecentEvents(3, 10)->empty());
    // A page holds the list fields only.
    EXPECT_TRUE(page->front()->Body.isEmpty());
}

TEST_F(HistoryManagerTest, EventsAndAttachmentsReadBackByIdInEitherCase)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    auto event = MakeEvent(QStringLiteral("Report Daily"));
    event->Body = QStringLiteral("Values");
    const char* names[] = {"a.csv", "b.txt", "c.csv"};
    for (const char* name : names) {
        auto attachment = std::make_shared<HistoryAttachment>();
        attachment->Filename = QString::fromLatin1(name);
        attachment->ContentType = QStringLiteral("text/csv");
        attachment->SetContents(QStringLiteral("Zähler,kWh\n1,2\n"));
        event->Attachments.push_back(attachment);
    }
    auto empty = std::make_shared<HistoryAttachment>();
    empty->Filename = QStringLiteral("empty.csv");
    empty->SetContents(QByteArray());
    event->Attachments.push_back(empty);
    manager.AddEvent(event);
    manager.WaitForWrites();
    EXPECT_EQ(event->Attachments[0]->Length, 16) << "bytes, not characters";

    const auto read = manager.GetEvent(event->ID.StringValue().toLower(), true);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->Unread);
    EXPECT_EQ(read->Body, QStringLiteral("Values"));
    ASSERT_EQ(read->Attachments.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->Attachments[i]->Filename, QString::fromLatin1(names[i]));
        EXPECT_EQ(read->Attachments[i]->Length, 16);
        EXPECT_TRUE(read->Attachments[i]->Contents().isEmpty()) << "listed without contents";
    }
    EXPECT_EQ(manager.UnreadCount(), 0);

    const auto whole = manager.GetAttachment(event->Attachments[0]->ID.StringValue().toLower());
    ASSERT_TRUE(whole);
    EXPECT_EQ(QString::fromUtf8(whole->Contents()), QStringLiteral("Zähler,kWh\n1,2\n"));
    EXPECT_EQ(whole->Length, 16);
    const auto none = manager.GetAttachment(empty->ID.StringValue());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Length, 0);
    EXPECT_FALSE(manager.GetAttachment(QStringLiteral("0B0B0B0B-0B0B-4B0B-8B0B-0B0B0B0B0B0B")));
    EXPECT_FALSE(manager.GetEvent(QStringLiteral("0B0B0B0B-0B0B-4B0B-8B0B-0B0B0B0B0B0B"), true));

    // Hidden, it is no longer listed but still read by id.
    HistoryRecorder recorder;
    manager.RemoveEvent(event);
    manager.RemoveEvent(event);
    EXPECT_TRUE(test::WaitUntil([&] { return recorder.names.count(core::NotificationNames::HistoryEvent_Removed) == 2; }));
    EXPECT_TRUE(manager.GetRecentEvents(0, 10)->empty());
    EXPECT_TRUE(manager.GetEvent(event->ID.StringValue(), false));
    auto invisible = MakeEvent(QStringLiteral("log"));
    invisible->Visible = false;
    manager.RemoveEvent(invisible);
    // Announced in the order written: a removal of it would have come before the next addition.
    manager.AddTextEvent(QStringLiteral("next"), {});
    ASSERT_TRUE(test::WaitUntil(
        [&] { return !recorder.events.empty() && recorder.events.back()->Subject == QStringLiteral("next"); }));
    EXPECT_EQ(recorder.names.count(core::NotificationNames::HistoryEvent_Removed), 2)
        << "an invisible event is not removed again";
}

// Bytes that fail to be read once `good` of them have come.
class FailingBody final : public core::BodySource {
public:
    FailingBody(qint64 size, qint64 good) : mSize(size), mGood(good) {}
    std::unique_ptr<core::BodyReading> Open(QString*) const override
    {
        class Reading final : public core::BodyReading {
        public:
            Reading(qint64 size, qint64 good) : mSize(size), mGood(good) {}
            qint64 Size() const override { return mSize; }
            qint64 Read(char* into, qint64 room) override
            {
                const qint64 given = std::min(room, mGood - mAt);
                if (given <= 0)
                    return -1;
                std::fill_n(into, given, 'a');
                mAt += given;
                return given;
            }

        private:
            const qint64 mSize;
            const qint64 mGood;
            qint64 mAt = 0;
        };
        return std::make_unique<Reading>(mSize, mGood);
    }

private:
    const qint64 mSize;
    const qint64 mGood;
};

// A report's document, spooled on the disk, is recorded whole a piece at a time, across the pieces
// of the write (an odd size over several of them); contents that cannot be read to their end leave
// no event, and the history goes on with the next.
TEST_F(HistoryManagerTest, ContentsReadFromWhereTheyAreKeptAreRecordedWholeOrNotAtAll)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    QString failure;
    auto spool = core::SpooledBody::Create(mDir.path(), &failure);
    ASSERT_TRUE(spool) << failure.toStdString();
    const QByteArray document = test::EveryByteValue(3 * (1 << 19) + 5);
    ASSERT_TRUE(spool->Write(document));
    auto spooled = MakeEvent(QStringLiteral("Report Spooled"));
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->Filename = QStringLiteral("a.csv");
    attachment->SetContents(spool->Finish(), document.size());
    spooled->Attachments.push_back(attachment);
    EXPECT_EQ(attachment->Length, document.size());

    auto cut = MakeEvent(QStringLiteral("Report Cut"));
    auto unread = std::make_shared<HistoryAttachment>();
    unread->Filename = QStringLiteral("b.csv");
    unread->SetContents(std::make_shared<FailingBody>(3 << 20, (1 << 20) + 10), 3 << 20);
    cut->Attachments.push_back(unread);
    auto after = MakeEvent(QStringLiteral("Report After"));

    for (const auto& event : {spooled, cut, after})
        manager.AddEvent(event);
    manager.WaitForWrites();

    const auto whole = manager.GetAttachment(attachment->ID.StringValue());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->Length, document.size());
    EXPECT_TRUE(whole->Contents() == document) << whole->Contents().size() << " bytes of " << document.size();
    EXPECT_FALSE(manager.GetEvent(cut->ID.StringValue(), false)) << "no event of contents cut short";
    EXPECT_FALSE(manager.GetAttachment(unread->ID.StringValue(), false));
    EXPECT_TRUE(manager.GetEvent(after->ID.StringValue(), false));
}

TEST_F(HistoryManagerTest, PurgeDeletesOldEventsWithTheirAttachments)
{
    test::ScopedTimeZone zone("America/New_York");
    core::ManualClock clock(QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC));
    HistoryManager manager(clock);
    ASSERT_TRUE(ConnectAndWait(manager));
    auto recent = MakeEvent(QStringLiteral("29 days"));
    recent->Time = core::Date(clock.Now().addDays(-29).toMSecsSinceEpoch(), 5.5);
    auto old = MakeEvent(QStringLiteral("31 days"));
    old->Time = core::Date(clock.Now().addDays(-31).toMSecsSinceEpoch(), -4);
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->SetContents(QByteArrayLiteral("x"));
    old->Attachments.push_back(attachment);
    manager.AddEvent(recent);
    manager.AddEvent(old);

    manager.PurgeEvents({.days = 30});
    manager.WaitForWrites();
    const auto listed = manager.GetRecentEvents(0, 10);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front()->Subject, QStringLiteral("29 days"));
    EXPECT_FALSE(manager.GetAttachment(attachment->ID.StringValue()));
    const RawResult rows = RawQuery(mFile, InstallationKey(), QStringLiteral("SELECT COUNT(*) FROM attachments;"));
    EXPECT_EQ(rows.rows.at(0).at(0).toInt(), 0);
}

// A write the engine refuses (a duplicate id, a rule of the file that refuses the row or the mark,
// or one that ends the whole transaction as a full disk does) is logged with the engine's reason,
// and only with it, and never announced; the writer goes on with the next write, and the reads
// answer what the file holds.
TEST_F(HistoryManagerTest, ARefusedWriteIsLoggedWithTheEnginesReasonAndNotAnnounced)
{
    struct Case {
        const char* name;
        const char* rule;  // a trigger put into the file first, or none
        const char* reason;
    };
    const Case cases[] = {
        {"duplicate id", nullptr, "UNIQUE constraint failed: events.event_id"},
        {"refused row",
         "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.event_subject = 'refused' BEGIN "
         "SELECT RAISE(ABORT, 'the row is refused'); END;",
         "the row is refused"},
        {"refused mark",
         "CREATE TRIGGER refuse BEFORE UPDATE OF event_unread ON events BEGIN "
         "SELECT RAISE(ABORT, 'the mark is refused'); END;",
         "the mark is refused"},
        {"transaction ended by the engine",
         "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.event_subject = 'refused' BEGIN "
         "SELECT RAISE(ROLLBACK, 'the transaction is over'); END;",
         "the transaction is over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seed = FileWithOneEvent(QStringLiteral("first"));
        ASSERT_TRUE(seed);
        if (c.rule) {
            ASSERT_TRUE(RawExecute(mFile, InstallationKey(), QString::fromLatin1(c.rule)));
        }

        QStringList errors;
        std::mutex errorsMutex;
        core::Logog::GroupTracer::SetSink([&](qint64 level, const QString&, const QString&, const QString& scope,
                                              const QString& message) {
            std::lock_guard lock(errorsMutex);
            if (level <= core::Logog::Error)
                errors << scope + QStringLiteral(": ") + message;
        });
        // The system log, as the program writes it, whichever thread writes.
        static std::mutex systemLogMutex;
        static QStringList systemLog;
        {
            std::lock_guard lock(systemLogMutex);
            systemLog.clear();
        }
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& line) {
                std::lock_guard lock(systemLogMutex);
                if (type == QtCriticalMsg)
                    systemLog << line;
            });
        struct Restore {
            QtMessageHandler previous;
            ~Restore()
            {
                core::Logog::GroupTracer::SetSink(nullptr);
                qInstallMessageHandler(previous);
            }
        } restore{previous};

        HistoryManager manager;
        QStringList told;
        ToldInto(manager, told);
        ASSERT_TRUE(ConnectAndWait(manager));
        HistoryRecorder recorder;
        auto refused = MakeEvent(QStringLiteral("refused"));
        if (QByteArray(c.name) == "duplicate id")
            refused->ID = seed->ID;
        if (QByteArray(c.name) == "refused mark") {
            const auto read = manager.GetEvent(seed->ID.StringValue(), true);
            ASSERT_TRUE(read);
            EXPECT_FALSE(read->Unread) << "asked for, so told as read meanwhile";
        } else {
            manager.AddEvent(refused);
        }
        manager.AddTextEvent(QStringLiteral("after"), {});
        ASSERT_TRUE(test::WaitUntil([&] { return !recorder.names.isEmpty(); }));
        ASSERT_EQ(recorder.events.size(), 1u) << "only the write that committed is announced";
        EXPECT_EQ(recorder.events[0]->Subject, QStringLiteral("after"));
        {
            std::lock_guard lock(errorsMutex);
            ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(errors[0].startsWith(QStringLiteral("HistoryManager.RunWrite: "))) << errors[0].toStdString();
            EXPECT_TRUE(errors[0].contains(QString::fromLatin1(c.reason))) << errors[0].toStdString();
        }
        {
            std::lock_guard lock(systemLogMutex);
            const QString all = systemLog.join(QLatin1Char('\n'));
            EXPECT_TRUE(all.contains(QString::fromLatin1(c.reason))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("cannot rollback"))) << all.toStdString();
            for (const QString& line : systemLog)
                EXPECT_TRUE(line.contains(QString::fromLatin1(c.reason))) << "only the real failure: " << line.toStdString();
        }
        // A refused addition is told, once, with the engine's reason; a mark is no one's loss.
        if (QByteArray(c.name) == "refused mark") {
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(told[0], QStringLiteral("An event could not be kept in the event history"));
            EXPECT_TRUE(told[1].contains(QString::fromLatin1(c.reason))) << told[1].toStdString();
        }
        EXPECT_EQ(ListedSubjects(manager), (QStringList{QStringLiteral("after"), QStringLiteral("first")}));
        EXPECT_EQ(manager.UnreadCount(), 2) << "the refused mark is not counted as done";
        manager.Close();
    }
}

// Each write the window asks for (the start's log line, the line of a relay mail that did not go,
// the History page's mark as read and its removal) runs beside the window: held in its statement,
// the window's thread goes on, and its reads answer at once with what has committed (an event
// whose mark is under way reading as read). Released, the write commits and is announced.
TEST_F(HistoryManagerTest, TheWindowsWritesRunBesideItAndItsReadsAnswerAtOnce)
{
    struct Case {
        const char* name;
        const char* statement;  // the beginning of the write's statement
        std::function<void(HistoryManager&, const HistoryEventPtr& seed)> write;
        bool seedReadDuring;
        QStringList listedAfter;
        qint64 unreadAfter;
        QStringList announced;
    };
    const QString added = core::NotificationNames::HistoryEvent_Added;
    const QString removed = core::NotificationNames::HistoryEvent_Removed;
    const Case cases[] = {
        {"log line", "INSERT INTO \"events\"",
         [](HistoryManager& manager, const HistoryEventPtr&) { manager.AddLog(QStringLiteral("Lumo Started")); },
         false, {QStringLiteral("seed")}, 2, {}},
        {"mail not sent", "INSERT INTO \"events\"",
         [](HistoryManager& manager, const HistoryEventPtr&) {
             manager.AddTextEvent(QStringLiteral("Mail not sent"), QStringLiteral("The relay refused it"));
         },
         false, {QStringLiteral("Mail not sent"), QStringLiteral("seed")}, 2, {added}},
        {"mark as read", "UPDATE \"events\" SET \"event_unread\"",
         [](HistoryManager& manager, const HistoryEventPtr& seed) {
             const auto shown = manager.GetEvent(seed->ID.StringValue(), true);
             ASSERT_TRUE(shown);
             EXPECT_FALSE(shown->Unread);
         },
         true, {QStringLiteral("seed")}, 0, {}},
        {"removal", "UPDATE \"events\" SET \"event_visible\"",
         [](HistoryManager& manager, const HistoryEventPtr& seed) { manager.RemoveEvent(seed); }, false, {}, 1,
         {removed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seed = FileWithOneEvent(QStringLiteral("seed"));
        ASSERT_TRUE(seed);
        test::HeldStatement held(mFile, c.statement);
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        HistoryRecorder recorder;

        c.write(manager, seed);
        ASSERT_TRUE(test::WaitUntil([&] { return held.Holding(); }));
        EXPECT_FALSE(held.OnWindowThread());
        EXPECT_TRUE(test::WaitUntil([&] { return held.TurnsWhileHeld() > 0; }));
        // Read while the write is held: the committed state, at once.
        EXPECT_EQ(ListedSubjects(manager), QStringList{QStringLiteral("seed")});
        const auto shown = manager.GetEvent(seed->ID.StringValue(), false);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->Unread, !c.seedReadDuring);
        EXPECT_EQ(manager.GetRecentEvents(0, 10)->front()->Unread, !c.seedReadDuring);
        EXPECT_EQ(manager.UnreadCount(), c.seedReadDuring ? 0 : 1);
        EXPECT_TRUE(held.Holding()) << "the reads did not wait for the write";
        EXPECT_TRUE(recorder.names.isEmpty()) << "nothing is announced before it has committed";

        held.Release();
        if (!c.announced.isEmpty()) {
            ASSERT_TRUE(test::WaitUntil([&] { return recorder.names.size() == c.announced.size(); }));
        }
        manager.WaitForWrites();
        EXPECT_EQ(ListedSubjects(manager), c.listedAfter);
        EXPECT_EQ(manager.UnreadCount(), c.unreadAfter);
        EXPECT_EQ(recorder.names, c.announced);
        manager.Close();
    }
}

// The store writes and announces its own copy of an event, taken when it was asked: what the
// caller changes afterwards (while the write waits) is neither stored nor announced.
TEST_F(HistoryManagerTest, AnEventIsWrittenAsItWasWhenItWasAdded)
{
    test::HeldStatement held(mFile, "INSERT INTO \"events\"");
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    HistoryRecorder recorder;
    auto event = MakeEvent(QStringLiteral("Report Daily"));
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->Filename = QStringLiteral("Daily.csv");
    attachment->SetContents(QByteArrayLiteral("1,2\n"));
    event->Attachments.push_back(attachment);
    manager.AddEvent(event);
    ASSERT_TRUE(test::WaitUntil([&] { return held.Holding(); }));
    event->Subject = QStringLiteral("changed");
    attachment->Filename = QStringLiteral("changed.csv");
    attachment->SetContents(QByteArrayLiteral("changed"));
    held.Release();

    ASSERT_TRUE(test::WaitUntil([&] { return recorder.events.size() == 1; }));
    EXPECT_EQ(recorder.events[0]->Subject, QStringLiteral("Report Daily"));
    EXPECT_NE(recorder.events[0], event) << "the store's own copy";
    EXPECT_EQ(ListedSubjects(manager), QStringList{QStringLiteral("Report Daily")});
    const auto stored = manager.GetAttachment(attachment->ID.StringValue());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Filename, QStringLiteral("Daily.csv"));
    EXPECT_EQ(stored->Contents(), QByteArrayLiteral("1,2\n"));
}

TEST_F(HistoryManagerTest, AFileThatCannotBeCreatedLeavesTheStoreQueuing)
{
    HistoryManager manager;
    EXPECT_FALSE(manager.Connect(mDir.filePath(QStringLiteral("missing/folder/Events.sqlite"))));
    manager.AddLog(QStringLiteral("Lumo Started"));
    EXPECT_FALSE(manager.Ready());
    EXPECT_EQ(manager.Version(), 0);
}

// The quit path closes the store: its log is folded into the file, reads answer nothing, and a
// line added afterwards waits in the queue, written when the store is connected again.
TEST_F(HistoryManagerTest, CloseFoldsTheLogIntoTheFileAndQueuesLaterAdditions)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    manager.AddTextEvent(QStringLiteral("Before"), QStringLiteral("body"));
    manager.WaitForWrites();
    EXPECT_TRUE(QFile::exists(mFile + QStringLiteral("-wal")));
    manager.AddLog(QStringLiteral("Lumo Ended"));
    manager.Close();
    EXPECT_FALSE(QFile::exists(mFile + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(mFile + QStringLiteral("-shm")));
    EXPECT_FALSE(manager.Ready());
    EXPECT_EQ(manager.GetRecentEvents(0, 10), nullptr);
    EXPECT_EQ(manager.UnreadCount(), 0);
    EXPECT_EQ(manager.Version(), 0);

    manager.AddTextEvent(QStringLiteral("After"), QStringLiteral("body"));
    const auto stored = RawQuery(mFile, InstallationKey(), QStringLiteral("SELECT event_subject FROM events ORDER BY event_subject;"));
    ASSERT_TRUE(stored.ok) << stored.error.toStdString();
    ASSERT_EQ(stored.rows.size(), 2u);
    EXPECT_EQ(stored.rows[0][0].toString(), QStringLiteral("Before"));
    EXPECT_EQ(stored.rows[1][0].toString(), QStringLiteral("Lumo Ended"));

    ASSERT_TRUE(ConnectAndWait(manager));
    manager.WaitForWrites();
    const auto events = manager.GetRecentEvents(0, 10);
    ASSERT_TRUE(events);
    std::set<QString> subjects;
    for (const auto& event : *events)
        subjects.insert(event->Subject);
    EXPECT_EQ(subjects, (std::set<QString>{QStringLiteral("Before"), QStringLiteral("After")}));
}

namespace {

// A keychain that shows its password prompt: until Answer, the chosen calls wait up to `limit` and
// then fail as the keychain store does when its answer is late; afterwards the secrets are kept
// in memory. A long limit is a call that is still open when the program quits.
class PromptingSecretStore final : public platform::SecretStore {
public:
    PromptingSecretStore(std::chrono::milliseconds limit, bool readsWait)
        : mLimit(limit), mReadsWait(readsWait)
    {
    }

    bool Write(const QString& key, const QString& secret, QString* error) override
    {
        ++calls;
        return Answered(error) && mKept.Write(key, secret, error);
    }
    std::optional<QString> Read(const QString& key, QString* error) override
    {
        ++calls;
        if (mReadsWait && !Answered(error))
            return std::nullopt;
        return mKept.Read(key, error);
    }
    bool Remove(const QString& key, QString* error) override { return Answered(error) && mKept.Remove(key, error); }

    void Answer()
    {
        std::lock_guard guard(mMutex);
        mAnswered = true;
        mWake.notify_all();
    }
    std::optional<QString> Kept(const QString& key) { return mKept.Read(key); }

    std::atomic<int> calls{0};
    // The calls inside the keychain now, waiting for its answer.
    std::atomic<int> waiting{0};

private:
    bool Answered(QString* error)
    {
        std::unique_lock guard(mMutex);
        ++waiting;
        const bool answered = mWake.wait_for(guard, mLimit, [this] { return mAnswered; });
        --waiting;
        if (answered)
            return true;
        if (error)
            *error = platform::NoAnswerError();
        return false;
    }

    const std::chrono::milliseconds mLimit;
    const bool mReadsWait;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mAnswered = false;
    platform::MemorySecretStore mKept;
};

QStringList StoredSubjects(const QString& file, const QByteArray& key)
{
    const auto stored = RawQuery(file, key, QStringLiteral("SELECT event_subject FROM events ORDER BY event_subject;"));
    QStringList subjects;
    for (const auto& row : stored.rows)
        subjects << row[0].toString();
    return subjects;
}

}  // namespace

// While the keychain waits on its password prompt the history creates no file and keeps what it
// is given; once the prompt is answered the file is made with a key of the installation's own.
// A key the keychain has not taken yet (held in memory by the retrying store) is not used either:
// the file would be lost with it.
TEST_F(HistoryManagerTest, AKeychainThatAsksForItsPasswordHoldsTheEventsUntilTheKeyComes)
{
    struct Case {
        const char* name;
        bool readsWait;  // false: the read answers "no key", only the new key's write waits
    };
    for (const Case& c : {Case{"locked keyring", true}, Case{"new keyring", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(mFile);
        auto prompting = std::make_shared<PromptingSecretStore>(std::chrono::milliseconds(50), c.readsWait);
        platform::InstallSecretStore(std::make_shared<platform::RetryingSecretStore>(prompting));
        int told = 0;
        {
            HistoryManager manager;
            manager.SetKeyRetryInterval(std::chrono::milliseconds(20));
            manager.SetKeyProblemReporter([&told](const QString&, const QString&) { ++told; });
            bool ready = false;
            ASSERT_TRUE(manager.Connect(mFile, [&ready] { ready = true; }));
            manager.AddLog(QStringLiteral("Lumo Started"));
            manager.AddTextEvent(QStringLiteral("Reading"), QStringLiteral("body"));
            // Asked again and again meanwhile (a new key's write is tried by the program's timer).
            if (c.readsWait)
                EXPECT_TRUE(test::WaitUntil([&] { return prompting->calls >= 4; }));
            else
                EXPECT_TRUE(test::StaysFalse([&] { return manager.Ready() || QFile::exists(mFile); }, 300));
            EXPECT_FALSE(manager.Ready());
            EXPECT_FALSE(QFile::exists(mFile)) << "no file before its key";

            prompting->Answer();
            if (!c.readsWait)
                dynamic_cast<platform::RetryingSecretStore&>(platform::Secrets()).RetryPending();  // the program's timer
            ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
            manager.Close();
        }
        EXPECT_EQ(told, 1) << "told once, though asked again and again";
        EXPECT_FALSE(QFile::exists(HistoryManager::WaitingFile(mFile))) << "nothing waited past the key";
        const auto key = prompting->Kept(events::HistoryKeys::kSecretName);
        ASSERT_TRUE(key);
        const QByteArray rawKey = QByteArrayLiteral("x'") + key->toLatin1() + QByteArrayLiteral("'");
        EXPECT_EQ(StoredSubjects(mFile, rawKey), (QStringList{QStringLiteral("Lumo Started"), QStringLiteral("Reading")}));
        EXPECT_TRUE(StoredSubjects(mFile, events::HistoryKeys::DatabasePassword()).isEmpty()) << "not the shared key";
    }
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
}

// The quit path does not wait for a keychain that has not answered: Close returns while the
// keychain's call is still unanswered, leaves no file, and the schema thread ends when the answer
// comes. That answer, "no such key" after Close, makes no key: the program is ending.
TEST_F(HistoryManagerTest, CloseDoesNotWaitForAKeychainThatHasNotAnswered)
{
    // The keychain answers when the test says so, or after a minute at the latest, so that a
    // Close that waits for it ends and then finds no call waiting, instead of holding the test.
    auto prompting = std::make_shared<PromptingSecretStore>(std::chrono::seconds(120), true);
    platform::InstallSecretStore(prompting);
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    std::thread latest([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return over; }))
            prompting->Answer();
    });
    {
        HistoryManager manager;
        manager.SetKeyProblemReporter([](const QString&, const QString&) {});
        ASSERT_TRUE(manager.Connect(mFile));
        manager.AddLog(QStringLiteral("Lumo Ended"));
        ASSERT_TRUE(test::WaitUntil([&] { return prompting->waiting == 1; }));

        manager.Close();
        EXPECT_EQ(prompting->waiting, 1) << "Close returned before the keychain answered";
        EXPECT_FALSE(manager.Ready());
        EXPECT_FALSE(QFile::exists(mFile));
        {
            std::lock_guard lock(mutex);
            over = true;
        }
        ended.notify_all();
        latest.join();
        prompting->Answer();
        manager.EndSchemaThread();
    }
    EXPECT_FALSE(QFile::exists(mFile)) << "the thread ended without opening the file after Close";
    EXPECT_FALSE(prompting->Kept(events::HistoryKeys::kSecretName)) << "a key made as the program ended";
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
}

// A keychain whose password prompt is still open when the program quits: the events that waited
// for the key are kept in the waiting file, the user was told once while they waited, and at the
// next start, once the keychain answers, they join the history file made with the new key.
TEST_F(HistoryManagerTest, EventsStillWaitingForTheKeyAtQuitAreKeptAndJoinTheHistoryOnceItComes)
{
    auto prompting = std::make_shared<PromptingSecretStore>(std::chrono::milliseconds(50), true);
    platform::InstallSecretStore(prompting);
    QStringList told;
    {
        HistoryManager manager;
        manager.SetKeyRetryInterval(std::chrono::milliseconds(20));
        manager.SetKeyProblemReporter([&told](const QString& message, const QString& explanation) {
            told << message << explanation;
        });
        ASSERT_TRUE(manager.Connect(mFile));
        manager.AddLog(QStringLiteral("Lumo Started"));
        manager.AddTextEvent(QStringLiteral("Reading"), QStringLiteral("body"));
        ASSERT_TRUE(test::WaitUntil([&] { return prompting->calls >= 4; }));
        manager.AddLog(QStringLiteral("Lumo Ended"));
        manager.Close();
        EXPECT_FALSE(QFile::exists(mFile));
        EXPECT_EQ(StoredSubjects(HistoryManager::WaitingFile(mFile), events::HistoryKeys::DatabasePassword()),
                  (QStringList{QStringLiteral("Lumo Ended"), QStringLiteral("Lumo Started"), QStringLiteral("Reading")}));
        prompting->Answer();
    }
    ASSERT_EQ(told.size(), 2) << "told once, though asked again and again";
    EXPECT_EQ(told[0], QStringLiteral("The event history is waiting for the keychain"));
    EXPECT_TRUE(told[1].contains(QStringLiteral("\"Events Waiting.sqlite\""))) << told[1].toStdString();

    {
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        EXPECT_EQ(ListedSubjects(manager), QStringList{QStringLiteral("Reading")});
    }
    const auto key = prompting->Kept(events::HistoryKeys::kSecretName);
    ASSERT_TRUE(key);
    const QByteArray rawKey = QByteArrayLiteral("x'") + key->toLatin1() + QByteArrayLiteral("'");
    EXPECT_EQ(StoredSubjects(mFile, rawKey),
              (QStringList{QStringLiteral("Lumo Ended"), QStringLiteral("Lumo Started"), QStringLiteral("Reading")}));
    EXPECT_FALSE(QFile::exists(HistoryManager::WaitingFile(mFile)));
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
}

// The wait for a keychain that asks for its password is told in a box; once it answers, a problem
// with what it gave (here no key for the file) is told too, not taken for the wait's own words.
TEST_F(HistoryManagerTest, AKeyProblemAfterTheWaitForTheKeychainIsToldToo)
{
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
    {
        HistoryManager manager;
        ASSERT_TRUE(ConnectAndWait(manager));
        manager.AddTextEvent(QStringLiteral("Kept"), {});
    }
    const QByteArray key = InstallationKey();
    // A keychain without the file's key, that asks for its password first.
    auto prompting = std::make_shared<PromptingSecretStore>(std::chrono::milliseconds(50), true);
    platform::InstallSecretStore(std::make_shared<platform::RetryingSecretStore>(prompting));
    {
        HistoryManager manager; // tells in a box, as the program does
        manager.SetKeyRetryInterval(std::chrono::milliseconds(20));
        test::Dialogs().ExpectMessage(QStringLiteral("The event history is waiting for the keychain"),
                                      platform::DialogResult::Action, [&] { prompting->Answer(); });
        test::Dialogs().ExpectMessage(QStringLiteral("The event history cannot be opened"));
        bool ready = false;
        ASSERT_TRUE(manager.Connect(mFile, [&ready] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([&] { return ready && test::Dialogs().Shown().size() == 2; }))
            << test::Dialogs().Shown().join('\n').toStdString();
        manager.Close();
    }
    test::Dialogs().VerifyAllUsed();
    EXPECT_EQ(StoredSubjects(mFile, key), QStringList{QStringLiteral("Kept")}) << "the file is left alone";
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
}

// The box that tells of the wait for the keychain is taken down once the key has come and the
// history has opened: its owner (the box's parent) goes, and with it the box.
TEST_F(HistoryManagerTest, TheBoxOfTheWaitForTheKeychainIsTakenDownOnceTheHistoryOpens)
{
    auto prompting = std::make_shared<PromptingSecretStore>(std::chrono::milliseconds(50), true);
    platform::InstallSecretStore(prompting);
    {
        HistoryManager manager;  // tells in a box, as the program does
        manager.SetKeyRetryInterval(std::chrono::milliseconds(20));
        bool ready = false;
        bool boxDown = false;
        test::Dialogs().ExpectMessage(QStringLiteral("The event history is waiting for the keychain"),
                                      platform::DialogResult::Action, [&] {
                                          const QPointer<QObject> owner = test::Dialogs().LastMessageRequest().parent;
                                          ASSERT_TRUE(owner) << "the box has an owner that takes it down";
                                          EXPECT_TRUE(test::StaysFalse([&] { return !owner; }, 100))
                                              << "up while the history waits";
                                          prompting->Answer();
                                          boxDown = test::WaitUntil([&] { return ready && !owner; });
                                      });
        ASSERT_TRUE(manager.Connect(mFile, [&ready] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
        EXPECT_TRUE(boxDown) << "the box went once the history opened";
        manager.Close();
    }
    test::Dialogs().VerifyAllUsed();
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
}

// A file whose first page the keychain's key opens but whose other pages are damaged is told as
// damaged, not as a key problem: it is kept aside as "Events.sqlite.damaged", a new history
// takes its place with the events that waited beside it, and the next start tells nothing.
TEST_F(HistoryManagerTest, ADamagedFileIsKeptAsideAndANewHistoryTakesTheWaitingEvents)
{
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
    ASSERT_TRUE(FileWithOneEvent(QStringLiteral("Lost")));
    const QByteArray key = InstallationKey();
    {
        // Events kept in the waiting file by a run that could not open the file: a keychain
        // without its key.
        const QString keyText = platform::Secrets().Read(events::HistoryKeys::kSecretName).value_or(QString());
        platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
        HistoryManager manager;
        manager.SetKeyProblemReporter([](const QString&, const QString&) {});
        ASSERT_TRUE(ConnectAndWait(manager));
        manager.AddTextEvent(QStringLiteral("Waited"), QStringLiteral("body"));
        manager.Close();
        auto back = std::make_shared<platform::MemorySecretStore>();
        ASSERT_TRUE(back->Write(events::HistoryKeys::kSecretName, keyText));
        platform::InstallSecretStore(back);
    }
    ASSERT_EQ(StoredSubjects(HistoryManager::WaitingFile(mFile), events::HistoryKeys::DatabasePassword()),
              QStringList{QStringLiteral("Waited")});
    ASSERT_EQ(InstallationKey(), key);

    // Every page but the first is damaged.
    QByteArray damaged;
    {
        QFile file(mFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 2 * 4096);
        ASSERT_TRUE(file.seek(4096));
        QByteArray noise(int(file.size() - 4096), '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) & 0xff);
        ASSERT_EQ(file.write(noise), noise.size());
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        damaged = file.readAll();
    }
    ASSERT_TRUE(RawQuery(mFile, key, QStringLiteral("PRAGMA user_version;")).ok) << "the key opens its first page";
    ASSERT_FALSE(RawQuery(mFile, key, QStringLiteral("SELECT COUNT(*) FROM events;")).ok);

    QStringList told;
    {
        HistoryManager manager;
        manager.SetKeyProblemReporter([&told](const QString& message, const QString& explanation) {
            told << message << explanation;
        });
        ASSERT_TRUE(ConnectAndWait(manager));
        manager.AddTextEvent(QStringLiteral("New"), {});
        manager.WaitForWrites();
        EXPECT_EQ(ListedSubjects(manager), (QStringList{QStringLiteral("New"), QStringLiteral("Waited")}));
        manager.Close();
    }
    const QString aside = mFile + QStringLiteral(".damaged");
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_EQ(told[0], QStringLiteral("The event history was damaged"));
    EXPECT_FALSE(told[1].contains(QStringLiteral("another computer"))) << told[1].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("database disk image is malformed"))) << told[1].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("kept as \"%1\"").arg(QDir::toNativeSeparators(aside))))
        << told[1].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("\"Events Waiting.sqlite\" were added to it"))) << told[1].toStdString();
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "kept as it was";
    EXPECT_EQ(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_FALSE(QFile::exists(HistoryManager::WaitingFile(mFile)));
    EXPECT_EQ(StoredSubjects(mFile, key), (QStringList{QStringLiteral("New"), QStringLiteral("Waited")}));

    // The next start opens the new history and tells nothing.
    told.clear();
    {
        HistoryManager manager;
        manager.SetKeyProblemReporter([&told](const QString& message, const QString& explanation) {
            told << message << explanation;
        });
        ASSERT_TRUE(ConnectAndWait(manager));
        EXPECT_EQ(ListedSubjects(manager), (QStringList{QStringLiteral("New"), QStringLiteral("Waited")}));
    }
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
}

namespace {
// A keychain that may answer a locked key as none (not the Secret Service): it cannot tell.
class UntellingSecretStore final : public platform::SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error) override
    {
        return mStore.Write(key, secret, error);
    }
    std::optional<QString> Read(const QString& key, QString* error) override
    {
        return mStore.Read(key, error);
    }
    bool Remove(const QString& key, QString* error) override { return mStore.Remove(key, error); }
    bool TellsLockedFromAbsent() override { return false; }

private:
    platform::MemorySecretStore mStore;
};
} // namespace

// The key of a history file that does not open: a locked keychain, a keychain that holds no key,
// and one that cannot tell the two apart are each told as what they are, with the events of the
// run kept in "Events Waiting.sqlite" meanwhile.
TEST_F(HistoryManagerTest, ALockedKeychainAndAMissingKeyAreToldApart)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<platform::SecretStore>()> store;
        QStringList said;
        QStringList notSaid;
    };
    const Case cases[] = {
        {"locked",
         [] {
             auto locked = std::make_shared<platform::MemorySecretStore>();
             locked->Refuse(platform::KeychainLockedError());
             return locked;
         },
         {QStringLiteral(
              "This computer's keychain is locked: it holds the key of the event history, but was not "
              "unlocked (its password prompt was dismissed or could not be shown)."),
          QStringLiteral(
              "New events are kept in \"Events Waiting.sqlite\" and added to the history at the first "
              "start after the keychain is unlocked.")},
         {QStringLiteral("holds no key"), QStringLiteral("could not be read")}},
        {"no key",
         [] { return std::make_shared<platform::MemorySecretStore>(); },
         {QStringLiteral("This computer's keychain holds no key for it; it may come from another computer."),
          QStringLiteral(
              "New events are kept in \"Events Waiting.sqlite\" and added to the history once its key "
              "is available.")},
         {QStringLiteral("locked")}},
        {"no key, or locked: the keychain cannot tell",
         [] { return std::make_shared<UntellingSecretStore>(); },
         {QStringLiteral(
              "This computer's keychain holds no key for it, or is locked and was not unlocked; the file "
              "may come from another computer."),
          QStringLiteral(
              "New events are kept in \"Events Waiting.sqlite\" and added to the history at the first "
              "start at which the keychain gives its key (unlocked, if it is locked).")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
        ASSERT_TRUE(FileWithOneEvent(QStringLiteral("Kept")));
        QFile::remove(HistoryManager::WaitingFile(mFile));
        platform::InstallSecretStore(c.store());
        const QStringList told = RunAdding(QStringLiteral("Waited"));
        ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
        EXPECT_EQ(told[0], QStringLiteral("The event history cannot be opened"));
        for (const QString& said : c.said)
            EXPECT_TRUE(told[1].contains(said)) << told[1].toStdString() << "\nlacks: " << said.toStdString();
        for (const QString& notSaid : c.notSaid)
            EXPECT_FALSE(told[1].contains(notSaid)) << told[1].toStdString();
        EXPECT_EQ(StoredSubjects(HistoryManager::WaitingFile(mFile), events::HistoryKeys::DatabasePassword()),
                  QStringList{QStringLiteral("Waited")});
        EXPECT_TRUE(QFile::exists(mFile)) << "left as it is";
    }
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
}

// A file that the key opens but that ends short (a full disk or a cut copy leaves it so), cut at a
// page's end or inside a page, is damage as overwritten pages are: kept aside as
// "Events.sqlite.damaged", told once, and a new history takes its place. A cut file whose first
// page the keychain's key does not open stays a key problem, left as it is.
TEST_F(HistoryManagerTest, AFileCutShortIsKeptAsideAsDamagedNotToldAsAKeyProblem)
{
    struct Cut {
        const char* name;
        qint64 size;
        bool otherKey = false; // the keychain holds another key than the file's
    };
    const Cut cuts[] = {{"at a page's end", 2 * 4096},
                        {"inside a page", 4096 + 3172},
                        {"inside a page, under another key", 4096 + 3172, true}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
        QFile::remove(mFile + QStringLiteral(".damaged"));
        {
            HistoryManager manager;
            ASSERT_TRUE(ConnectAndWait(manager));
            for (int i = 0; i < 60; ++i)
                manager.AddTextEvent(QStringLiteral("Event %1").arg(i), QString(200, QLatin1Char('x')));
            manager.WaitForWrites();
            manager.Close();
        }
        const QByteArray key = InstallationKey();
        QByteArray cutBytes;
        {
            QFile file(mFile);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_GT(file.size(), cut.size + 4096) << "the file is longer than the cut";
            ASSERT_TRUE(file.resize(cut.size));
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            cutBytes = file.readAll();
        }
        ASSERT_FALSE(RawQuery(mFile, key, QStringLiteral("PRAGMA user_version;")).ok) << "refused as it is";
        if (cut.otherKey) {
            auto other = std::make_shared<platform::MemorySecretStore>();
            ASSERT_TRUE(other->Write(events::HistoryKeys::kSecretName, QString(64, QLatin1Char('7'))));
            platform::InstallSecretStore(other);
        }

        std::optional<QStringList> listed;
        QStringList told = RunAdding(QStringLiteral("New"), &listed);
        EXPECT_EQ(listed, QStringList{QStringLiteral("New")});
        const QString aside = mFile + QStringLiteral(".damaged");
        ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
        if (cut.otherKey) {
            EXPECT_EQ(told[0], QStringLiteral("The event history cannot be opened"));
            EXPECT_TRUE(told[1].contains(QStringLiteral("another computer"))) << told[1].toStdString();
            EXPECT_FALSE(QFile::exists(aside));
            QFile left(mFile);
            ASSERT_TRUE(left.open(QIODevice::ReadOnly));
            EXPECT_EQ(left.readAll(), cutBytes) << "left as it was";
            left.close();
            QFile::remove(mFile);
            QFile::remove(HistoryManager::WaitingFile(mFile));
            continue;
        }
        EXPECT_EQ(told[0], QStringLiteral("The event history was damaged"));
        EXPECT_FALSE(told[1].contains(QStringLiteral("another computer"))) << told[1].toStdString();
        EXPECT_TRUE(told[1].contains(QStringLiteral("kept as \"%1\"").arg(QDir::toNativeSeparators(aside))))
            << told[1].toStdString();
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), cutBytes) << "kept as it was";
        EXPECT_EQ(StoredSubjects(mFile, key), QStringList{QStringLiteral("New")});

        // The next start opens the new history and tells nothing.
        told.clear();
        {
            HistoryManager manager;
            ToldInto(manager, told);
            ASSERT_TRUE(ConnectAndWait(manager));
            EXPECT_EQ(ListedSubjects(manager), QStringList{QStringLiteral("New")});
        }
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        QFile::remove(mFile);
    }
}

namespace {

// Another program (the sqlcipher shell) holding a history file with its key, in the engine's
// exclusive locking mode, inside a write: no other connection reads the file until it lets go.
class ProgramHoldingTheFile {
public:
    // `hold`: how it holds the file; by default all of it, readers too.
    ProgramHoldingTheFile(const QString& file, const QByteArray& key,
                          const QByteArray& hold = "PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;\n")
        : mShell(QStringLiteral("sqlcipher"), {file})
    {
        if (!mShell.Write("PRAGMA key = \"" + key + "\";\n" + hold +
                          "UPDATE events SET event_unread = event_unread;\nSELECT 'held';\n"))
            return;
        QByteArray output;
        mHeld = test::WaitUntil([&] {
            output += mShell.ReadAvailable();
            return output.contains("held");
        });
    }
    ~ProgramHoldingTheFile() { Release(); }
    bool Held() const { return mHeld; }
    // Any thread; returns once the program has ended, and with it its lock.
    void Release()
    {
        std::lock_guard guard(mMutex);
        if (!mShell.Running())
            return;
        mShell.Write("COMMIT;\n.quit\n");
        mShell.CloseInput();
        mShell.WaitForExit(30000);
    }

private:
    test::SpawnedProgram mShell;
    std::mutex mMutex;
    bool mHeld = false;
};

}  // namespace

// A history file that another program holds locked while the store opens it, and still when the
// store looks whether it is damaged, is left as it is: it is neither kept aside as damaged nor
// replaced, the events of the run wait beside it, and the next start opens it with them. The lock
// is let go once the look has met it, so a look that tried the file again would find it whole.
TEST_F(HistoryManagerTest, AFileLockedByAnotherProgramAtTheDamageProbeIsLeftAsItIs)
{
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
    ASSERT_TRUE(FileWithOneEvent(QStringLiteral("Kept")));
    const QByteArray key = InstallationKey();
    static ProgramHoldingTheFile* holder = nullptr;
    static std::atomic<int> lockedReads{0};
    ProgramHoldingTheFile program(mFile, key);
    ASSERT_TRUE(program.Held());
    holder = &program;
    lockedReads = 0;
    // The reads the lock refuses, each once its wait is over: the file with its key, with the
    // shared key of earlier releases, then the look for damage.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& line) {
            if (type == QtCriticalMsg && line.contains(QLatin1String("database is locked")) && ++lockedReads == 3)
                holder->Release();
        });
    struct Restore {
        QtMessageHandler previous;
        ~Restore()
        {
            qInstallMessageHandler(previous);
            holder = nullptr;
        }
    } restore{previous};

    QStringList told;
    {
        HistoryManager manager;
        manager.SetKeyProblemReporter([&told](const QString& message, const QString& explanation) {
            told << message << explanation;
        });
        ASSERT_TRUE(ConnectAndWait(manager));
        manager.AddTextEvent(QStringLiteral("Meanwhile"), {});
        manager.WaitForWrites();
        manager.Close();
    }
    EXPECT_EQ(lockedReads.load(), 3);
    EXPECT_FALSE(QFile::exists(mFile + QStringLiteral(".damaged")));
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_EQ(told[0], QStringLiteral("The event history cannot be opened"));
    EXPECT_EQ(StoredSubjects(HistoryManager::WaitingFile(mFile), events::HistoryKeys::DatabasePassword()),
              QStringList{QStringLiteral("Meanwhile")});

    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    EXPECT_EQ(ListedSubjects(manager), (QStringList{QStringLiteral("Meanwhile"), QStringLiteral("Kept")}));
}

// An addition's announcement carries the event with its attachments as the attachment list gives
// them (name, type, size), never their contents: a receiver that keeps it keeps no report's
// document, and the attachment as written keeps its contents.
TEST_F(HistoryManagerTest, AnAdditionIsAnnouncedWithoutItsAttachmentsContents)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    HistoryRecorder recorder;
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report Daily");
    event->Body = QStringLiteral("Attached.");
    auto attachment = std::make_shared<HistoryAttachment>();
    attachment->Filename = QStringLiteral("Daily.csv");
    attachment->ContentType = QStringLiteral("text/csv");
    attachment->SetContents(QByteArray(4096, 'x'));
    event->Attachments.push_back(attachment);
    manager.AddEvent(event);
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.events.size() == 1; }));

    const HistoryEventPtr& announced = recorder.events[0];
    EXPECT_EQ(announced->Subject, QStringLiteral("Report Daily"));
    EXPECT_EQ(announced->Body, QStringLiteral("Attached."));
    ASSERT_EQ(announced->Attachments.size(), 1u);
    EXPECT_EQ(announced->Attachments[0]->ID.Operator_Compare(attachment->ID), 0);
    EXPECT_EQ(announced->Attachments[0]->Filename, QStringLiteral("Daily.csv"));
    EXPECT_EQ(announced->Attachments[0]->Length, 4096);
    EXPECT_TRUE(announced->Attachments[0]->Contents().isEmpty());
    EXPECT_EQ(attachment->Contents().size(), 4096);
    EXPECT_EQ(manager.GetAttachment(attachment->ID.StringValue())->Contents(), QByteArray(4096, 'x'));
}

namespace {

// The warnings and errors the store writes to its trace, whichever thread writes them.
class TracedLines final {
public:
    TracedLines()
    {
        core::Logog::GroupTracer::SetSink([this](qint64 level, const QString&, const QString&, const QString& scope,
                                                 const QString& message) {
            std::lock_guard lock(mMutex);
            if (level <= core::Logog::Warning)
                mLines << scope + QStringLiteral(": ") + message;
        });
    }
    ~TracedLines() { core::Logog::GroupTracer::SetSink(nullptr); }
    bool Contains(const QString& text)
    {
        std::lock_guard lock(mMutex);
        return mLines.join(QLatin1Char('\n')).contains(text);
    }

private:
    std::mutex mMutex;
    QStringList mLines;
};

}  // namespace

// A write that finds another program holding the history's write lock past the busy timeout
// waits, with the writes after it, and is written once the lock is free, in the order asked, and
// told to no one; one that still finds it held at the quit is kept beside the file and joins the
// history at the next start.
TEST_F(HistoryManagerTest, AWriteThatFindsAnotherProgramsLockWaitsForItAndIsKept)
{
    ASSERT_TRUE(FileWithOneEvent(QStringLiteral("first")));
    QStringList told;
    {
        HistoryManager manager;
        ToldInto(manager, told);
        ASSERT_TRUE(ConnectAndWait(manager));
        HistoryRecorder recorder;
        TracedLines traced;
        {
            ProgramHoldingTheFile other(mFile, InstallationKey(), "BEGIN IMMEDIATE;\n");
            ASSERT_TRUE(other.Held());
            manager.AddTextEvent(QStringLiteral("waited"), {});
            manager.AddTextEvent(QStringLiteral("after"), {});
            ASSERT_TRUE(test::WaitUntil([&] { return traced.Contains(QStringLiteral("waits to be added")); }));
            EXPECT_EQ(ListedSubjects(manager), QStringList{QStringLiteral("first")});
            other.Release();
        }
        manager.WaitForWrites();
        EXPECT_EQ(ListedSubjects(manager),
                  (QStringList{QStringLiteral("after"), QStringLiteral("waited"), QStringLiteral("first")}));
        ASSERT_TRUE(test::WaitUntil([&] { return recorder.names.size() == 2; }));
        EXPECT_EQ(recorder.events[0]->Subject, QStringLiteral("waited"));

        ProgramHoldingTheFile other(mFile, InstallationKey(), "BEGIN IMMEDIATE;\n");
        ASSERT_TRUE(other.Held());
        manager.AddTextEvent(QStringLiteral("at the quit"), {});
        ASSERT_TRUE(test::WaitUntil([&] { return traced.Contains(QStringLiteral("waits to be added")); }));
        manager.Close();
    }
    EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
    std::optional<QStringList> listed;
    RunAdding(QStringLiteral("next start"), &listed);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->contains(QStringLiteral("at the quit"))) << listed->join(QLatin1Char(',')).toStdString();
}

// A write that fails for good (a full disk) is told once, where the user looks, with the engine's
// reason; the writes after it go on once there is room.
TEST_F(HistoryManagerTest, AWriteThatFailsForGoodIsToldOnceWithItsReason)
{
    const QString small = mDir.filePath(QStringLiteral("Small"));
    test::SmallDisk disk(small, 8);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    mFile = small + QStringLiteral("/Events.sqlite");
    QStringList told;
    HistoryManager manager;
    ToldInto(manager, told);
    ASSERT_TRUE(ConnectAndWait(manager));
    disk.Fill();
    manager.AddEvent(ReportEvent(QStringLiteral("Report Full"), test::EveryByteValue(1 << 20)));
    manager.AddEvent(ReportEvent(QStringLiteral("Report Full Again"), test::EveryByteValue(1 << 20)));
    manager.WaitForWrites();
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told[0], QStringLiteral("An event could not be kept in the event history"));
    EXPECT_TRUE(told[1].contains(QStringLiteral("\"Report Full\""))) << told[1].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("No space left on device"))) << told[1].toStdString();
    disk.Empty();
    manager.AddTextEvent(QStringLiteral("room again"), {});
    manager.WaitForWrites();
    EXPECT_EQ(ListedSubjects(manager), QStringList{QStringLiteral("room again")});
    EXPECT_EQ(told.size(), 2);
    manager.Close();
}

// A history damaged past the pages the start reads opens, and the first write that meets the
// damage handles it as the start does: the file is kept aside, a new history takes the write
// (and those after it), and the user is told.
TEST_F(HistoryManagerTest, DamageFoundAtAWriteIsHandledAsAtTheStart)
{
    ASSERT_TRUE(FileWithOneEvent(QStringLiteral("first")));
    {
        QFile file(mFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The page of the events' table, which the start does not read.
        const RawResult pageSize = RawQuery(mFile, InstallationKey(), QStringLiteral("PRAGMA page_size;"));
        const RawResult root = RawQuery(mFile, InstallationKey(),
                                        QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'events';"));
        ASSERT_TRUE(pageSize.ok && root.ok);
        const qint64 page = pageSize.rows.at(0).at(0).toLongLong();
        ASSERT_TRUE(file.seek(page * (root.rows.at(0).at(0).toLongLong() - 1)));
        file.write(QByteArray(page, char(0x55)));
    }
    QStringList told;
    HistoryManager manager;
    ToldInto(manager, told);
    ASSERT_TRUE(ConnectAndWait(manager));
    manager.AddTextEvent(QStringLiteral("after the damage"), {});
    manager.AddTextEvent(QStringLiteral("later"), {});
    manager.WaitForWrites();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], QStringLiteral("The event history was damaged"));
    EXPECT_TRUE(QFileInfo::exists(mFile + QStringLiteral(".damaged")));
    EXPECT_EQ(ListedSubjects(manager), (QStringList{QStringLiteral("later"), QStringLiteral("after the damage")}));
    manager.Close();
}

// The event of a report of `document` added, and its write waited for.
HistoryEventPtr AddReport(HistoryManager& manager, const QByteArray& document)
{
    const auto event = ReportEvent(QStringLiteral("Report Daily"), document);
    manager.AddEvent(event);
    manager.WaitForWrites();
    return event;
}

// A report's record is committed whole by its write, and its pages go from the log into the
// file after it, on the history's own lane: the file then holds the document's digits and the
// log is cut back.
TEST_F(HistoryManagerTest, AReportsRecordIsWrittenBackFromTheLogAfterItsWrite)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    const QByteArray document = test::EveryByteValue(3 << 20);
    const auto event = AddReport(manager, document);
    EXPECT_TRUE(test::WaitUntil([&] { return FileSize(mFile + QStringLiteral("-wal")) < 1'000'000; }))
        << "the log is given back";
    EXPECT_GE(FileSize(mFile), 2 * document.size()) << "the digits are in the file";
    const auto attachment = manager.GetAttachment(event->Attachments[0]->ID.StringValue());
    ASSERT_TRUE(attachment);
    EXPECT_TRUE(attachment->Contents() == document);
    manager.Close();
    const RawResult stored = RawQuery(mFile, InstallationKey(),
                                      QStringLiteral("SELECT length(\"attachment_content\") FROM \"attachments\";"));
    ASSERT_TRUE(stored.ok);
    EXPECT_EQ(stored.rows.at(0).at(0).toLongLong(), 2 * document.size());
}

// A save of an attachment holds nothing of the store: while it waits in its sink, the store's
// writes commit and its reads answer.
TEST_F(HistoryManagerTest, ASaveOfAnAttachmentHoldsNoWriteBack)
{
    HistoryManager manager;
    ASSERT_TRUE(ConnectAndWait(manager));
    const QByteArray document = test::EveryByteValue(3 << 20);
    const auto event = AddReport(manager, document);

    class HeldSink final : public core::FileSink {
    public:
        bool Write(QByteArrayView piece) override
        {
            bytes += piece;
            entered = true;
            test::WaitUntil([this] { return release.load(); });
            return true;
        }
        bool StartAgain() override
        {
            bytes.clear();
            return true;
        }
        QByteArray bytes;
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
    } sink;
    bool saved = false;
    std::thread save([&] {
        saved = manager.ReadAttachmentContents(event->Attachments[0]->ID.StringValue(), core::WorkStop::Never(), sink,
                                               nullptr);
    });
    ASSERT_TRUE(test::WaitUntil([&] { return sink.entered.load(); }));
    manager.AddTextEvent(QStringLiteral("while saving"), {});
    const bool written = test::WaitUntil([&] {
        return ListedSubjects(manager).value_or(QStringList()).contains(QStringLiteral("while saving"));
    });
    sink.release = true;
    save.join();
    EXPECT_TRUE(written) << "the write waited for the save";
    EXPECT_TRUE(saved);
    EXPECT_TRUE(sink.bytes == document);
    manager.Close();
}
