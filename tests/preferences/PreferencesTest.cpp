/*
 * Exercises the native preference store over a real file in a temporary folder: lookup order,
 * saving and holding saves, the text forms of typed values, registered defaults and use from
 * several threads. The fixture makes one store on first use. Tests change values through it and
 * then read them back through Reopened, which builds a second store from the file, so that a value
 * found there was really written and not just remembered. Saves from the window's thread finish
 * later, so the tests wait for SettingsSaved before they look at the file or count writes.
 */
#include "preferences/Preferences.h"

#include "preferences/MacPreferencesEngine.h"
#include "preferences/NativePreferences.h"
#include "preferences/UserDefaults.h"
#include "support/FileWrites.h"
#include "support/HeldFlushes.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumo::preferences;

namespace {

class PreferencesTest : public testing::Test {
protected:
    QString File() const { return mFolder.filePath(QStringLiteral("defaults.json")); }
    // Made at first use and then shared with the store, whereas Reopened makes its own so that it
    // reads the file again.
    std::shared_ptr<UserDefaults> Data() { return mData ? mData : (mData = std::make_shared<UserDefaults>(File())); }
    NativePreferences& Store()
    {
        if (!mStore)
            mStore = std::make_unique<NativePreferences>(Data());
        return *mStore;
    }
    // A fresh store over the same file, as after a restart.
    // The window's thread hands its saves over: they are waited for first.
    NativePreferences Reopened()
    {
        EXPECT_TRUE(lumo::test::SettingsSaved());
        return NativePreferences(std::make_shared<UserDefaults>(File()));
    }

