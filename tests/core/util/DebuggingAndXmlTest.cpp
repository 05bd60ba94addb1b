/*
 * Checks the text helpers for debugging output and the XML helpers. The first tests turn numbers
 * and mixed lists of values into text. The XML tests parse small documents, look up children and
 * their text, and print a document back with indentation. Failures come as exceptions: bad XML is
 * refused on parsing, and a null node or document is refused by the helper that gets it.
 */
#include "core/util/Date.h"
#include "core/util/Debugging.h"
#include "core/util/RuntimeException.h"
#include "core/util/XmlHelpers.h"

#include "support/QtPrinters.h"

#include <QColor>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libxml/tree.h>

namespace lumo::core {
namespace {

TEST(DebuggingTest, Hex)
{
    // The second argument is a least width: short numbers are filled with zeros, longer ones are
    // never cut, so 4096 still gives all four digits of 1000.
    EXPECT_EQ(Debugging::Hex(255, 4), "00FF");
    EXPECT_EQ(Debugging::Hex(0, 2), "00");
    EXPECT_EQ(Debugging::Hex(4096, 2), "1000");
    EXPECT_EQ(Debugging::Hex(171, 0), "AB");
}

TEST(DebuggingTest, VariantArrayToString)
{
    using Debugging::VariantArrayToString;
    EXPECT_EQ(VariantArrayToString(" ", {"text", QVariant(), 1.5, true}), "text NIL 1.50000 True");
    EXPECT_EQ(VariantArrayToString(" ", {QColor(255, 0, 0)}), "&cFF0000");
    // The last two digits give transparency, the reverse of Qt's alpha: alpha 127 is written as
    // 255 - 127 = 128, hex 80. An opaque color has no such digits.
    EXPECT_EQ(VariantArrayToString(" ", {QColor(255, 0, 0, 255 - 128)}), "&cFF000080");
    // A separator is added only after some text and only if none is there yet. An empty first item
    // therefore leaves no trace, one in the middle does not double the separator, and an empty
    // last item leaves it at the end.
    EXPECT_EQ(VariantArrayToString(", ", {"", "a"}), "a");
    EXPECT_EQ(VariantArrayToString(", ", {"a", "", "b"}), "a, b");
    EXPECT_EQ(VariantArrayToString(", ", {"a", ""}), "a, ");
    EXPECT_EQ(VariantArrayToString(", ", {"a", ", b"}), "a, b");
    EXPECT_EQ(VariantArrayToString("", {"a", "b"}), "ab");
    EXPECT_EQ(VariantArrayToString(" ", {}), "");
    EXPECT_EQ(VariantArrayToString(" ", {QVariant::fromValue<QObject*>(nullptr)}), "NIL");
    EXPECT_EQ(VariantArrayToString(" ", {-7, qint64(-8)}), "-7 -8");
    Date date(0, -5);
    date.SetFields(2024, 3, 10, 14, 5, 9);
    // The date's own wall clock is written, without its offset of -5.
    EXPECT_EQ(VariantArrayToString(" ", {QVariant::fromValue(date)}), "2024-03-10 14:05:09");
}

TEST(XmlTest, SafeParsingFindChildAndTextValue)
{
    const XmlDocument document = XmlDocument::Parse("<Report><Name>Daily</Name><name>second</name><Empty/>"
                                                    "<Data><![CDATA[a<b]]></Data></Report>");
    // Names match without regard to case and the first match in document order wins, so this finds
    // "Name" and not the later "name".
    xmlNodePtr name = XMLExtensions::FindChild(document.Root(), "NAME");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(XMLExtensions::TextValue(name, "x"), "Daily");
    EXPECT_EQ(XMLExtensions::TextValue(XMLExtensions::FindChild(document.Root(), "Empty"), ""), "");
    // The default stands in for an element without content; a missing element is a null node
    // instead.
    EXPECT_EQ(XMLExtensions::TextValue(XMLExtensions::FindChild(document.Root(), "Empty"), "dflt"), "dflt");
    EXPECT_EQ(XMLExtensions::TextValue(XMLExtensions::FindChild(document.Root(), "Data"), ""), "a<b");
    EXPECT_EQ(XMLExtensions::FindChild(document.Root(), "Missing"), nullptr);
    EXPECT_THROW(XMLExtensions::FindChild(nullptr, "x"), NilObjectException);
    EXPECT_THROW(XmlDocument::Parse("<open>"), UnsupportedFormatException);

    // Entities are not expanded and external ones are never fetched.
    QTemporaryDir dir;
    // A real, readable file, so its content would show up in the output if the entity were
    // fetched.
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET");
    secret.close();
    const QByteArray hostile = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + dir.filePath("secret.txt").toUtf8()
                               + "\">]><r>&x;</r>";
    const XmlDocument parsed = XmlDocument::Parse(hostile);
    EXPECT_FALSE(XMLDocumentExtensions::ToPrettyString(&parsed).contains("TOP-SECRET"));
    // An internal entity's replacement text does not come through as an element's text either.
    const XmlDocument internal =
        XmlDocument::Parse("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY y \"EXPANDED\">]><r><n>&y;</n></r>");
    // The reference counts as content, so the default is not used, but it adds no text of its own:
    // the result is empty.
    EXPECT_EQ(XMLExtensions::TextValue(XMLExtensions::FindChild(internal.Root(), "n"), "dflt"), "");
}

TEST(XmlTest, PrettyPrintingIndentsAndKeepsTextDataAsCdata)
{
    // Two elements of the same name show that each text is wrapped in CDATA, not just the first
    // one found.
    const XmlDocument document = XmlDocument::Parse(
        "<Root><ElectronicText kind=\"a\"><textData>first</textData></ElectronicText>"
        "<ElectronicText kind=\"b\"><textData>second</textData></ElectronicText><Other>x</Other></Root>");
    const QString pretty = XMLDocumentExtensions::ToPrettyString(&document);
    EXPECT_TRUE(pretty.startsWith("<?xml version=\"1.0\"")) << pretty.toStdString();
    EXPECT_TRUE(pretty.contains("<textData><![CDATA[first]]></textData>")) << pretty.toStdString();
    EXPECT_TRUE(pretty.contains("<textData><![CDATA[second]]></textData>")) << pretty.toStdString();
    // Each level is indented by two blanks, so an element two levels below the root has four.
    EXPECT_TRUE(pretty.contains("<ElectronicText kind=\"b\">\n    <textData>")) << pretty.toStdString();
    EXPECT_TRUE(pretty.contains("\n  <Other>x</Other>")) << pretty.toStdString();
    EXPECT_THROW(XMLDocumentExtensions::ToPrettyString(nullptr), NilObjectException);
}

}  // namespace
}  // namespace lumo::core
