#include "preferences/XMLDictionary1.h"

#include "core/trace/LogTracers.h"
#include "core/util/WholeFileWriter.h"
#include "preferences/NumberText.h"
#include "preferences/SettingsFile.h"
#include "preferences/WallClock.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <set>

namespace lumo::preferences {

const QString XMLDictionary1::kPlistPublicId = QStringLiteral("-//Apple Computer//DTD PLIST 1.0//EN");
const QString XMLDictionary1::kPlistSystemId = QStringLiteral("http://www.apple.com/DTDs/PropertyList-1.0.dtd");
const QString XMLDictionary1::kXmlDictPublicId = QStringLiteral("-//Vururerir//DTD XMLDICT 1.1//EN");
const QString XMLDictionary1::kXmlDictSystemId = QStringLiteral("http://www.vururerir.com/DTDs/XMLDict-1.1.dtd");

void XmlDocumentDeleter::operator()(_xmlDoc* document) const
{
    xmlFreeDoc(document);
}

namespace {

const char* const kLineBreak = "\n";
constexpr int kBase64LineLength = 45;
constexpr qint64 kNoIndentLevel = -1000;
constexpr qint64 kLargestFile = kLargestSettingsFile;
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

const xmlChar* Xml(const QByteArray& bytes)
{
    return reinterpret_cast<const xmlChar*>(bytes.constData());
}

QString FromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// XML 1.0 cannot carry every character; those it cannot carry become U+FFFD so that one odd
// character never makes the whole file unreadable.
QByteArray XmlSafeUtf8(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar unit = text[index];
        if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            safe.append(unit);
            safe.append(text[++index]);
            continue;
        }
        const char16_t code = unit.unicode();
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD
                             || (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD);
        safe.append(allowed ? unit : QChar(0xFFFD));
    }
    return safe.toUtf8();
}

bool IsArray(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool IsCfarrayDictionary(const DictionaryPtr& dictionary)
{
    return dictionary && dictionary->Count() == 1
           && QString::compare(dictionary->KeyAt(0).toString(), QStringLiteral("cfarray"), Qt::CaseInsensitive) == 0;
}

QString IntegerText(const QVariant& value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt)
        return QString::number(value.toULongLong());
    return QString::number(value.toLongLong());
}

QString ColorText(const QColor& color)
{
    const quint32 packed = (quint32(255 - color.alpha()) << 24) | (quint32(color.red()) << 16)
                           | (quint32(color.green()) << 8) | quint32(color.blue());
    return QStringLiteral("#") + QString::number(packed, 16).toUpper();
}