    // Declared first and so destroyed last: the store and its data go before the folder that holds
    // their file.
    QTemporaryDir mFolder;
    std::shared_ptr<UserDefaults> mData;
    std::unique_ptr<NativePreferences> mStore;
};

TEST_F(PreferencesTest, LookupGoesEngineThenRegisteredDefaultThenEmptyText)
{
    auto defaults = Dictionary::Create();
    defaults->SetValue(QStringLiteral("Splitter"), 250);
    defaults->SetValue(QStringLiteral("Same"), 7);
    Store().RegisterDefaults(defaults);

    const QVariant missing = Store().Value(QStringLiteral("Nothing"));
    // A key found nowhere gives an empty text, not an invalid QVariant, so callers can convert the
    // result without a check.
    EXPECT_EQ(missing.typeId(), QMetaType::QString);
    EXPECT_TRUE(missing.toString().isEmpty());
    EXPECT_EQ(Store().Value(QStringLiteral("Splitter")).toInt(), 250);
    EXPECT_FALSE(Store().HasKey(QStringLiteral("Splitter")));
    // The caller's own default wins over the registered one: 99 comes back although 250 is
    // registered, because nothing is stored yet.
    EXPECT_EQ(Store().ValueWithDefault(QStringLiteral("Splitter"), 99).toInt(), 99);

    Store().SetValue(QStringLiteral("Same"), 7);
    Store().SetValue(QStringLiteral("Splitter"), 300);
    // A value equal to its registered default is stored all the same; it is not taken as a return
    // to the default.
    EXPECT_TRUE(Store().HasKey(QStringLiteral("Same")));
    EXPECT_EQ(Store().Value(QStringLiteral("Splitter")).toInt(), 300);
    EXPECT_EQ(Store().ValueWithDefault(QStringLiteral("Splitter"), 99).toInt(), 300);
    EXPECT_EQ(Reopened().Value(QStringLiteral("Splitter")).toInt(), 300) << "every store is saved at once";

    // Restoring removes the stored 300, so that lookup falls through to the registered 250 again
    // and the key is gone from the file too.
    Store().RestoreDefault(QStringLiteral("Splitter"));
    EXPECT_EQ(Store().Value(QStringLiteral("Splitter")).toInt(), 250);
    EXPECT_FALSE(Reopened().HasKey(QStringLiteral("Splitter")));
}

// While saves are held (the quit path), every store, removal and restore waits, and the file is
// written once when the last hold ends; a hold with nothing changed writes nothing.
TEST_F(PreferencesTest, HeldSavesWriteTheFileOnceWhenTheLastHoldEnds)
{
    auto defaults = Dictionary::Create();
    defaults->SetValue(QStringLiteral("Restored"), 1);
    Store().RegisterDefaults(defaults);
    Store().SetValue(QStringLiteral("Restored"), 5);
    Store().SetValue(QStringLiteral("Removed"), 5);
    ASSERT_TRUE(lumo::test::SettingsSaved());
    // Counting begins once the two values above are on the disk; otherwise their saves could be
    // counted as writes of the hold.
    lumo::test::FileWrites writes(File());
    {
        Preferences::SaveHold outer(Store());
        {
            Preferences::SaveHold inner(Store());
            Store().SetValue(QStringLiteral("Splitter"), 300);
            Store().SetRectValue(QStringLiteral("Window"), QRect(1, 2, 3, 4));
            // This key has no registered default, so restoring it just removes the stored value.
            Store().RestoreDefault(QStringLiteral("Removed"));
        }
        Store().RestoreAllDefaults();
        EXPECT_TRUE(lumo::test::SettingsSaved());
        // The inner hold has ended by now, but the outer one still keeps the changes back.
        EXPECT_EQ(writes.Count(), 0);
        EXPECT_FALSE(Reopened().HasKey(QStringLiteral("Splitter"))) << "held";
    }
    EXPECT_TRUE(lumo::test::SettingsSaved());
    EXPECT_EQ(writes.Count(), 1);
    NativePreferences reopened = Reopened();
    // The single write carries the final state of all the held changes: the two new values are
    // there, and the two keys stored before the hold are gone.
    EXPECT_EQ(reopened.Value(QStringLiteral("Splitter")).toInt(), 300);
    EXPECT_EQ(reopened.RectValue(QStringLiteral("Window")), QRect(1, 2, 3, 4));
    EXPECT_FALSE(reopened.HasKey(QStringLiteral("Removed")));
    EXPECT_FALSE(reopened.HasKey(QStringLiteral("Restored")));

    {
        Preferences::SaveHold unchanged(Store());
    }
    EXPECT_TRUE(lumo::test::SettingsSaved());
    EXPECT_EQ(writes.Count(), 1);
    Store().SetValue(QStringLiteral("Splitter"), 301);
    EXPECT_TRUE(lumo::test::SettingsSaved());
    EXPECT_EQ(writes.Count(), 2) << "without a hold every store saves at once again";
}

TEST_F(PreferencesTest, ValuesWithoutAStoredFormAreDroppedWithoutASave)
{
    // An invalid variant, a list, a dictionary, raw bytes and a rectangle of doubles have no
    // stored form. A QRect does have one, as the tests of typed values show.
    const QList<QVariant> dropped{QVariant(), QVariant(QVariantList{1, 2}), FromDictionary(Dictionary::Create()),
                                  QVariant(QByteArray("bytes")), QVariant(QRectF(1, 2, 3, 4))};
    for (const QVariant& value : dropped) {
        Store().SetValue(QStringLiteral("Key"), value);
        EXPECT_FALSE(Store().HasKey(QStringLiteral("Key"))) << value.typeName();
    }
    EXPECT_FALSE(QFileInfo::exists(File())) << "nothing was saved";
}

TEST_F(PreferencesTest, TypedValuesUseTheirCommaAndDateForms)
{
    Store().SetRectValue(QStringLiteral("Rect"), QRect(250, 140, 935, 480));
    Store().SetPointValue(QStringLiteral("Point"), QPoint(-5, 7));
    Store().SetSizeValue(QStringLiteral("Size"), QSize(935, 480));
    // The four numbers are left, top, width and height, not the right and bottom edges.
    EXPECT_EQ(Store().Value(QStringLiteral("Rect")).toString(), QStringLiteral("250,140,935,480"));
    EXPECT_EQ(Store().Value(QStringLiteral("Point")).toString(), QStringLiteral("-5,7"));
    EXPECT_EQ(Store().Value(QStringLiteral("Size")).toString(), QStringLiteral("935,480"));
    EXPECT_EQ(Reopened().RectValue(QStringLiteral("Rect")), QRect(250, 140, 935, 480));
    EXPECT_EQ(Store().SizeValue(QStringLiteral("Size")), QSize(935, 480));

    // The same text is read as a point and as a rectangle. Fractions are cut towards zero (-3.7
    // gives -3), missing parts are 0, parts past the needed ones are ignored, and a part counts as
    // far as its leading digits go: "7abc" is 7 and "x" is 0.
    const struct {
        const char* stored;
        QPoint point;
        QRect rect;
    } cases[] = {
        {"12.9,-3.7", QPoint(12, -3), QRect(12, -3, 0, 0)},
        {"5", QPoint(5, 0), QRect(5, 0, 0, 0)},
        {"1,2,3", QPoint(1, 2), QRect(1, 2, 3, 0)},
        {"1,2,3,4,5", QPoint(1, 2), QRect(1, 2, 3, 4)},
        {"x,7abc", QPoint(0, 7), QRect(0, 7, 0, 0)},
        {"", QPoint(0, 0), QRect(0, 0, 0, 0)},
    };
    for (const auto& entry : cases) {
        Store().SetValue(QStringLiteral("Text"), QString::fromLatin1(entry.stored));
        EXPECT_EQ(Store().PointValue(QStringLiteral("Text")), entry.point) << entry.stored;
        EXPECT_EQ(Store().RectValue(QStringLiteral("Text")), entry.rect) << entry.stored;
    }
    EXPECT_EQ(Store().RectValue(QStringLiteral("Absent")), QRect(0, 0, 0, 0));
    EXPECT_FALSE(Store().FolderItemValue(QStringLiteral("Absent")).has_value());
}

TEST_F(PreferencesTest, DatesAreStoredAsUtcTextAndReturnInTheLocalZone)
{
    // Fixes the local zone, so that it differs from UTC and the result does not depend on the
    // machine. New York is four hours behind UTC in June: 10:05:09 is stored as 14:05:09.
    lumo::test::ScopedTimeZone zone("America/New_York");
    const QDateTime local(QDate(2023, 6, 1), QTime(10, 5, 9, 750), QTimeZone("America/New_York"));
    Store().SetDateValue(QStringLiteral("When"), local);
    EXPECT_EQ(Store().Value(QStringLiteral("When")).toString(), QStringLiteral("2023-06-01 14:05:09"));
    const QDateTime back = Reopened().DateValue(QStringLiteral("When"));
    // Compared in whole seconds, since the stored text has no place for the 750 milliseconds.
    EXPECT_EQ(back.toSecsSinceEpoch(), local.toSecsSinceEpoch());
    EXPECT_EQ(back.time(), QTime(10, 5, 9));
    EXPECT_EQ(local.time().msec(), 750) << "the caller's date is not changed";

    Store().SetValue(QStringLiteral("Plain"), local);  // a date through Value is prepared the same way
    EXPECT_EQ(Store().Value(QStringLiteral("Plain")).toString(), QStringLiteral("2023-06-01 14:05:09"));
    // Any text can be stored under a key; only reading it as a date fails, with an invalid date
    // rather than an error.
    Store().SetValue(QStringLiteral("Bad"), QStringLiteral("not a date"));
    EXPECT_FALSE(Store().DateValue(QStringLiteral("Bad")).isValid());

    // 02:30 UTC on the day New York skips 02:00-03:00 is a sound instant (21:30 the evening
    // before): its stored text must not be read as a local wall-clock time.
    const QDateTime evening(QDate(2023, 3, 11), QTime(21, 30), QTimeZone("America/New_York"));
    Store().SetDateValue(QStringLiteral("Gap"), evening);
    // New York is still five hours behind UTC that evening, which takes 21:30 to 02:30 on the next
    // day.
    EXPECT_EQ(Store().Value(QStringLiteral("Gap")).toString(), QStringLiteral("2023-03-12 02:30:00"));
    const QDateTime gapBack = Reopened().DateValue(QStringLiteral("Gap"));
    ASSERT_TRUE(gapBack.isValid());
    EXPECT_EQ(gapBack.toSecsSinceEpoch(), evening.toSecsSinceEpoch());
}

TEST_F(PreferencesTest, FolderItemsAndColoursRoundTrip)
{
    QTemporaryDir folder;
    Store().SetFolderItemValue(QStringLiteral("Folder"), FolderItem(folder.path()));
    // The path is stored in its cleaned form, so the expected text is cleaned as well.
    EXPECT_EQ(Store().Value(QStringLiteral("Folder")).toString(), QDir::cleanPath(folder.path()));
    const auto item = Reopened().FolderItemValue(QStringLiteral("Folder"));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Path(), QDir::cleanPath(folder.path()));

