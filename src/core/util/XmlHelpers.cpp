/*
 * Owns a libxml2 document and offers helpers to search, read, extend and print its tree. Parse and
 * ParseFile build the tree from text, SetRoot starts one by hand, and Root leads to the nodes that
 * the XMLExtensions functions work on. Those nodes are plain pointers into the tree and end with
 * the document. ToPrettyString sends the tree through an XSLT stylesheet and then tidies the
 * resulting text.
 */
#include "core/util/XmlHelpers.h"

#include "core/util/RuntimeException.h"

#include <QFile>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

namespace lumo::core {

namespace {
constexpr int kSafeParseOptions = XML_PARSE_NONET;

// The pointer borrows the array's buffer: a temporary such as name.toUtf8() lasts only to the end
// of the calling statement, which is enough because libxml2 copies names and contents.
const xmlChar* X(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

QString FromX(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Copies the whole input unchanged; the layout comes from the output element, which asks for
// indentation and for the text of textData elements to be written as CDATA.
const char kPrettyStylesheet[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "  <xsl:output method=\"xml\" indent=\"yes\" cdata-section-elements=\"textData\"/>\n"
    "  <xsl:template match=\"/\"><xsl:copy-of select=\"/\"/></xsl:template>\n"
    "</xsl:stylesheet>\n";
}  // namespace

XmlDocument::XmlDocument() : mDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"))) {}

XmlDocument::~XmlDocument()
{
    if (mDocument)
        xmlFreeDoc(mDocument);
}

// The source is left null, so its destructor frees nothing and the tree has one owner.
XmlDocument::XmlDocument(XmlDocument&& other) noexcept : mDocument(other.mDocument)
{
    other.mDocument = nullptr;
}

// The old tree passes to the other object, which frees it in its destructor; self-assignment
// changes nothing.
XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept
{
    std::swap(mDocument, other.mDocument);
    return *this;
}

XmlDocument XmlDocument::Parse(const QByteArray& text)
{
    // No network, no entity substitution (XML_PARSE_NOENT left out), no DTD loading.
    xmlDocPtr document = xmlReadMemory(text.constData(), int(text.size()), nullptr, nullptr,
                                       kSafeParseOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document)
        throw UnsupportedFormatException(QStringLiteral("The text is not well-formed XML"));
    return XmlDocument(document);
}

XmlDocument XmlDocument::ParseFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IOException(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return Parse(file.readAll());
}

_xmlNode* XmlDocument::Root() const
{
    return mDocument ? xmlDocGetRootElement(mDocument) : nullptr;
}

_xmlNode* XmlDocument::SetRoot(const QString& name)
{
    xmlNodePtr root = xmlNewNode(nullptr, X(name.toUtf8()));
    // The previous root comes back unlinked from the document, which no longer frees it, so it is
    // freed here with its subtree. Pointers into the old tree end at this point.
    xmlNodePtr old = xmlDocSetRootElement(mDocument, root);
    if (old)
        xmlFreeNode(old);
    return root;
}

namespace XMLExtensions {

// Looks at direct children only and returns the first match, ignoring letter case. A missing child
// gives null, which TextValue and AppendElement answer with an exception.
_xmlNode* FindChild(const _xmlNode* node, const QString& name)
{
    if (!node)
        throw NilObjectException(QStringLiteral("No XML node"));
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (FromX(child->name).compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

QString Name(const _xmlNode* node)
{
    return node ? FromX(node->name) : QString();
}

QString Value(const _xmlNode* node)
{
    // Only text and CDATA: an entity reference carries its entity's replacement text in
    // `content`, which would expand the entity that the parser was told to leave alone.
    if (!node || (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE))
        return {};
    return FromX(node->content);
}

// Reads the first child alone: "<a/>" gives the default, "<a>x</a>" gives "x", and "<a><b/></a>"
// gives an empty text, not the default, because Value accepts only text and CDATA.
QString TextValue(const _xmlNode* node, const QString& defaultValue)
{
    if (!node)
        throw NilObjectException(QStringLiteral("No XML node"));
    if (!node->children)
        return defaultValue;
    return Value(node->children);
}

_xmlNode* AppendElement(_xmlNode* parent, const QString& name, const QString& text)
{
    if (!parent)
        throw NilObjectException(QStringLiteral("No XML node"));
    xmlNodePtr child = xmlNewChild(parent, nullptr, X(name.toUtf8()), nullptr);
    if (!text.isEmpty())
        xmlNodeAddContent(child, X(text.toUtf8()));  // escaped as text, never parsed as markup
    return child;
}

}  // namespace XMLExtensions

namespace XMLDocumentExtensions {

QString ToPrettyString(const XmlDocument* document)
{
    if (!document || !document->Get())
        throw NilObjectException(QStringLiteral("No XML document"));
    // The size less one leaves out the array's closing null character, which is not part of the
    // XML.
    xmlDocPtr styleDocument = xmlReadMemory(kPrettyStylesheet, int(sizeof(kPrettyStylesheet) - 1), nullptr, nullptr,
                                            XML_PARSE_NONET);
    xsltStylesheetPtr stylesheet = styleDocument ? xsltParseStylesheetDoc(styleDocument) : nullptr;
    if (!stylesheet) {
        // No stylesheet has taken over the parsed document here, so it is freed on its own.
        if (styleDocument)
            xmlFreeDoc(styleDocument);
        throw RuntimeException(QStringLiteral("The XML layout stylesheet could not be read"));
    }
    xmlDocPtr result = xsltApplyStylesheet(stylesheet, document->Get(), nullptr);
    if (!result) {
        xsltFreeStylesheet(stylesheet);
        throw RuntimeException(QStringLiteral("The XML layout transform failed"));
    }
    xmlChar* buffer = nullptr;
    int length = 0;
    // The stylesheet is passed again because its output settings, indentation and CDATA, apply
    // when the result is written out.
    xsltSaveResultToString(&buffer, &length, result, stylesheet);
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(buffer), length);
    xmlFree(buffer);
    xmlFreeDoc(result);
    xsltFreeStylesheet(stylesheet);  // frees styleDocument too

    // Indentation may put blanks around the CDATA section, where they would count as part of the
    // element's text. The three groups leave out just those blanks: "<textData>\n
    // <![CDATA[a]]>\n</textData>" becomes "<textData><![CDATA[a]]></textData>" inside its
    // ElectronicText element.
    static const QRegularExpression repair(
        QStringLiteral("(<ElectronicText .+?>\\s+?<textdata>)\\s+?(<\\!\\[CDATA\\[.+?\\]\\]>)\\s+?(</textData>\\s+?</ElectronicText>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = repair.match(text);
    if (match.hasMatch())
        text.replace(match.capturedStart(0), match.capturedLength(0), match.captured(1) + match.captured(2) + match.captured(3));
    return text;
}

}  // namespace XMLDocumentExtensions

}  // namespace lumo::core
