/*
 * Feeds XML texts and files to XMLDictionary1::LoadXML and checks two results: the accepted flag
 * it returns and what the dictionary holds afterwards. Describe flattens a dictionary, nested ones
 * included, into a single line, so most tests compare one string rather than walk the entries.
 * Some tests build a Dictionary in memory, send it through ExportXMLString or SaveXML in the
 * xmldict or the plist dialect, and load the result into a second Dictionary. Loading adds to the
 * dictionary it is given, so a test that needs a clean result creates a new one for each load.
 */
#include "preferences/XMLDictionary1.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumo::preferences;

namespace {

// A compact description of a dictionary's contents: "key=kind:value" joined by "; ", nested
// dictionaries in braces, arrays in brackets.
QString Describe(const QVariant& value)
{
    // Dictionaries are tested for before the switch because they have no case in it; one that
    // slipped through would come out as "?". Each member is described by a recursive call, so a
    // dictionary that contains itself must not be passed in.
    if (const DictionaryPtr dictionary = ToDictionary(value)) {
        QStringList parts;
        // Entries are listed in the order the dictionary gives them, so the expected strings pin
        // that order as well as the values. A load of "a" and then "b" must read "{a=...; b=...}".
        for (const auto& [key, member] : dictionary->Entries())
            parts.append(key.toString() + "=" + Describe(member));
        return "{" + parts.join("; ") + "}";
    }
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& item : value.toList())
            parts.append(Describe(item));
        return "[" + parts.join(", ") + "]";
    }
    // Only the 64-bit type has a case. A variant holding a plain int would fall to the default and
    // print "?", so "i:" also proves that the reader stores integers as qint64.
    case QMetaType::LongLong:
        return "i:" + QString::number(value.toLongLong());
    case QMetaType::Double:
        // QString::number keeps six significant digits by default, enough for the values used
        // here: 1.5e3 prints as "r:1500" and 0.1 as "r:0.1".
        return "r:" + QString::number(value.toDouble());
    case QMetaType::QString:
        return "s:" + value.toString();
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    // Milliseconds are left out of the text, so a difference below one second does not show in a
    // comparison.
    case QMetaType::QDateTime:
        return "d:" + value.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    case QMetaType::QByteArray:
        return "b:" + QString::fromLatin1(value.toByteArray().toHex());
    // HexArgb puts the alpha first, so an opaque colour starts with "ff": the text "#97A242" is
    // described as "c:#ff97a242".
    case QMetaType::QColor:
        return "c:" + value.value<QColor>().name(QColor::HexArgb);
    // A valid variant of a type without a case, such as a FolderItem, becomes "?", while an
    // invalid one becomes "nil". Tests that care about the content behind a "?" must look at it
    // separately.
    default:
        return value.isValid() ? QString("?") : QString("nil");
    }
}

// One row of the table: the text to load, whether LoadXML must return true, and the Describe text
// of the dictionary afterwards. The contents are compared for refused documents too, and there
// they are "{}".
struct ReadCase {
    const char* name;
    const char* document;
    bool accepted;
    const char* contents;
};

