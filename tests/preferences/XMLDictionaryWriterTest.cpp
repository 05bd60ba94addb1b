/*
 * Pins the exact text that XMLDictionary1 writes, since other readers of these files depend on it.
 * Most tests build a Dictionary, call ExportXMLString with the dialect (plist or xmldict) and the
 * indent flag, and compare the whole string or a part of it with a literal. The prologue constants
 * are shared by the expected texts. The last two tests go further: one loads the text again to see
 * that awkward characters survive, and one saves to disk and looks at the file and its folder.
 */
#include "preferences/XMLDictionary1.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace lumo::preferences;

namespace {

// Each prologue constant ends in a newline, so an expected text is simply the declaration, the
// DOCTYPE of the dialect and the body joined together.
const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
const QString kXmlDictDoctype = QStringLiteral(
    "<!DOCTYPE xmldict PUBLIC \"-//Vururerir//DTD XMLDICT 1.1//EN\" \"http://www.vururerir.com/DTDs/XMLDict-1.1.dtd\">\n");
const QString kPlistDoctype = QStringLiteral(
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n");

// Holds one value of each common kind, in the order in which they must be written. The two nested
// dictionaries take the indentation down to three tabs.
DictionaryPtr Sample()
{
    auto inner = Dictionary::Create();
    inner->SetValue(QStringLiteral("deep"), true);
    auto middle = Dictionary::Create();
    middle->SetValue(QStringLiteral("inner"), FromDictionary(inner));
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("count"), -42);
    top->SetValue(QStringLiteral("ratio"), 0.25);
    top->SetValue(QStringLiteral("name"), QStringLiteral("A & B <c>"));
    top->SetValue(QStringLiteral("when"), QDateTime(QDate(2023, 6, 1), QTime(14, 5, 9)));
    top->SetValue(QStringLiteral("off"), false);
    top->SetValue(QStringLiteral("nothing"), QVariant());
    top->SetValue(QStringLiteral("colour"), QVariant::fromValue(QColor(255, 0, 0)));
    top->SetValue(QStringLiteral("list"), QVariantList{1, QStringLiteral("two")});
    top->SetValue(QStringLiteral("middle"), FromDictionary(middle));
    return top;
}

// A key and its value stand on separate lines at the same depth, and each array or dict adds one
// tab. The date has a space between day and time and no zone letter, and the colour is written in
// capitals without alpha.
TEST(XMLDictionaryWriterTest, XmlDictDialectIndented)
{
    const QString expected = kXmlDeclaration + kXmlDictDoctype +
                             "<xmldict version=\"1.1\">\n"
                             "\t<key>count</key>\n\t<integer>-42</integer>\n"
                             "\t<key>ratio</key>\n\t<real>0.25</real>\n"
                             "\t<key>name</key>\n\t<string>A &amp; B &lt;c&gt;</string>\n"
                             "\t<key>when</key>\n\t<date>2023-06-01 14:05:09</date>\n"
                             "\t<key>off</key>\n\t<false/>\n"
                             "\t<key>nothing</key>\n\t<null/>\n"
                             "\t<key>colour</key>\n\t<color>#FF0000</color>\n"
                             "\t<key>list</key>\n\t<array>\n\t\t<integer>1</integer>\n\t\t<string>two</string>\n\t</array>\n"
                             "\t<key>middle</key>\n\t<dict>\n"
                             "\t\t<key>inner</key>\n\t\t<dict>\n"
                             "\t\t\t<key>deep</key>\n\t\t\t<true/>\n"
                             "\t\t</dict>\n"
                             "\t</dict>\n"
                             "</xmldict>\n";
    EXPECT_EQ(XMLDictionary1::ExportXMLString(Sample(), false, true), expected);
}

// The same kinds of value in the plist dialect, where dates take the "T...Z" form and values
// without a plist element become false.
TEST(XMLDictionaryWriterTest, PlistDialectIndented)
{
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("when"), QDateTime(QDate(2023, 6, 1), QTime(14, 5, 9)));
    top->SetValue(QStringLiteral("nothing"), QVariant());
    top->SetValue(QStringLiteral("colour"), QVariant::fromValue(QColor(0, 0, 255)));
    // A float is a different variant type from a double. It is written as false here, although 1.5
    // as a double would be written as a real.
    top->SetValue(QStringLiteral("single"), QVariant(1.5f));
    top->SetValue(QStringLiteral("n"), 5);
    // The dict stands at the left margin like the plist element around it, so the keys have one
    // tab and not two.
    const QString expected = kXmlDeclaration + kPlistDoctype +
                             "<plist version=\"1.0\">\n<dict>\n"
                             "\t<key>when</key>\n\t<date>2023-06-01T14:05:09Z</date>\n"
                             "\t<key>nothing</key>\n\t<false/>\n"
                             "\t<key>colour</key>\n\t<false/>\n"
                             "\t<key>single</key>\n\t<false/>\n"
                             "\t<key>n</key>\n\t<integer>5</integer>\n"
                             "</dict>\n</plist>\n";
    EXPECT_EQ(XMLDictionary1::ExportXMLString(top, true, true), expected);
}