    Store().SetValue(QStringLiteral("Gone"), QStringLiteral("/no/such/folder/anywhere"));
    // The path text is stored, but a folder item comes back only for a folder that exists.
    EXPECT_FALSE(Store().FolderItemValue(QStringLiteral("Gone")).has_value());

    Store().SetColorValue(QStringLiteral("Colour"), QColor(0x97, 0xA2, 0x42));
    EXPECT_EQ(Reopened().ColorValue(QStringLiteral("Colour")), QColor(0x97, 0xA2, 0x42));
}

TEST_F(PreferencesTest, RegisteringReplacesTheDefaultsAndExportListsThem)
{
    EXPECT_EQ(Store().Export().dump(), "{}");

    auto first = Dictionary::Create();
    first->SetValue(QStringLiteral("B"), 1);
    first->SetValue(QStringLiteral("A"), QStringLiteral("text"));
    first->SetValue(QStringLiteral("Rect"), QRect(1, 2, 3, 4));
    // A dictionary has no stored form as a default either, so this key is missing from the
    // registered keys below.
    first->SetValue(QStringLiteral("Dropped"), FromDictionary(Dictionary::Create()));
    Store().RegisterDefaults(first);
    // Registering null changes nothing: the defaults of the call before stay.
    Store().RegisterDefaults(nullptr);
    EXPECT_EQ(Store().RegisteredKeys(), (QStringList{"B", "A", "Rect"}));

    Store().SetValue(QStringLiteral("B"), 5);
    Store().SetValue(QStringLiteral("EngineOnly"), true);
    // The export follows the order of registration, B before A, and takes a stored value over its
    // default: 5, not 1. A key that is only stored, such as EngineOnly, is left out, because the
    // export goes by the registered keys.
    EXPECT_EQ(Store().Export().dump(), R"({"B":5,"A":"text","Rect":"1,2,3,4"})");

    Store().RestoreAllDefaults();
    EXPECT_FALSE(Store().HasKey(QStringLiteral("B")));
    EXPECT_TRUE(Store().HasKey(QStringLiteral("EngineOnly"))) << "keys without a default stay";

    auto second = Dictionary::Create();
    second->SetValue(QStringLiteral("A"), QStringLiteral("other"));
    Store().RegisterDefaults(second);
    // B lost its stored value in the restore above and its default in this registration, as the
    // new defaults replace the old set and are not merged into it. Nothing is left to find but the
    // empty text.
    EXPECT_TRUE(Store().Value(QStringLiteral("B")).toString().isEmpty());
    EXPECT_EQ(Store().Value(QStringLiteral("A")).toString(), QStringLiteral("other"));
}