// The rows fall into groups: the root element and its version, the pairing of keys with values,
// empty elements, and the text forms of the single value types.
TEST(XMLDictionaryReaderTest, DocumentsOfBothDialectsAndOddShapes)
{
    // A value is stored only when a key directly before it is waiting. In "value before key" the
    // leading true has no key and is lost. In "two keys in a row" neither a nor b gets the true,
    // and pairing recovers at c, which gives "{c=i:1}". An unknown element uses up the key, so the
    // true after it is dropped as well. A bare array at the root has no key of its own and is
    // stored under "cfarray". A repeated key replaces the earlier value, except that two
    // dictionaries are merged: y changes from 2 to 3 and x stays.
    const ReadCase cases[] = {
        {"xmldict", "<xmldict version=\"1.1\"><key>a</key><integer>5</integer><key>b</key><string> x </string></xmldict>",
         true, "{a=i:5; b=s: x }"},
        {"plist dict", "<plist version=\"1.0\">\n<dict><key>a</key><true/></dict></plist>", true, "{a=true}"},
        {"plist array", "<plist version=\"1.0\"><array><integer>1</integer><string>2</string></array></plist>", true,
         "{cfarray=[i:1, s:2]}"},
        {"plist array, then members", "<plist version=\"1.0\"><array><true/></array>\n<key>a</key><integer>1</integer></plist>",
         true, "{cfarray=[true]; a=i:1}"},
        {"plist other element", "<plist version=\"1.0\"><integer>5</integer></plist>", false, "{}"},
        {"plist without element", "<plist version=\"1.0\"> </plist>", false, "{}"},
        {"plist too new", "<plist version=\"1.1\"><dict><key>a</key><true/></dict></plist>", false, "{}"},
        {"xmldict too new", "<xmldict version=\"2.0\"><key>a</key><true/></xmldict>", false, "{}"},
        {"no version", "<xmldict><key>a</key><false/></xmldict>", true, "{a=false}"},
        {"root array", "<array version=\"1.0\"><true/></array>", true, "{cfarray=[true]}"},
        {"root dict", "<dict><key>a</key><real>1.5e3</real></dict>", true, "{a=r:1500}"},
        {"root other", "<other><key>a</key><true/></other>", true, "{}"},
        {"not well-formed", "<xmldict><key>a</key>", false, "{}"},
        {"value before key", "<xmldict><true/><key>a</key><false/></xmldict>", true, "{a=false}"},
        {"two keys in a row", "<xmldict><key>a</key><key>b</key><true/><key>c</key><integer>1</integer></xmldict>", true,
         "{c=i:1}"},
        {"unknown element drops the key", "<xmldict><key>a</key><thing/><true/></xmldict>", true, "{}"},
        {"later key wins", "<xmldict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></xmldict>", true,
         "{a=i:2}"},
        {"dicts merge", "<xmldict><key>d</key><dict><key>x</key><integer>1</integer><key>y</key><integer>2</integer></dict>"
                        "<key>d</key><dict><key>y</key><integer>3</integer></dict></xmldict>",
         true, "{d={x=i:1; y=i:3}}"},
        {"empty elements",
         "<xmldict><key>i</key><integer/><key>r</key><real/><key>s</key><string/><key>b</key><data/>"
         "<key>d</key><dict/><key>a</key><array/><key>c</key><color/><key>n</key><null/></xmldict>",
         true, "{i=i:0; r=r:0; s=s:; b=b:; d={}; a=[]; c=c:#ff000000; n=nil}"},
        {"capitals", "<XMLDICT><KEY>a</KEY><STRING>x</STRING></XMLDICT>", true, "{a=s:x}"},
        {"integers", "<xmldict><key>a</key><integer>12.9</integer><key>b</key><integer>-12.9</integer>"
                     "<key>c</key><integer>none</integer><key>d</key><integer>9007199254740993</integer></xmldict>",
         true, "{a=i:12; b=i:-12; c=i:0; d=i:9007199254740993}"},
        {"dates", "<xmldict><key>a</key><date>2023-06-01T14:05:09Z</date><key>b</key><date>2023-06-01 14:05:09</date>"
                  "<key>c</key><date>2023-06-01T14:05:09z</date></xmldict>",
         true, "{a=d:2023-06-01 14:05:09; b=d:2023-06-01 14:05:09; c=nil}"},
        {"colours", "<xmldict><key>a</key><color>#FF</color><key>b</key><color>#97A242</color></xmldict>", true,
         "{a=c:#ff0000ff; b=c:#ff97a242}"},
        {"data with line breaks", "<xmldict><key>a</key><data>\n\t\tAAEC\n\t\t/w==\n\t</data></xmldict>", true,
         "{a=b:000102ff}"},
        {"comment inside a string", "<xmldict><key>a</key><string>x<!-- c -->y</string></xmldict>", true,
         "{a=s:x<!-- c -->y}"},
        {"nested cfarray", "<xmldict><key>a</key><dict><integer>5</integer></dict></xmldict>", true, "{a={}}"},
    };
    // EXPECT is used instead of ASSERT, so one failing row does not hide the rows after it; the
    // streamed name tells which row it was.
    for (const ReadCase& entry : cases) {
        // A new dictionary for every row, because LoadXML keeps what is already there and members
        // of one row would show up in the next.
        auto dictionary = Dictionary::Create();
        EXPECT_EQ(XMLDictionary1::LoadXML(dictionary, QString::fromUtf8(entry.document)), entry.accepted) << entry.name;
        EXPECT_EQ(Describe(FromDictionary(dictionary)), QString::fromUtf8(entry.contents)) << entry.name;
    }
}