// Covers the documents whose shape differs from a plain list of keys and values: no members at
// all, and a "cfarray" entry, whose value is written without its key.
TEST(XMLDictionaryWriterTest, EmptyAndCfarrayDocuments)
{
    const auto empty = Dictionary::Create();
    const auto cfarray = Dictionary::Create();
    // Spelled with capitals on purpose: the special key is recognised whatever its letter case.
    cfarray->SetValue(QStringLiteral("CFArray"), QVariantList{1, 2});
    auto nestedCfarray = Dictionary::Create();
    // Below the top level the rule holds too, and for a value that is not an array: the dict
    // contains a bare integer. Read back, that integer has no key and is dropped.
    nestedCfarray->SetValue(QStringLiteral("cfarray"), 5);
    auto holder = Dictionary::Create();
    holder->SetValue(QStringLiteral("x"), FromDictionary(nestedCfarray));

    // The rows without indentation still have a newline before the closing root tag and after it;
    // only the line breaks and tabs between the members disappear.
    const struct {
        DictionaryPtr dictionary;
        bool plist;
        bool indent;
        const char* body;
    } cases[] = {
        {empty, false, true, "<xmldict version=\"1.1\">\n</xmldict>\n"},
        {empty, true, true, "<plist version=\"1.0\">\n<dict>\n</dict>\n</plist>\n"},
        {cfarray, true, false, "<plist version=\"1.0\"><array><integer>1</integer><integer>2</integer></array>\n</plist>\n"},
        {cfarray, false, false, "<xmldict version=\"1.1\"><array><integer>1</integer><integer>2</integer></array>\n</xmldict>\n"},
        {holder, false, false, "<xmldict version=\"1.1\"><key>x</key><dict><integer>5</integer></dict>\n</xmldict>\n"},
    };
    for (const auto& entry : cases) {
        const QString text = XMLDictionary1::ExportXMLString(entry.dictionary, entry.plist, entry.indent);
        const QString prologue = kXmlDeclaration + (entry.plist ? kPlistDoctype : kXmlDictDoctype);
        EXPECT_EQ(text, prologue + QString::fromLatin1(entry.body));
    }
}

// Long data is broken into lines only when indentation is on, and the break counts Base64
// characters, not bytes.
TEST(XMLDictionaryWriterTest, Base64LinesOf45Characters)
{
    // 100 bytes are 34 groups of three, the last one padded, and each group gives four characters:
    // 34 times 4 is 136. Three lines of 45 use 135 of them, so the last line holds a single
    // character.
    const QByteArray bytes(100, '\x5a');  // 136 Base64 characters: lines of 45, 45, 45 and 1
    const QString encoded = QString::fromLatin1(bytes.toBase64());
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("blob"), bytes);
    auto nested = Dictionary::Create();
    // Empty data one level deeper: the opening and closing tags still stand on separate lines,
    // with no empty line between them.
    nested->SetValue(QStringLiteral("blob"), QByteArray());
    top->SetValue(QStringLiteral("nested"), FromDictionary(nested));

    const QString indented = XMLDictionary1::ExportXMLString(top, false, true);
    // The data lines have the same single tab as the data tag, not one more.
    const QString expectedLines = "\t<key>blob</key>\n\t<data>\n\t" + encoded.mid(0, 45) + "\n\t" + encoded.mid(45, 45) +
                                  "\n\t" + encoded.mid(90, 45) + "\n\t" + encoded.mid(135) + "\n\t</data>\n";
    EXPECT_TRUE(indented.contains(expectedLines)) << indented.toStdString();
    EXPECT_TRUE(indented.contains("\t\t<key>blob</key>\n\t\t<data>\n\t\t</data>\n")) << indented.toStdString();

    const QString flat = XMLDictionary1::ExportXMLString(top, false, false);
    EXPECT_TRUE(flat.contains("<data>" + encoded + "</data>")) << flat.toStdString();
}

