#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <typeinfo>

struct _xmlNode;

namespace lumo::core::Logog {

// Trace levels: a smaller number is more severe.
enum TraceLevel : qint64 { Emergency = 8, Critical = 24, Error = 32, Warning = 40, Info = 72, Debug = 80 };

// "0x" and the object's address in upper-case hex; "0x00000000" for none.
QString GetObjIdInfo(const void* object);
// The demangled class name with "::" written as "." ("lumo.core.Logog.GroupTracer").
QString ClassNameOf(const std::type_info& type);
template <class T>
QString GetObjName(const T* object)
{
    return object ? ClassNameOf(typeid(*object)) : QStringLiteral("Nil");
}
QString GetXmlNodeInfo(const _xmlNode* node);
QString GetXmlNodeNextSibling(const _xmlNode* node);
QString ToJson(const QVariantMap& dictionary);
QString ToString(const QVariant& value);
// The class name of the exception, empty without one.
QString Type(const std::exception* exception);

// The object a trace concerns (the object forms of the level operations).
struct TraceObject {
    explicit TraceObject(const void* pointer) : object(pointer) {}
    const void* object;
};

// Where trace messages go. The default sink discards them.
using TraceSink = std::function<void(qint64 level, const QString& group, const QString& category,
                                     const QString& scope, const QString& message)>;

// A named trace channel (group and category) with a level. Trace calls need no lock.
class GroupTracer {
public:
    GroupTracer(const QString& group, const QString& category, qint64 level);

    bool CanTrace(qint64 level) const { return level <= mTraceLevel; }
    QString Category() const;
    QString Group() const;
    qint64 TraceLevel() const { return mTraceLevel; }
    void SetTraceLevel(qint64 level) { mTraceLevel = level; }
    static QString TIDstr() { return {}; }

    template <class... A> void Critical(const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Critical, nullptr, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Critical(TraceObject o, const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Critical, o.object, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Debug(const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Debug, nullptr, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Debug(TraceObject o, const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Debug, o.object, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Emergency(const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Emergency, nullptr, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Emergency(TraceObject o, const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Emergency, o.object, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Error(const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Error, nullptr, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Error(TraceObject o, const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Error, o.object, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Info(const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Info, nullptr, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Info(TraceObject o, const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Info, o.object, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Warning(const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Warning, nullptr, scope, message, {QVariant::fromValue(args)...}); }
    template <class... A> void Warning(TraceObject o, const QString& scope, const QString& message, const A&... args) { TraceMsg(Logog::Warning, o.object, scope, message, {QVariant::fromValue(args)...}); }

    // "0x… scope" and "0x… scope-Event".
    static QString ObjScopeStr(const void* object, const QString& scope);
    static QString ObjEvtScopeStr(const void* object, const QString& scope);

    // Installs the sink of every tracer (null: discard). Set before worker threads trace.
    static void SetSink(TraceSink sink);

protected:
    // The one output step: formats and hands the message to the sink, if any.
    void TraceMsg(qint64 level, const void* object, const QString& scope, const QString& message,
                  const QVariantList& arguments) const;

    QString mCategoryName;
    QString mGroupName;
    qint64 mTraceLevel = 0;
};

namespace LogogxTrace {
std::shared_ptr<GroupTracer> InitializeGroup(const QString& group, const QString& category, qint64 level);
// Replaces {0}..{k-1} (k = the number of placeholders found) by ToString of the arguments,
// "<error?>" where an argument is missing.
QString FormatLogMsg(const QString& message, const QVariantList& arguments);
template <class... A>
QString FormatLogMsgArgs(const QString& message, const A&... args)
{
    return FormatLogMsg(message, QVariantList{QVariant::fromValue(args)...});
}
}  // namespace LogogxTrace

}  // namespace lumo::core::Logog
