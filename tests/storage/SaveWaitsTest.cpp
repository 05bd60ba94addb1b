// The works of ours that write the database's file on a connection of their own say so by their
// hold, so that a save of readings that meets their lane or their lock knows it for ours: every
// statement of such a connection runs while a hold lives.
#include "StorageFixture.h"

#include "storage/SaveWaits.h"
#include "storage/StorageWorkers.h"

#include "support/StatementSteps.h"

#include <QDateTime>

#include <functional>
#include <mutex>
#include <vector>

using namespace lumo::storage;

namespace {

class OwnWritesTest : public lumo::test::StorageFixture {};

TEST_F(OwnWritesTest, EveryStatementOfAWriterOfItsOwnRunsWhileAHoldLives)
{
    const qint64 renumbered = AddMeter(1);
    const qint64 removed = AddMeter(2);
    AddReadings(renumbered, 1, 20);
    AddReadings(removed, 2, 20);
    struct Case {
        const char* name;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"a renumbering",
         [&] {
             EXPECT_TRUE(db->UpdateMeterRow(renumbered, {{QStringLiteral("Number"), 11}}).committed);
         }},
        {"the note of a number the meter took",
         [&] { EXPECT_EQ(db->MarkMeterNumberOwed(renumbered, 12), QString()); }},
        {"the note of a number sent to the meter",
         [&] { EXPECT_EQ(db->MarkMeterNumberUnanswered(renumbered, 13), QString()); }},
        {"that note cleared", [&] { EXPECT_EQ(db->ForgetUnansweredMeterNumber(renumbered, 13), QString()); }},
        {"a removal's mark", [&] { EXPECT_EQ(db->MarkMeterDeleted(removed), QString()); }},
        {"the removal of its readings", [&] { EXPECT_TRUE(db->DeleteMeterData(removed)); }},
        {"the removal of its row", [&] { EXPECT_TRUE(db->DeleteMarkedMeterRow(removed).committed); }},
        {"the removal of old readings",
         [&] {
             db->DeleteAllMeterDataOlderThanThisDate(QDateTime(QDate(2020, 1, 1), QTime(0, 10), Qt::UTC));
         }},
        {"the journal given back after a long work",
         [&] {
             // A journal past the size that a commit cuts it to.
             db->SQLExecute(QStringLiteral("CREATE TABLE Filler (Data BLOB)"));
             db->SQLExecute(QStringLiteral("INSERT INTO Filler VALUES (zeroblob(70 * 1024 * 1024))"));
             ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
             LumoDatabase::GiveBackJournalLater(DatabasePath());
             StorageWorkers::WaitForIdle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::pair<QByteArray, bool>> statements; // as each began: whether a hold lived
        {
            const lumo::test::StatementSteps steps(
                DatabasePath(), [](const QByteArray&) {}, 100,
                [&](const QByteArray& statement) {
                    const bool held = OwnWriteHold::HeldSince(OwnWriteHold::Mark());
                    std::lock_guard lock(mutex);
                    statements.emplace_back(statement, held);
                });
            c.work();
        }
        ASSERT_FALSE(statements.empty());
        for (const auto& [statement, held] : statements)
            EXPECT_TRUE(held) << statement.toStdString();
    }
}

} // namespace