// The writer gives the members of a dictionary once per document. Every later meeting with the
// same one yields an empty dict element, which is also what ends the recursion for a dictionary
// that contains itself.
TEST(XMLDictionaryWriterTest, SharedAndSelfContainingDictionariesEnd)
{
    auto shared = Dictionary::Create();
    shared->SetValue(QStringLiteral("a"), 1);
    auto self = Dictionary::Create();
    self->SetValue(QStringLiteral("me"), FromDictionary(self));
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("first"), FromDictionary(shared));
    // The key is a number here and is written as the text "7". The value was already written under
    // "first", so only an empty dict follows.
    top->SetValue(7, FromDictionary(shared));
    top->SetValue(QStringLiteral("self"), FromDictionary(self));
    top->SetValue(QStringLiteral("empty"), QString());
    EXPECT_EQ(XMLDictionary1::ExportXMLString(top, false, false),
              kXmlDeclaration + kXmlDictDoctype +
                  "<xmldict version=\"1.1\"><key>first</key><dict><key>a</key><integer>1</integer></dict>"
                  "<key>7</key><dict/><key>self</key><dict><key>me</key><dict/></dict>"
                  "<key>empty</key><string/>\n</xmldict>\n");
    self->Clear();  // break the cycle so the test does not leak
}

// A character that XML 1.0 forbids is replaced, and the rest of the string must return exactly.
TEST(XMLDictionaryWriterTest, TextsXmlCannotCarryStayReadable)
{
    auto top = Dictionary::Create();
    // The literal is split because a hex escape takes in every hex digit after it: without the
    // gap, "\x01b" would be one character.
    top->SetValue(QStringLiteral("odd"), QStringLiteral("a\x01" "b\r\n"));
    const QString text = XMLDictionary1::ExportXMLString(top, false, false);
    auto back = Dictionary::Create();
    ASSERT_TRUE(XMLDictionary1::LoadXML(back, text));
    // The control character has become U+FFFD. The carriage return is still there, although XML
    // parsers normally turn a literal "\r\n" into "\n", so writer and reader must carry it across
    // together.
    EXPECT_EQ(back->Value(QStringLiteral("odd")).toString(), QStringLiteral("a\uFFFD" "b\r\n"));
}

TEST(XMLDictionaryWriterTest, SaveReplacesTheFileAtomically)
{
    QTemporaryDir folder;
    // The folder "sub" does not exist yet, so the first save also has to create it.
    const FolderItem file(folder.filePath(QStringLiteral("sub/out.prefs")));
    auto top = Dictionary::Create();
    top->SetValue(QStringLiteral("n"), 1);
    ASSERT_TRUE(XMLDictionary1::SaveXML(top, file, false, true));
    // The second save meets an existing file and must replace its contents completely.
    top->SetValue(QStringLiteral("n"), 2);
    ASSERT_TRUE(XMLDictionary1::SaveXML(top, file, false, true));
    QFile written(file.Path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), XMLDictionary1::ExportXMLString(top, false, true));
    // Hidden files are counted as well, so a temporary file left behind by either save would make
    // this more than one.
    EXPECT_EQ(QDir(folder.filePath("sub")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    EXPECT_FALSE(XMLDictionary1::SaveXML(top, FolderItem(folder.path()), false, true)) << "a folder cannot be replaced";
}

}  // namespace
