#pragma once

#include "preferences/Dictionary.h"
#include "preferences/FolderItem.h"

#include <QString>

#include <memory>

struct _xmlDoc;

namespace lumo::preferences {

// An XML document of libxml2, freed when it goes.
struct XmlDocumentDeleter {
    void operator()(_xmlDoc* document) const;
};
using XmlDocument = std::unique_ptr<_xmlDoc, XmlDocumentDeleter>;

// Stores a dictionary, with any nesting of dictionaries and arrays, as an XML dictionary document
// and reads it back. Two dialects share one vocabulary: the property-list dialect (root "plist",
// version "1.0", the members inside one "dict") and the XML dictionary dialect (root "xmldict",
// version "1.1", the members directly in the root).
//
// Value elements: null, integer, real, date ("yyyy-MM-dd HH:mm:ss", in the plist dialect
// "yyyy-MM-ddTHH:mm:ssZ", always the wall-clock time as held), string, dict, array, data and file
// (Base64 in lines of 45 characters), true, false and color ("#" and the packed colour in upper-case
// hexadecimal). The plist dialect writes "false" for nil, folder items, colours and other kinds;
// the xmldict dialect writes "null" for kinds it has no element for. A dictionary whose only key
// is "cfarray" is written as that value alone. A dictionary met a second time in one document
// (shared, or holding itself) is written empty, so every walk ends.
//
// Reading never loads a DTD, never reaches the network and expands no entity. Element names are
// compared without regard to letter case. Stateless; safe from any thread.
class XMLDictionary1 final {
public:
    // The document, without the document type line.
    static XmlDocument ExportXML(const DictionaryPtr& dictionary, bool plist, bool indent);
    // The document's text: the XML declaration, the document type line, then the document.
    static QString ExportXMLString(const DictionaryPtr& dictionary, bool plist, bool indent);
    // Writes the text to `file` on the calling thread, whole and for its owner alone
    // (core::WriteWholeFileNow); false when it could not be written. The preferences file, which
    // the window's thread saves, goes through XMLPreferences' writer instead.
    static bool SaveXML(const DictionaryPtr& dictionary, const FolderItem& file, bool plist, bool indent);

    // Fills `dictionary` in place from a file, a text or a parsed document; what it held stays
    // unless the document sets the same key. False when the file cannot be read, the text is not
    // well-formed, the version is too high (above 1.0 for "plist", above 1.1 for other roots) or
    // a "plist" root holds neither "dict" nor "array" first.
    static bool LoadXML(const DictionaryPtr& dictionary, const FolderItem& file);
    static bool LoadXML(const DictionaryPtr& dictionary, const QString& text);
    static bool LoadXML(const DictionaryPtr& dictionary, _xmlDoc* document);

    // Parses XML bytes safely (no network, no DTD, no entity substitution, whitespace kept);
    // null when they are not well-formed.
    static XmlDocument ParseDocument(const QByteArray& bytes, const char* forcedEncoding = nullptr);
    // A document's text as this module writes it (declaration, then the document's nodes).
    static QString SerializeDocument(_xmlDoc* document);

    static const QString kPlistPublicId;
    static const QString kPlistSystemId;
    static const QString kXmlDictPublicId;
    static const QString kXmlDictSystemId;
};

}  // namespace lumo::preferences