// Covers a local time that does not exist, in both date spellings, on reading and on writing back.
TEST(XMLDictionaryReaderTest, DatesInTheSkippedHourAreNotLost)
{
    // New York's clocks skip 02:00-03:00 on 2023-03-12; a date written elsewhere may show such a
    // time. It reads as the clock shows it after the change, and is written back, not dropped.
    lumo::test::ScopedTimeZone zone("America/New_York");
    auto dictionary = Dictionary::Create();
    // The "Z" is not read as UTC. 02:30 UTC would be 21:30 on 11 March in New York, but b must
    // equal a, so both spellings are taken as the time on the local clock.
    ASSERT_TRUE(XMLDictionary1::LoadXML(dictionary, QStringLiteral("<xmldict><key>a</key><date>2023-03-12 02:30:00</date>"
                                                                   "<key>b</key><date>2023-03-12T02:30:00Z</date>"
                                                                   "</xmldict>")));
    // Built while the New York zone is in force, because a QDateTime made from a date and a time
    // means local time. 02:30 plus the skipped hour gives 03:30.
    const QDateTime expected(QDate(2023, 3, 12), QTime(3, 30));
    EXPECT_EQ(dictionary->Value(QStringLiteral("a")).toDateTime(), expected);
    EXPECT_EQ(dictionary->Value(QStringLiteral("b")).toDateTime(), expected);
    // The exported text holds the moved time, so the hour shown in the file changes from 02:30 to
    // 03:30 after one load and save.
    EXPECT_TRUE(XMLDictionary1::ExportXMLString(dictionary, false, false).contains("<date>2023-03-12 03:30:00</date>"));
}

// LoadXML writes into the dictionary it receives and does not clear it first. Callers that want
// only the file's contents have to pass an empty one.
TEST(XMLDictionaryReaderTest, LoadingFillsInPlaceAndKeepsOtherKeys)
{
    auto dictionary = Dictionary::Create();
    // Stored as qint64 because this value never passes through the reader, and Describe has no
    // case for a plain int. The second value may be an int, since the load replaces it.
    dictionary->SetValue(QStringLiteral("kept"), QVariant::fromValue(qint64(1)));
    dictionary->SetValue(QStringLiteral("replaced"), 1);
    ASSERT_TRUE(XMLDictionary1::LoadXML(dictionary, QStringLiteral("<xmldict><key>replaced</key><integer>2</integer></xmldict>")));
    EXPECT_EQ(Describe(FromDictionary(dictionary)), QStringLiteral("{kept=i:1; replaced=i:2}"));
}