QColor ColorFromText(const QString& text)
{
    const QString digits = text.mid(1);
    quint32 packed = 0;
    for (const QChar digit : digits) {
        const int nibble = QStringLiteral("0123456789abcdef").indexOf(digit.toLower());
        if (nibble < 0)
            break;
        packed = (packed << 4) | quint32(nibble);
    }
    QColor color((packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF);
    color.setAlpha(255 - int((packed >> 24) & 0xFF));
    return color;
}

class Writer {
public:
    Writer(xmlDocPtr document, bool plist) : mDocument(document), mPlist(plist) {}

    static void IndentNode(xmlDocPtr document, xmlNodePtr node, qint64 level, bool endTag)
    {
        if (level < 0)
            return;
        const QByteArray text = QByteArray(kLineBreak) + QByteArray(level, '\t');
        xmlAddPrevSibling(node, xmlNewDocText(document, Xml(text)));
        if (endTag)
            xmlAddChild(node, xmlNewDocText(document, Xml(text)));
    }

    void Walk(const QVariant& container, xmlNodePtr element, qint64 level)
    {
        QList<Dictionary::Entry> members;
        const DictionaryPtr dictionary = ToDictionary(container);
        if (dictionary) {
            if (!mWritten.insert(dictionary.get()).second)
                return;
            members = dictionary->Entries();
        } else if (IsArray(container)) {
            for (const QVariant& item : container.toList())
                members.append({QVariant(), item});
        }
        const bool cfarray = IsCfarrayDictionary(dictionary);
        for (const auto& [key, value] : members) {
            if (dictionary && !cfarray) {
                xmlNodePtr keyElement = NewElement("key");
                xmlAddChild(keyElement, NewText(key.toString()));
                xmlAddChild(element, keyElement);
                IndentNode(mDocument, keyElement, level, false);
            }
            bool endTag = false;
            xmlNodePtr valueElement = ValueElement(value, level, endTag);
            xmlAddChild(element, valueElement);
            IndentNode(mDocument, valueElement, level, endTag);
        }
    }

private:
    xmlNodePtr NewElement(const char* name)
    {
        return xmlNewDocNode(mDocument, nullptr, reinterpret_cast<const xmlChar*>(name), nullptr);
    }

    xmlNodePtr NewText(const QString& text) { return xmlNewDocText(mDocument, Xml(XmlSafeUtf8(text))); }

    xmlNodePtr TextElement(const char* name, const QString& text)
    {
        xmlNodePtr element = NewElement(name);
        if (!text.isEmpty())
            xmlAddChild(element, NewText(text));
        return element;
    }

    xmlNodePtr Base64Element(const char* name, const QByteArray& bytes, qint64 level)
    {
        const QByteArray encoded = bytes.toBase64();
        QByteArray text;
        for (qsizetype start = 0; start < encoded.size(); start += kBase64LineLength) {
            if (level >= 0)
                text += QByteArray(kLineBreak) + QByteArray(level, '\t');
            text += encoded.mid(start, kBase64LineLength);
        }
        xmlNodePtr element = NewElement(name);
        if (!text.isEmpty())
            xmlAddChild(element, xmlNewDocText(mDocument, Xml(text)));
        return element;
    }

    xmlNodePtr ValueElement(const QVariant& value, qint64 level, bool& endTag)
    {
        if (IsArray(value)) {
            xmlNodePtr element = NewElement("array");
            Walk(value, element, level + 1);
            endTag = true;
            return element;
        }
        if (IsDictionary(value)) {
            xmlNodePtr element = NewElement("dict");
            Walk(value, element, level + 1);
            endTag = true;
            return element;
        }
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return TextElement("integer", IntegerText(value));
        case QMetaType::Double:
            return TextElement("real", QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        case QMetaType::QDateTime: {
            QString text = value.toDateTime().toString(kDateFormat);
            if (mPlist)
                text = text.replace(u' ', u'T') + u'Z';
            return TextElement("date", text);
        }
        case QMetaType::QString:
            return TextElement("string", value.toString());
        case QMetaType::QByteArray:
            endTag = true;
            return Base64Element("data", value.toByteArray(), level);
        case QMetaType::Bool:
            return NewElement(value.toBool() ? "true" : "false");
        case QMetaType::QColor:
            return mPlist ? NewElement("false") : TextElement("color", ColorText(value.value<QColor>()));
        default:
            break;
        }
        if (const auto item = ToFolderItem(value); item && !mPlist) {
            endTag = true;
            return Base64Element("file", item->PersistentReference(), level);
        }
        return NewElement(mPlist ? "false" : "null");
    }

    xmlDocPtr mDocument;
    bool mPlist;
    std::set<const Dictionary*> mWritten;
};

QByteArray EscapeText(const QByteArray& text, bool attribute)
{
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '\r': escaped += "&#13;"; break;
        case '"':
            escaped += attribute ? QByteArray("&quot;") : QByteArray("\"");
            break;
        default: escaped += character; break;
        }
    }
    return escaped;
}

QByteArray RawBytes(const xmlChar* text)
{
    return text ? QByteArray(reinterpret_cast<const char*>(text)) : QByteArray();
}

