/*
 * Turns trace calls into text and hands them to one sink shared by all tracers. The level
 * operations end in TraceMsg, which takes hold of the sink, puts the object's address before the
 * scope and fills the placeholders through FormatLogMsg. TraceMsg passes the level on without
 * comparing it with the tracer's own. ToString is the common step from a QVariant to text, used by
 * FormatLogMsg and ToJson, and the XML helpers build their descriptions with FormatLogMsg as well.
 */
#include "core/trace/Logog.h"

#include "core/util/RuntimeException.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <libxml/tree.h>

#include <cxxabi.h>
#include <mutex>

namespace lumo::core::Logog {

namespace {
// Guards the pointer gSink only, not the call of the sink behind it.
std::mutex gSinkMutex;
std::shared_ptr<const TraceSink> gSink;

QString NodeName(const xmlNode* node)
{
    return node->name ? QString::fromUtf8(reinterpret_cast<const char*>(node->name)) : QString();
}

QString NodeValue(const xmlNode* node)
{
    // An element keeps its text in child nodes, so it has no value of its own here.
    if (node->type == XML_ELEMENT_NODE || !node->content)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(node->content));
}

qint64 ChildCount(const xmlNode* node)
{
    qint64 count = 0;
    for (const xmlNode* child = node->children; child; child = child->next)
        ++count;
    return count;
}
}  // namespace

QString GetObjIdInfo(const void* object)
{
    if (!object)
        return QStringLiteral("0x00000000");
    return QStringLiteral("0x") + QString::number(quintptr(object), 16).toUpper();
}

QString ClassNameOf(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // When demangling fails, the raw type name is used instead. The buffer comes from malloc,
    // hence free, which also accepts the null pointer of a failed call.
    QString name = status == 0 && demangled ? QString::fromUtf8(demangled) : QString::fromUtf8(type.name());
    std::free(demangled);
    return name.replace(QStringLiteral("::"), QStringLiteral("."));
}

QString GetXmlNodeInfo(const _xmlNode* node)
{
    if (!node)
        return QStringLiteral("Nil");
    // An element "a" with two children and no next sibling gives "[Name:a, Type:1, Value:<?>,
    // Next:Nil, ChildCnt:2]"; the empty value becomes "<?>" in ToString.
    return LogogxTrace::FormatLogMsg(QStringLiteral("[Name:{0}, Type:{1}, Value:{2}, Next:{3}, ChildCnt:{4}]"),
                                     {NodeName(node), qint64(node->type), NodeValue(node), GetXmlNodeNextSibling(node),
                                      ChildCount(node)});
}

QString GetXmlNodeNextSibling(const _xmlNode* node)
{
    // Unlike GetXmlNodeInfo, which answers "Nil" for a null node, this throws; "Nil" here means
    // that the node is the last sibling.
    if (!node)
        throw NilObjectException(QStringLiteral("No XML node"));
    const xmlNode* next = node->next;
    if (!next)
        return QStringLiteral("Nil");
    return LogogxTrace::FormatLogMsg(QStringLiteral("[Name:{0}, Type:{1}, Value:{2}, ChildCnt:{3}]"),
                                     {NodeName(next), qint64(next->type), NodeValue(next), ChildCount(next)});
}

// QVariantMap iterates in key order, so equal maps give equal text: a = 1 and b = "x" become
// {"a":1, "b":"x"}.
QString ToJson(const QVariantMap& dictionary)
{
    QString text = QStringLiteral("{");
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        const QVariant& value = it.value();
        const bool isText = value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
        const QString valueText = isText ? QLatin1Char('"') + ToString(value) + QLatin1Char('"') : ToString(value);
        text += QLatin1Char('"') + ToString(it.key()) + QStringLiteral("\":") + valueText + QStringLiteral(", ");
    }
    // Each entry appends a separator, so the last one is cut off. An empty map has none and ends
    // as "{}".
    if (text.endsWith(QStringLiteral(", ")))
        text.chop(2);
    return text + QLatin1Char('}');
}