// Sends one value of each kind through both dialects, with and without indentation. The xmldict
// pass goes through a file and the plist pass through a string, so both LoadXML overloads are
// used.
TEST(XMLDictionaryReaderTest, WhatTheWriterWritesReadsBack)
{
    QTemporaryDir folder;
    auto nested = Dictionary::Create();
    nested->SetValue(QStringLiteral("n"), 1);
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("nil"), QVariant());
    top->SetValue(QStringLiteral("bool"), true);
    top->SetValue(QStringLiteral("int"), 7);
    // Minus two to the power of 60, that is -1152921504606846976, which does not fit in 32 bits.
    top->SetValue(QStringLiteral("int64"), QVariant::fromValue(qint64(-(qint64(1) << 60))));
    top->SetValue(QStringLiteral("real"), 0.1);
    // The 500 milliseconds do not show in the expected text, which ends at 14:05:09.
    top->SetValue(QStringLiteral("date"), QDateTime(QDate(2023, 6, 1), QTime(14, 5, 9, 500)));
    // The two spaces and the tab at the end must survive, so the reader may not trim strings, and
    // the letters outside ASCII check the encoding of the saved file.
    top->SetValue(QStringLiteral("string"), QStringLiteral("Grüße  \t"));
    top->SetValue(QStringLiteral("dict"), FromDictionary(nested));
    top->SetValue(QStringLiteral("array"), QVariantList{1, QStringLiteral("x"), QVariantList{true}});
    // 50 bytes make 68 Base64 characters, more than the 45 the writer puts on a line, so the
    // indented pass also checks that the reader joins broken lines.
    top->SetValue(QStringLiteral("bytes"), QByteArray(50, '\x01'));
    top->SetValue(QStringLiteral("colour"), QVariant::fromValue(QColor(1, 2, 3)));
    top->SetValue(QStringLiteral("folder"), QVariant::fromValue(FolderItem(folder.path())));
    // A QPoint has no element in either dialect. It is written as null in xmldict and as false in
    // plist, and so shares the placeholder of the "nil" entry below.
    top->SetValue(QStringLiteral("other"), QVariant(QPoint(1, 2)));
    // The same dictionary a second time. The writer gives its members only at the first place,
    // "dict", so this one comes back as "{}".
    top->SetValue(QStringLiteral("again"), FromDictionary(nested));

    // %1 stands for null and for the unsupported type, %2 for the colour and %3 for the folder,
    // the values on which the dialects differ. Replacing "00" by "01" in 100 zeros gives "01"
    // fifty times, the hex form of the 50 bytes.
    const QString common = "nil=%1; bool=true; int=i:7; int64=i:-1152921504606846976; real=r:0.1; "
                           "date=d:2023-06-01 14:05:09; string=s:Grüße  \t; dict={n=i:1}; array=[i:1, s:x, [true]]; "
                           "bytes=b:" + QString(100, '0').replace("00", "01") + "; colour=%2; folder=%3; other=%1; again={}";
    for (const bool indent : {true, false}) {
        auto xmldict = Dictionary::Create();
        const FolderItem file(folder.filePath(QStringLiteral("x.prefs")));
        ASSERT_TRUE(XMLDictionary1::SaveXML(top, file, false, indent));
        ASSERT_TRUE(XMLDictionary1::LoadXML(xmldict, file));
        // Describe shows a folder only as "?", so its type and path are checked here on their own.
        const QVariant item = xmldict->Value(QStringLiteral("folder"));
        ASSERT_TRUE(IsFolderItem(item));
        EXPECT_EQ(item.value<FolderItem>().Path(), FolderItem(folder.path()).Path());
        EXPECT_EQ(Describe(FromDictionary(xmldict)), "{" + common.arg("nil", "c:#ff010203", "?") + "}");

        auto plist = Dictionary::Create();
        ASSERT_TRUE(XMLDictionary1::LoadXML(plist, XMLDictionary1::ExportXMLString(top, true, indent)));
        // The plist dialect has no element for null, colour, folder or unknown types; they are
        // written as false, and that is what is read back. Such a round trip loses these values.
        EXPECT_EQ(Describe(FromDictionary(plist)), "{" + common.arg("false", "false", "false") + "}");
    }
}