void SerializeNode(xmlNodePtr node, QByteArray& out)
{
    switch (node->type) {
    case XML_TEXT_NODE:
        out += EscapeText(RawBytes(node->content), false);
        break;
    case XML_CDATA_SECTION_NODE:
        out += "<![CDATA[" + RawBytes(node->content) + "]]>";
        break;
    case XML_COMMENT_NODE:
        out += "<!--" + RawBytes(node->content) + "-->";
        break;
    case XML_ENTITY_REF_NODE:
        out += "&" + RawBytes(node->name) + ";";
        break;
    case XML_PI_NODE:
        out += "<?" + RawBytes(node->name);
        if (node->content && *node->content)
            out += " " + RawBytes(node->content);
        out += "?>";
        break;
    case XML_ELEMENT_NODE: {
        const QByteArray name = RawBytes(node->name);
        out += "<" + name;
        for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
            QByteArray value;
            for (xmlNodePtr part = attribute->children; part; part = part->next) {
                if (part->type == XML_TEXT_NODE)
                    value += RawBytes(part->content);
            }
            out += " " + RawBytes(attribute->name) + "=\"" + EscapeText(value, true) + "\"";
        }
        if (!node->children) {
            out += "/>";
            break;
        }
        out += ">";
        for (xmlNodePtr child = node->children; child; child = child->next)
            SerializeNode(child, out);
        out += "</" + name + ">";
        break;
    }
    default:
        break;
    }
}

// ---- Reading ----

bool NameIs(xmlNodePtr node, const char* name)
{
    return node && node->name
           && QString::compare(FromXml(node->name), QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The element text: text children as they are, any other child as its markup. Nothing trimmed.
QString NodeContents(xmlNodePtr node)
{
    QByteArray text;
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE)
            text += RawBytes(child->content);
        else
            SerializeNode(child, text);
    }
    return QString::fromUtf8(text);
}

// The attribute's literal text; entity references in it are not expanded.
double VersionOf(xmlNodePtr root)
{
    for (xmlAttrPtr attribute = root->properties; attribute; attribute = attribute->next) {
        if (!NameIs(reinterpret_cast<xmlNodePtr>(attribute), "version"))
            continue;
        QByteArray value;
        for (xmlNodePtr part = attribute->children; part; part = part->next) {
            if (part->type == XML_TEXT_NODE)
                value += RawBytes(part->content);
        }
        return NumberText::LeadingNumber(QString::fromUtf8(value));
    }
    return 0.0;
}

QVariant DateFromText(QString text)
{
    if (text.endsWith(u'Z')) {
        text.chop(1);
        const qsizetype separator = text.indexOf(u'T');
        if (separator >= 0)
            text[separator] = u' ';
    }
    const QDateTime local = WallClock::LocalFromText(text);
    return local.isValid() ? QVariant(local) : QVariant();
}

QByteArray DecodeBase64Loosely(const QString& text)
{
    QByteArray alphabetOnly;
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9')
            || code == '+' || code == '/' || code == '=')
            alphabetOnly += char(code);
    }
    return QByteArray::fromBase64(alphabetOnly);
}

QVariantMap ToVariantMap(const DictionaryPtr& dictionary)
{
    QVariantMap map;
    for (const auto& [key, value] : dictionary->Entries())
        map.insert(key.toString(), IsDictionary(value) ? QVariant(QStringLiteral("{...}")) : value);
    return map;
}

class Reader {
public:
    // Storage is either a dictionary or an array of values.
    struct Storage {
        DictionaryPtr dictionary;
        QVariantList* array = nullptr;
    };