QString ToString(const QVariant& value)
{
    QString text;
    if (!value.isValid() || value.isNull()) {
        // Only an invalid value or a nullptr is "NIL". A null value of another type goes on to the
        // switch, so a null QString ends as "<?>".
        if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
            return QStringLiteral("NIL");
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        text = QString::number(value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        text = QString::number(value.toULongLong());
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding noise: 0.1 prints as "0.1", not
        // 0.10000000000000001.
        text = QString::number(value.toDouble(), 'g', 15);
        break;
    case QMetaType::Bool:
        text = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        break;
    case QMetaType::QColor:
        text = value.value<QColor>().name(QColor::HexArgb);
        break;
    case QMetaType::QDate:
        // The default QLocale decides the format, so the text of dates varies with the locale
        // settings.
        text = QLocale().toString(value.toDate(), QLocale::ShortFormat);
        break;
    case QMetaType::QDateTime:
        text = QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::Char:
        text = value.toString();
        break;
    case QMetaType::VoidStar:
        text = QString::number(quintptr(value.value<void*>()), 16).toUpper();
        break;
    default:
        text.clear();
        break;
    }
    // Empty strings and types without a case above both arrive here with empty text.
    return text.isEmpty() ? QStringLiteral("<?>") : text;
}

QString Type(const std::exception* exception)
{
    // std::exception is polymorphic, so typeid of the dereferenced pointer names the class
    // actually thrown, not the base.
    return exception ? ClassNameOf(typeid(*exception)) : QString();
}

GroupTracer::GroupTracer(const QString& group, const QString& category, qint64 level)
    : mCategoryName(category), mGroupName(group), mTraceLevel(level)
{
}

QString GroupTracer::Category() const
{
    return mCategoryName.isEmpty() ? QStringLiteral("<cat.?>") : mCategoryName;
}

QString GroupTracer::Group() const
{
    return mGroupName.isEmpty() ? QStringLiteral("<group?>") : mGroupName;
}

QString GroupTracer::ObjScopeStr(const void* object, const QString& scope)
{
    return GetObjIdInfo(object) + QLatin1Char(' ') + scope;
}

QString GroupTracer::ObjEvtScopeStr(const void* object, const QString& scope)
{
    return ObjScopeStr(object, scope) + QStringLiteral("-Event");
}

void GroupTracer::SetSink(TraceSink sink)
{
    std::lock_guard lock(gSinkMutex);
    // An empty function is stored as a null pointer, so TraceMsg needs to test the pointer only.
    gSink = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
}

void GroupTracer::TraceMsg(qint64 level, const void* object, const QString& scope, const QString& message,
                           const QVariantList& arguments) const
{
    std::shared_ptr<const TraceSink> sink;
    {
        // The lock covers just the copy of the pointer. Calling the sink under it would deadlock a
        // sink that traces itself. The copy keeps the sink alive if SetSink replaces it meanwhile,
        // so an old sink may still get a message after the change, and several threads may be in
        // the sink at once.
        std::lock_guard lock(gSinkMutex);
        sink = gSink;
    }
    if (!sink)
        return;
    const QString fullScope = object ? ObjScopeStr(object, scope) : scope;
    (*sink)(level, Group(), Category(), fullScope, LogogxTrace::FormatLogMsg(message, arguments));
}

namespace LogogxTrace {

std::shared_ptr<GroupTracer> InitializeGroup(const QString& group, const QString& category, qint64 level)
{
    return std::make_shared<GroupTracer>(group, category, level);
}

QString FormatLogMsg(const QString& message, const QVariantList& arguments)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{[0-9]+\\}"));
    // Counts occurrences, not distinct numbers, and this count bounds the indexes replaced below.
    // "{0} of {1}" with 3 and 5 gives "3 of 5"; a lone "{2}" counts as one, so only {0} is looked
    // for and "{2}" stays.
    qsizetype count = 0;
    for (auto it = placeholder.globalMatch(message); it.hasNext(); it.next())
        ++count;
    QString result = message;
    for (qsizetype i = 0; i < count; ++i) {
        const QString replacement = i < arguments.size() ? ToString(arguments.at(i)) : QStringLiteral("<error?>");
        result.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), replacement);
    }
    return result;
}

}  // namespace LogogxTrace

}  // namespace lumo::core::Logog