TEST_F(PreferencesTest, StoreIsSafeFromManyThreads)
{
    auto defaults = Dictionary::Create();
    defaults->SetValue(QStringLiteral("Shared"), 1);
    // This call also makes the store before the threads start, which matters because Store()
    // creates it on first use without a lock.
    Store().RegisterDefaults(defaults);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([this, thread] {
            for (int round = 0; round < 40; ++round) {
                // Each thread writes a key of its own, so the last value is certain whatever the
                // interleaving: 39, from the last of 40 rounds. The shared default is read in
                // every round while rounds 0, 10, 20 and 30 replace the whole set.
                Store().SetValue(QStringLiteral("Key%1").arg(thread), round);
                Store().Value(QStringLiteral("Shared"));
                if (round % 10 == 0) {
                    auto again = Dictionary::Create();
                    again->SetValue(QStringLiteral("Shared"), round);
                    Store().RegisterDefaults(again);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int thread = 0; thread < 4; ++thread)
        EXPECT_EQ(Reopened().Value(QStringLiteral("Key%1").arg(thread)).toInt(), 39);
}

// A value saved at once goes past the quit's hold of the saves. On the window's thread it is
// handed over and the window never waits for its flush (which the test holds longer than the
// hand-over takes: a wait would return only after it); on another thread (a work's own) it is on
// the disk before the call returns.
TEST_F(PreferencesTest, AValueSavedAtOnceGoesPastTheHoldsAndOnlyAWorksThreadWaitsForTheDisk)
{
    Store().SetValue(QStringLiteral("Other"), 1);
    ASSERT_TRUE(lumo::test::SettingsSaved());
    {
        Preferences::SaveHold hold(Store());
        {
            lumo::test::HeldFlushes flushes(mFolder.path(), 1000);
            Store().SetValueAtOnce(QStringLiteral("Debt"), true);
            // Looked at right after the call: had the call waited for the disk, a flush would have
            // ended by now.
            EXPECT_EQ(flushes.Ended(), 0) << "the window's thread waited for the flush";
            // The hold is still in force here, so a flush that begins can only come from the value
            // that goes past it.
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return flushes.Begun() > 0; }))
                << "held back by the hold";
            EXPECT_EQ(flushes.BegunOnMainThread(), 0);
        }
        ASSERT_TRUE(lumo::test::SettingsSaved());
        // A separate UserDefaults reads the file itself; the store would answer from memory even
        // if nothing had been written.
        EXPECT_EQ(UserDefaults(File()).Object(QStringLiteral("Debt")), std::optional<QVariant>(true));

        lumo::test::HeldFlushes flushes(mFolder.path());
        // Atomic because this thread reads it while the work still runs. The plain bool beside it
        // is read only after the join.
        std::atomic<bool> returned{false};
        bool storedAtReturn = false;
        std::thread work([&] {
            Store().SetValueAtOnce(QStringLiteral("Record"), QStringLiteral("/a/folder"));
            storedAtReturn = UserDefaults(File()).Object(QStringLiteral("Record")) ==
                             std::optional<QVariant>(QStringLiteral("/a/folder"));
            returned = true;
        });
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return flushes.Held() > 0; }));
        EXPECT_TRUE(flushes.WindowTurnsWhileHeld());
        EXPECT_FALSE(returned) << "the work went on before its record was on the disk";
        // The release must come before the join: the work waits for its flush, so joining first
        // would never return.
        flushes.Release();
        work.join();
        EXPECT_TRUE(storedAtReturn);
    }
}

}  // namespace
