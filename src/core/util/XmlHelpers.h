#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace lumo::core {

// An owned libxml2 document. Parse reads with XML_PARSE_NONET, without entity substitution and
// without loading a DTD, so outside files cannot reach the network or the file system.
class XmlDocument final {
public:
    XmlDocument();  // a new empty document (version 1.0)
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;

    // Throws UnsupportedFormatException when the text is not well-formed XML.
    static XmlDocument Parse(const QByteArray& text);
    static XmlDocument ParseFile(const QString& path);

    _xmlDoc* Get() const { return mDocument; }
    _xmlNode* Root() const;
    // Replaces the root element with a new element of that name and returns it.
    _xmlNode* SetRoot(const QString& name);

private:
    explicit XmlDocument(_xmlDoc* document) : mDocument(document) {}
    _xmlDoc* mDocument = nullptr;
};

namespace XMLExtensions {
// The first child (document order) whose name equals `name`, letter case ignored; null when none.
_xmlNode* FindChild(const _xmlNode* node, const QString& name);
// `defaultValue` when the node has no children, else the value of its first child.
QString TextValue(const _xmlNode* node, const QString& defaultValue);
// A node's name and value (the text of a text or CDATA node; empty for an element).
QString Name(const _xmlNode* node);
QString Value(const _xmlNode* node);
// Appends a child element, optionally with a text child.
_xmlNode* AppendElement(_xmlNode* parent, const QString& name, const QString& text = {});
}  // namespace XMLExtensions

namespace XMLDocumentExtensions {
// The document as indented XML through an identity XSLT 1.0 transform (textData as CDATA).
QString ToPrettyString(const XmlDocument* document);
}  // namespace XMLDocumentExtensions

}  // namespace lumo::core