    void ParseXML(xmlNodePtr element, Storage storage, bool top)
    {
        std::optional<QString> pendingKey;
        xmlNodePtr node = nullptr;
        if (top && !NameIs(element, "xmldict") && !NameIs(element, "dict")) {
            pendingKey = QStringLiteral("cf") + FromXml(element->name);
            node = element;
        } else {
            node = element->children;
        }
        auto& tracer = core::LogTracers::XmlLoadSaveGrpTrc();
        const bool debug = tracer.CanTrace(core::Logog::Debug);
        const QString scope = QStringLiteral("XMLDictionary1.ParseXML");
        if (debug)
            tracer.Debug(scope, QStringLiteral("node:{0}"), core::Logog::GetXmlNodeInfo(node));
        // A single value read at the top goes on with its following siblings: a "plist" root may
        // hold more after its array.
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE) {
                const bool isKey = NameIs(node, "key") && !pendingKey;
                if (isKey) {
                    pendingKey = NodeContents(node);
                } else {
                    bool store = true;
                    const QVariant value = MakeValue(node, storage, pendingKey, store);
                    if (store)
                        StoreValue(pendingKey, value, storage);
                }
                if (debug)
                    tracer.Debug(scope, QStringLiteral("node:[Name:{0}, Type:{1}], key={2}"), FromXml(node->name),
                                 int(node->type), pendingKey.value_or(QString()));
                if (!isKey)
                    pendingKey.reset();
            }
            if (debug)
                tracer.Debug(scope, QStringLiteral("node:{0}"), core::Logog::GetXmlNodeInfo(node));
        }
        if (debug)
            tracer.Debug(scope, QStringLiteral("node is Nil, end While loop."));
        if (tracer.CanTrace(core::Logog::Warning)) {
            if (storage.dictionary)
                tracer.Info(scope, QStringLiteral("Parsed prefs file: {0}"), core::Logog::ToJson(ToVariantMap(storage.dictionary)));
            else
                tracer.Warning(scope, QStringLiteral("Unable to print prefs, not a dictionary"));
        }
    }

private:
    QVariant MakeValue(xmlNodePtr node, const Storage& storage, const std::optional<QString>& key, bool& store)
    {
        if (NameIs(node, "null"))
            return {};
        if (NameIs(node, "integer"))
            return QVariant::fromValue(NumberText::LeadingInteger(NodeContents(node)));
        if (NameIs(node, "real"))
            return NumberText::LeadingNumber(NodeContents(node));
        if (NameIs(node, "date"))
            return DateFromText(NodeContents(node));
        if (NameIs(node, "string"))
            return NodeContents(node);
        if (NameIs(node, "true"))
            return true;
        if (NameIs(node, "false"))
            return false;
        if (NameIs(node, "color"))
            return QVariant::fromValue(ColorFromText(NodeContents(node)));
        if (NameIs(node, "data"))
            return DecodeBase64Loosely(NodeContents(node));
        if (NameIs(node, "file")) {
            // Kept even when it cannot be found now, so that the next write keeps it too.
            const auto item = FolderItem::FromReference(DecodeBase64Loosely(NodeContents(node)));
            return item ? QVariant::fromValue(*item) : QVariant();
        }
        if (NameIs(node, "dict")) {
            DictionaryPtr target;
            if (storage.dictionary && key)
                target = ToDictionary(storage.dictionary->Value(*key));
            if (!target)
                target = Dictionary::Create();
            ParseXML(node, Storage{target, nullptr}, false);
            return FromDictionary(target);
        }
        if (NameIs(node, "array")) {
            QVariantList items;
            ParseXML(node, Storage{nullptr, &items}, false);
            return items;
        }
        store = false;
        return {};
    }

    static void StoreValue(const std::optional<QString>& key, const QVariant& value, const Storage& storage)
    {
        if (storage.array)
            storage.array->append(value);
        else if (storage.dictionary && key)
            storage.dictionary->SetValue(*key, value);
    }
};

}  // namespace

XmlDocument XMLDictionary1::ExportXML(const DictionaryPtr& dictionary, bool plist, bool indent)
{
    const DictionaryPtr source = dictionary ? dictionary : Dictionary::Create();
    XmlDocument document(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlDocPtr doc = document.get();
    Writer writer(doc, plist);
    const qint64 startLevel = indent ? 1 : kNoIndentLevel;

    xmlNodePtr root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(plist ? "plist" : "xmldict"), nullptr);
    xmlNewProp(root, reinterpret_cast<const xmlChar*>("version"), reinterpret_cast<const xmlChar*>(plist ? "1.0" : "1.1"));
    xmlDocSetRootElement(doc, root);
    if (plist) {
        const bool direct = source->Count() == 1 && IsCfarrayDictionary(source);
        xmlNodePtr content = root;
        if (!direct) {
            content = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("dict"), nullptr);
            xmlAddChild(root, content);
        }
        writer.Walk(FromDictionary(source), content, startLevel);
        Writer::IndentNode(doc, root, 0, true);
        if (content != root)
            Writer::IndentNode(doc, content, 0, true);
    } else {
        writer.Walk(FromDictionary(source), root, startLevel);
        Writer::IndentNode(doc, root, 0, true);
    }
    xmlAddNextSibling(root, xmlNewDocText(doc, reinterpret_cast<const xmlChar*>(kLineBreak)));
    return document;
}