// The key "cfarray" is special at the top level: its value is written without a key, and what
// comes back depends on the dialect.
TEST(XMLDictionaryReaderTest, TopLevelCfarrayComesBackByDialect)
{
    const struct {
        QVariant value;
        const char* xmldict;
        const char* plist;
        bool plistAccepted;
    } cases[] = {
        {QVariantList{1, 2}, "{}", "{cfarray=[i:1, i:2]}", true},
        {QVariant(5), "{}", "{}", false},
    };
    for (const auto& entry : cases) {
        auto top = Dictionary::Create();
        top->SetValue(QStringLiteral("cfarray"), entry.value);
        auto fromXmlDict = Dictionary::Create();
        EXPECT_TRUE(XMLDictionary1::LoadXML(fromXmlDict, XMLDictionary1::ExportXMLString(top, false, true)));
        EXPECT_EQ(Describe(FromDictionary(fromXmlDict)), QString::fromLatin1(entry.xmldict));
        auto fromPlist = Dictionary::Create();
        EXPECT_EQ(XMLDictionary1::LoadXML(fromPlist, XMLDictionary1::ExportXMLString(top, true, true)), entry.plistAccepted);
        EXPECT_EQ(Describe(FromDictionary(fromPlist)), QString::fromLatin1(entry.plist));
    }
    // With a dictionary under "cfarray", its members come back at the top level and the "cfarray"
    // key itself is gone.
    auto members = Dictionary::Create();
    members->SetValue(QStringLiteral("a"), 1);
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("cfarray"), FromDictionary(members));
    auto fromPlist = Dictionary::Create();
    EXPECT_TRUE(XMLDictionary1::LoadXML(fromPlist, XMLDictionary1::ExportXMLString(top, true, true)));
    EXPECT_EQ(Describe(FromDictionary(fromPlist)), QStringLiteral("{a=i:1}"));
}

// Entities can enter a document from a file, from an external DTD or from declarations inside the
// document. For each way a marker word is planted that must not turn up in the loaded value.
TEST(XMLDictionaryReaderTest, NoDtdIsLoadedAndNoEntityExpanded)
{
    QTemporaryDir folder;
    const QString secret = folder.filePath(QStringLiteral("secret.txt"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TOPSECRET");
    file.close();
    const QString dtd = folder.filePath(QStringLiteral("evil.dtd"));
    QFile dtdFile(dtd);
    ASSERT_TRUE(dtdFile.open(QIODevice::WriteOnly));
    dtdFile.write("<!ENTITY fromdtd \"FROMDTD\">");
    dtdFile.close();

    // The first text names a file as an entity, the second takes its entity from a DTD file, and
    // the third builds one entity from another and also uses it in the version attribute.
    const QString documents[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xmldict [<!ENTITY xxe SYSTEM \"file://" + secret +
            "\">]>\n<xmldict><key>a</key><string>&xxe;</string></xmldict>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xmldict SYSTEM \"file://" + dtd +
            "\">\n<xmldict><key>a</key><string>&fromdtd;</string></xmldict>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xmldict [<!ENTITY big \"LOTS\"><!ENTITY bigger \"&big;&big;\">]>\n"
        "<xmldict version=\"&bigger;\"><key>a</key><string>&bigger;</string></xmldict>",
    };
    for (const QString& document : documents) {
        auto dictionary = Dictionary::Create();
        // The return value is ignored on purpose: the test does not fix whether such a document is
        // accepted, only that no replacement text reaches the value.
        XMLDictionary1::LoadXML(dictionary, document);
        const QString value = dictionary->Value(QStringLiteral("a")).toString();
        EXPECT_FALSE(value.contains("TOPSECRET")) << value.toStdString();
        EXPECT_FALSE(value.contains("FROMDTD")) << value.toStdString();
        EXPECT_FALSE(value.contains("LOTS")) << value.toStdString();
    }
    // The DOCTYPE line this module writes names a URL; reading it back must not reach for it.
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("k"), 1);
    auto back = Dictionary::Create();
    EXPECT_TRUE(XMLDictionary1::LoadXML(back, XMLDictionary1::ExportXMLString(top, true, true)));
    EXPECT_EQ(back->Value(QStringLiteral("k")).toLongLong(), 1);
}

// A missing file and a folder in place of a file both answer false, and the dictionary stays
// empty.
TEST(XMLDictionaryReaderTest, UnreadableFileAnswersFalse)
{
    QTemporaryDir folder;
    auto dictionary = Dictionary::Create();
    EXPECT_FALSE(XMLDictionary1::LoadXML(dictionary, FolderItem(folder.filePath(QStringLiteral("missing.prefs")))));
    EXPECT_FALSE(XMLDictionary1::LoadXML(dictionary, FolderItem(folder.path())));
    EXPECT_EQ(dictionary->Count(), 0);
}

}  // namespace
