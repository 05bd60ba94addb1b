/*
 * Builds legacy Prefs files byte by byte and reads them back through BPrefs, which finds the file
 * in its data folder, deciphers it with a generated key and looks values up in the decoded
 * dictionary. Some tests skip the file and call the static parts of BPrefs and BDictionary
 * directly, to check record search, nesting and key handling alone. A reader loads its file at the
 * first lookup and keeps the result, so a test writes the file first and takes a new reader for
 * new content. Damage is passed to a process-wide reporter and does not throw.
 */
#include "preferences/BPrefs.h"

#include "LegacyFileBuilder.h"
#include "core/util/RuntimeException.h"
#include "preferences/BDictionary.h"
#include "preferences/PreferenceProblems.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <limits>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace lumo::preferences;
using Builder = lumo::preferences::test::LegacyFileBuilder;

namespace {

class BPrefsTest : public testing::Test {
protected:
    QString DataFolder() const { return mRoot.filePath(QStringLiteral("data")); }
    // Gives the path without creating the folder. MissingFileIsAnEmptyStoreAndCreatesTheDataFolder
    // depends on that: a folder that appears there was made by the reader.
    BPrefs Reader() const
    {
        return BPrefs([folder = DataFolder()] { return folder; });
    }
    // Replaces any earlier file, so one test can write many contents in turn. A failed assertion
    // returns from this helper only.
    void WriteFile(const QByteArray& content)
    {
        QDir().mkpath(DataFolder());
        QFile file(QDir(DataFolder()).filePath(QStringLiteral("Prefs")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The key does not depend on the reader it came from, so a file enciphered with it opens in
    // any later Reader() whose seed is left alone.
    QByteArray Key() const { return Reader().GenerateKey(); }

    QTemporaryDir mRoot;
};

TEST_F(BPrefsTest, EveryItemKindDecodes)
{
    const QByteArray window = Builder::Record({Builder::Text("Top"), Builder::Integer(10)});
    // Keys and values alternate. The same window record is stored twice, bare under Nested and
    // wrapped as an object under WindowMain, because the two decode differently.
    WriteFile(Builder::File(
        Builder::Record({
            Builder::Text("Paused"), Builder::Boolean(true),
            Builder::Text("Splitter"), Builder::Integer(-250),
            Builder::Text("Ratio"), Builder::Double(2.5),
            Builder::Text("When"), Builder::Date("2020-02-03 04:05:06"),
            Builder::Text("Name"), Builder::Text("Grüße"),
            Builder::Text("Raw"), Builder::Text("ab", -1),
            Builder::Text("Colour"), Builder::Colour(1, 2, 3),
            Builder::Text("Nil"), Builder::Nil(),
            Builder::Text("Bytes"), Builder::Bytes("xyz"),
            Builder::Text("Nested"), window,
            Builder::Text("WindowMain"), Builder::Object(window),
            Builder::Text("Folder"), Builder::Folder("/tmp"),
            Builder::Text("NoFolder"), Builder::Item(381),
            Builder::Text("Unknown"), Builder::Item(77, "q"),
        }),
        Key()));

    BPrefs reader = Reader();
    EXPECT_EQ(reader.Value("paused"), QVariant(true)) << "text keys match case-blind";
    EXPECT_EQ(reader.Value("Splitter"), QVariant::fromValue(qint64(-250)));
    EXPECT_EQ(reader.Value("Ratio").toDouble(), 2.5);
    EXPECT_EQ(reader.Value("When").toDateTime(), QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(reader.Value("Name").toString(), QStringLiteral("Grüße"));
    // The text item built with -1 comes back as raw bytes and not as a string.
    EXPECT_EQ(reader.Value("Raw"), QVariant(QByteArray("ab")));
    EXPECT_EQ(reader.Value("Colour").value<QColor>(), QColor(1, 2, 3));
    // A stored nil is present but has an invalid value. That differs from an absent key, for which
    // Value throws, so HasKey is needed to tell the two apart.
    EXPECT_TRUE(reader.HasKey("Nil"));
    EXPECT_FALSE(reader.Value("Nil").isValid());
    EXPECT_EQ(reader.Value("Bytes"), QVariant(QByteArray("xyz")));
    EXPECT_EQ(ToDictionary(reader.Value("Nested"))->Value("top").toLongLong(), 10);
    // The bytes are returned undecoded with the tag in front; Convert then searches past the tag
    // for the record inside.
    const QByteArray object = reader.Value("WindowMain").toByteArray();
    EXPECT_EQ(object, Builder::Object(window)) << "an object item keeps its tag";
    EXPECT_EQ(BDictionary::Convert(object)->Value("Top").toLongLong(), 10);
    EXPECT_EQ(ToFolderItem(reader.Value("Folder"))->Path(), QStringLiteral("/tmp"));
    EXPECT_FALSE(reader.Value("NoFolder").isValid());
    // An item of an unknown kind is handed over whole, its tag included, so nothing of it is lost.
    EXPECT_EQ(reader.Value("Unknown"), QVariant(Builder::Item(77, "q")));
    EXPECT_THROW(reader.Value("Absent"), lumo::core::OutOfBoundsException);
}

// A record's keys need not be texts. Every key a file holds is found again, a NaN number
// included, and a key stored twice keeps one entry with its later value.
TEST_F(BPrefsTest, KeysOfEveryKindAreFoundAgain)
{
    // NaN is unequal to itself, so a lookup by plain comparison would never find this key again.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One key and its value a line.
    // clang-format off
    const QByteArray file = Builder::File(Builder::Record({
                                Builder::Double(nan), Builder::Text("first"),
                                Builder::Double(2.5), Builder::Text("two and a half"),
                                Builder::Integer(7), Builder::Text("seven"),
                                Builder::Date("2020-02-03 04:05:06"), Builder::Text("date"),
                                Builder::Boolean(true), Builder::Text("yes"),
                                Builder::Colour(1, 2, 3), Builder::Text("colour"),
                                Builder::Nil(), Builder::Text("nil"),
                                Builder::Bytes("raw"), Builder::Text("bytes"),
                                Builder::Folder("/tmp"), Builder::Text("folder"),
                                Builder::Double(-nan), Builder::Text("last"),
                            }),
                            Key());
    // clang-format on
    QString problem;
    // Reads the bytes directly to get at the dictionary itself, whose entries, count and removal
    // are checked here. A null result comes with a reason in problem.
    const DictionaryPtr store = BPrefs::Read(file, Key(), &problem);
    ASSERT_TRUE(store) << problem.toStdString();
    // Ten pairs were written, but NaN and -NaN are one key, which leaves nine.
    EXPECT_EQ(store->Count(), 9);
    // Each key goes back in just as the dictionary lists it, the nil key and the colour included.
    for (const auto& [key, value] : store->Entries()) {
        SCOPED_TRACE(value.toString().toStdString());
        EXPECT_TRUE(store->HasKey(key));
        EXPECT_EQ(store->Value(key), value);
    }
    WriteFile(file);
    BPrefs reader = Reader();
    ASSERT_TRUE(reader.HasKey(nan));
    EXPECT_EQ(reader.Value(nan).toString(), QStringLiteral("last"));
    EXPECT_EQ(reader.Value(qint64(7)).toString(), QStringLiteral("seven"));
    // The NaN key is a number and must not be matched by its text form.
    EXPECT_FALSE(reader.HasKey(QStringLiteral("nan")));
    store->Remove(nan);
    EXPECT_FALSE(store->HasKey(nan));
    EXPECT_EQ(store->Count(), 8);
}

TEST_F(BPrefsTest, ADateInTheSkippedHourKeepsTheStore)
{
    // New York's clocks skip 02:00-03:00 on 2023-03-12: such a stored wall-clock time must not
    // spoil the other values of the file.
    lumo::test::ScopedTimeZone zone("America/New_York");
    // The zone has to be set before the file is read, as the stored time carries no zone and is
    // taken as local.
    WriteFile(Builder::File(Builder::Record({Builder::Text("When"), Builder::Date("2023-03-12 02:30:00"),
                                             Builder::Text("Paused"), Builder::Boolean(true)}),
                            Key()));
    BPrefs reader = Reader();
    ASSERT_TRUE(reader.HasKey("Paused"));
    EXPECT_EQ(reader.Value("Paused"), QVariant(true));
    const QDateTime when = reader.Value("When").toDateTime();
    ASSERT_TRUE(when.isValid());
    // The time is moved on by the skipped hour, from 02:30 to 03:30, and stays valid.
    EXPECT_EQ(when, QDateTime(QDate(2023, 3, 12), QTime(3, 30)));
}

TEST_F(BPrefsTest, HeaderFlagsAndRecordShapes)
{
    const QByteArray record = Builder::Record({Builder::Text("a"), Builder::Integer(1)});
    // Each accepted file gives 1 for a and a refused one gives no a. In the repeated key case the
    // first value is 0, so reading 1 proves that the later one won. The version must be at least
    // 256, and 0x8100 is refused although it is larger when unsigned; as a signed 16-bit number it
    // is -32512.
    const struct {
        const char* name;
        QByteArray file;
        bool holdsA;
    } cases[] = {
        {"plain body, flags 0", Builder::File(record, {}, 0), true},
        {"plain body, flags 1", Builder::File(record, {}, 1), true},
        {"enciphered", Builder::File(record, Key()), true},
        {"version 256", Builder::File(record, {}, 0, 256), true},
        {"version 255", Builder::File(record, {}, 0, 255), false},
        {"version with the top bit set", Builder::File(record, {}, 0, 0x8100), false},
        {"wrong magic", QByteArray("XPrefs") + Builder::File(record, {}, 0).mid(6), false},
        {"bytes before the record", Builder::File(QByteArray("\x01\x02\x03", 3) + record, {}, 0), true},
        {"record is only the tag", Builder::File(Builder::Word(91), {}, 0), false},
        {"too short for a header", QByteArray("BPre"), false},
        {"odd item count drops the last key",
         Builder::File(Builder::Record({Builder::Text("a"), Builder::Integer(1), Builder::Text("b")}), {}, 0), true},
        {"repeated key keeps the last value",
         Builder::File(Builder::Record({Builder::Text("a"), Builder::Integer(0), Builder::Text("a"), Builder::Integer(1)}),
                       {}, 0),
         true},
    };
    for (const auto& entry : cases) {
        WriteFile(entry.file);
        BPrefs reader = Reader();
        EXPECT_EQ(reader.HasKey("a"), entry.holdsA) << entry.name;
        if (entry.holdsA) {
            EXPECT_EQ(reader.Value("a").toLongLong(), 1) << entry.name;
        }
        // Holds for the odd record too: its b has no value after it and is dropped, while the
        // complete pair before it stays.
        EXPECT_FALSE(reader.HasKey("b")) << entry.name;
    }
}

TEST_F(BPrefsTest, DamagedFilesNeverReadOutOfBoundsOrThrow)
{
    QStringList reports;
    // Captures the local list by reference, so the reporter is taken out again once the reports
    // are counted.
    PreferenceProblems::InstallReporter([&reports](const QString&, const QString& problem) { reports.append(problem); });
    const QByteArray good = Builder::Record({Builder::Text("a"), Builder::Integer(1), Builder::Text("b"), Builder::Double(1)});
    // In the first two entries mid(6) cuts off the two-byte tag and the four-byte table end, which
    // are then written anew with a bad end. The others keep a sound table and damage the payload
    // of a single item.
    QList<QByteArray> damaged{
        Builder::Word(91) + Builder::Long(0x7FFFFFF0) + good.mid(6),  // table end past the record
        Builder::Word(91) + Builder::Long(-8) + good.mid(6),          // negative table end
        Builder::Record({Builder::Text("a"), Builder::Item(2, "\x01")}),  // short integer payload
        Builder::Record({Builder::Text("a"), Builder::Item(5, "\x01\x02")}),  // short double
        Builder::Record({Builder::Text("a"), Builder::Item(7, "2020-01")}),   // short date
        Builder::Record({Builder::Text("a"), Builder::Item(16, "\x01")}),     // short colour
        Builder::Record({Builder::Text("a"), Builder::Item(91, Builder::Long(99))}),  // damaged nested record
    };
    // Offsets that point backwards or beyond the end.
    QByteArray backwards = good;
    // The offsets start at byte 6, four bytes each. An offset of 3 makes the first item start
    // inside the table end field.
    backwards.replace(6, 4, Builder::Long(3));
    damaged.append(backwards);
    QByteArray beyond = good;
    // Bytes 10 to 13 are the second offset, set here to ten bytes past the end of the record.
    beyond.replace(10, 4, Builder::Long(qint32(good.size() + 10)));
    damaged.append(beyond);
    for (int round = 0; round < 300; ++round) {  // random corruption of a sound record
        QByteArray noisy = good;
        const int flips = 1 + int(QRandomGenerator::global()->bounded(4));
        for (int flip = 0; flip < flips; ++flip)
            noisy[QRandomGenerator::global()->bounded(int(noisy.size()))] = char(QRandomGenerator::global()->bounded(256));
        // Cuts the record at a random length from zero up to its full size, so truncation is tried
        // together with the changed bytes.
        damaged.append(noisy.left(QRandomGenerator::global()->bounded(int(noisy.size()) + 1)));
    }
    for (const QByteArray& body : damaged) {
        // Enciphered with the right key, so the damage reaches the record parser and is not hidden
        // by failed deciphering.
        WriteFile(Builder::File(body, Key()));
        BPrefs reader = Reader();
        EXPECT_NO_THROW(reader.HasKey("a"));
    }
    // Seven damaged records from the list and the two with bad offsets. The random ones can remain
    // readable, so there is no exact number to expect.
    EXPECT_GE(reports.size(), 9);
    PreferenceProblems::InstallReporter({});

    // Deeply nested records are refused rather than exhausting the stack.
    QByteArray nested = Builder::Record({});
    // Wraps the record in a thousand more, each the value of the key n in the next.
    for (int depth = 0; depth < 1000; ++depth)
        nested = Builder::Record({Builder::Text("n"), nested});
    EXPECT_EQ(BDictionary::Convert(nested), nullptr);
}

TEST_F(BPrefsTest, ConvertFindsTheRecordInSmallBlocks)
{
    EXPECT_EQ(BDictionary::Convert(QByteArray()), nullptr);
    EXPECT_EQ(BDictionary::Convert(QByteArray(1, '\x5b')), nullptr);
    // The two-byte tag alone is enough for Convert, although a file with just this body holds no
    // keys. Half a tag, as above, is not.
    EXPECT_NE(BDictionary::Convert(Builder::Word(91)), nullptr);
    EXPECT_EQ(BDictionary::Convert(Builder::Word(92)), nullptr);
    // The record need not start at the first byte: the search steps over the leading 07.
    EXPECT_NE(BDictionary::Convert(QByteArray(1, '\x07') + Builder::Word(91)), nullptr);
    // The tag 91 is the bytes 00 5b. When more follows, the next two bytes must be zero, and here
    // they are 00 01.
    EXPECT_EQ(BDictionary::Convert(QByteArray("\x00\x5b\x00\x01", 4)), nullptr) << "needs the zero word after the tag";
}

TEST_F(BPrefsTest, KeyScheduleAndDeciphering)
{
    const QByteArray key = Key();
    EXPECT_EQ(key.size(), 74);
    EXPECT_EQ(BDictionary::EncryptionKey(key), key) << "a key text of 64 bytes or more is used as it is";
    EXPECT_EQ(BDictionary::EncryptionKey(QByteArray(64, 'k')), QByteArray(64, 'k'));
    const QByteArray derived = BDictionary::EncryptionKey(QByteArray(63, 'k'));
    EXPECT_EQ(derived.size(), 64);
    // A text one byte short of 64 is not just padded with its own letter; the key is derived from
    // it.
    EXPECT_NE(derived, QByteArray(63, 'k') + 'k');
    EXPECT_NE(BDictionary::EncryptionKey("short"), BDictionary::EncryptionKey("shorter"));

    QByteArray empty;
    EXPECT_TRUE(BDictionary::Decrypt(empty, key).isEmpty());
    // A key text of 64 bytes is the key itself: an odd key byte is taken away, an even one
    // added, modulo 256, and the key starts again after its last byte.
    QByteArray plainKey(64, '\x02');
    plainKey[0] = '\x03';
    plainKey[63] = '\x81';
    // The length is given because the literal ends in a zero byte. With the 60 zeros the data
    // covers the key once, and the last byte, at index 64, meets the key's first byte again.
    QByteArray data("\x10\x01\xff\x00", 4);
    data.append(QByteArray(60, '\x00'));
    data.append("\x13", 1);
    BDictionary::Decrypt(data, plainKey);
    // Decrypt changes the data in place. 0x10 - 0x03 = 0x0d with the odd key byte; then 0x01, 0xff
    // and 0x00 plus 0x02 give 0x03, 0x01 and 0x02, the middle one wrapping round.
    EXPECT_EQ(data.left(4), QByteArray("\x0d\x03\x01\x02", 4));
    EXPECT_EQ(uchar(data[63]), 0x7f);  // 0x00 - 0x81
    EXPECT_EQ(uchar(data[64]), 0x10);  // 0x13 - 0x03: the key's first byte again

    BPrefs reader = Reader();
    reader.SetSeedKey(QStringLiteral("another seed"));
    EXPECT_NE(reader.GenerateKey(), key);
    // This comes to 74, the size of the default key as well, so the two keys differ in their bytes
    // and not in length.
    EXPECT_EQ(reader.GenerateKey().size(), 63 + 11 % 12);
}

TEST_F(BPrefsTest, MissingFileIsAnEmptyStoreAndCreatesTheDataFolder)
{
    BPrefs reader = Reader();
    EXPECT_FALSE(QDir(DataFolder()).exists());
    // Asking for the file's path is what creates the folder, so the check before it has to come
    // first.
    EXPECT_EQ(reader.PrefsFile().Path(), QDir(DataFolder()).filePath(QStringLiteral("Prefs")));
    EXPECT_TRUE(QDir(DataFolder()).exists());
    // This lookup loads the store, empty for want of a file, and so fixes what the reader answers
    // after the file is written.
    EXPECT_FALSE(reader.HasKey("Paused"));
    WriteFile(Builder::File(Builder::Record({Builder::Text("Paused"), Builder::Boolean(true)}), Key()));
    EXPECT_FALSE(reader.HasKey("Paused")) << "the store is loaded once";
}

}  // namespace