QString XMLDictionary1::SerializeDocument(_xmlDoc* document)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (document) {
        for (xmlNodePtr child = document->children; child; child = child->next)
            SerializeNode(child, out);
    }
    return QString::fromUtf8(out);
}

QString XMLDictionary1::ExportXMLString(const DictionaryPtr& dictionary, bool plist, bool indent)
{
    const XmlDocument document = ExportXML(dictionary, plist, indent);
    QString text = SerializeDocument(document.get());
    const QString doctype = QStringLiteral("<!DOCTYPE %1 PUBLIC \"%2\" \"%3\">")
                                .arg(plist ? QStringLiteral("plist") : QStringLiteral("xmldict"),
                                     plist ? kPlistPublicId : kXmlDictPublicId,
                                     plist ? kPlistSystemId : kXmlDictSystemId);
    const qsizetype lineBreak = text.indexOf(QLatin1String(kLineBreak));
    if (lineBreak >= 0)
        text.insert(lineBreak + 1, doctype + QLatin1String(kLineBreak));
    return text;
}

bool XMLDictionary1::SaveXML(const DictionaryPtr& dictionary, const FolderItem& file, bool plist, bool indent)
{
    const QString text = ExportXMLString(dictionary, plist, indent);
    if (text.isEmpty() || !file.IsValid())
        return false;
    QDir().mkpath(QFileInfo(file.Path()).absolutePath());
    // A file of the program's own, its owner's alone, whatever the mode of the file it replaces.
    QString failure;
    return core::WriteWholeFileNow(file.Path(), text.toUtf8(), core::FileAccess::OwnerOnly, &failure);
}

XmlDocument XMLDictionary1::ParseDocument(const QByteArray& bytes, const char* forcedEncoding)
{
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    return XmlDocument(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, forcedEncoding, options));
}

bool XMLDictionary1::LoadXML(const DictionaryPtr& dictionary, const FolderItem& file)
{
    QFile input(file.Path());
    if (!file.IsValid() || input.size() > kLargestFile || !input.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = ReadUpTo(input, kLargestFile);
    if (input.error() != QFileDevice::NoError || bytes.size() > kLargestFile)
        return false;
    input.close();
    const XmlDocument document = ParseDocument(bytes);
    return document && LoadXML(dictionary, document.get());
}

bool XMLDictionary1::LoadXML(const DictionaryPtr& dictionary, const QString& text)
{
    const XmlDocument document = ParseDocument(text.toUtf8(), "UTF-8");
    return document && LoadXML(dictionary, document.get());
}

bool XMLDictionary1::LoadXML(const DictionaryPtr& dictionary, _xmlDoc* document)
{
    if (!dictionary || !document)
        return false;
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (!root)
        return false;
    Reader reader;
    if (NameIs(root, "plist")) {
        xmlNodePtr first = root->children;
        while (first && first->type != XML_ELEMENT_NODE)
            first = first->next;
        if (!first || !(NameIs(first, "dict") || NameIs(first, "array")) || VersionOf(root) > 1.0)
            return false;
        reader.ParseXML(first, Reader::Storage{dictionary, nullptr}, true);
        return true;
    }
    if (VersionOf(root) > 1.1)
        return false;
    reader.ParseXML(root, Reader::Storage{dictionary, nullptr}, true);
    return true;
}

}  // namespace lumo::preferences
