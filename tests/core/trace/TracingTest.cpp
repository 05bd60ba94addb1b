/*
 * Checks the tracing helpers from the bottom up: level filtering, filling placeholders, turning
 * objects, maps and XML nodes into text, and last the path of a message from a tracer call to the
 * sink. The sink is shared by all tracers, so the test that sets one also removes it.
 */
#include "core/trace/LogTracers.h"
#include "core/util/RuntimeException.h"
#include "core/util/XmlHelpers.h"

#include <QColor>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <libxml/tree.h>

namespace lumo::core {
namespace {

using Logog::LogogxTrace::FormatLogMsg;

TEST(TracingTest, LevelsAndNames)
{
    // A tracer passes its own level and those below it: 72 lets 72 and 8 through but not 80, and 0
    // refuses even 8.
    Logog::GroupTracer tracer("Comm", "Serial", 72);
    EXPECT_TRUE(tracer.CanTrace(72));
    EXPECT_TRUE(tracer.CanTrace(8));
    EXPECT_FALSE(tracer.CanTrace(80));
    Logog::GroupTracer quiet("", "", 0);
    EXPECT_FALSE(quiet.CanTrace(8));
    EXPECT_EQ(quiet.Group(), "<group?>");
    EXPECT_EQ(quiet.Category(), "<cat.?>");

    LogTracers::InitTracers();
    EXPECT_EQ(LogTracers::DateGrpTrc().Group(), "Data");
    EXPECT_EQ(LogTracers::DateGrpTrc().Category(), "Date");
    EXPECT_EQ(LogTracers::AppCrashRptGrpTrc().Category(), "CrashRpt");
    EXPECT_EQ(LogTracers::LogMsgItemGrpTrc().TraceLevel(), 72);
}

TEST(TracingTest, PlaceholderFormatting)
{
    struct Case {
        const char* message;
        QVariantList arguments;
        const char* expected;
    };
    // Placeholders are filled one after the other over the whole text: "{0} {1}" with "{1}" and
    // "z" becomes "{1} {1}", then "z z". A missing argument gives "<error?>", a null string "<?>"
    // and an invalid variant "NIL", while "{2}" stays as it is even with three arguments.
    const Case cases[] = {
        {"a {0} b {1}", {1, "x"}, "a 1 b x"},
        {"{0} and {0}", {"y"}, "y and y"},
        {"{0} {1}", {}, "<error?> <error?>"},
        {"{0} {1}", {"a"}, "a <error?>"},
        {"{2}", {1, 2, 3}, "{2}"},
        {"plain", {1, 2}, "plain"},
        {"{0}", {QString()}, "<?>"},
        {"{0}", {QVariant()}, "NIL"},
        {"{0}", {-42LL}, "-42"},
        {"{0} {1}", {"{1}", "z"}, "z z"},
        {"{0}", {true}, "True"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatLogMsg(c.message, c.arguments), c.expected) << c.message;
    EXPECT_EQ(Logog::ToString(QVariant::fromValue(std::make_shared<int>(1))), "<?>");
}

TEST(TracingTest, TextOperations)
{
    EXPECT_EQ(Logog::GetObjIdInfo(nullptr), "0x00000000");
    int value = 0;
    EXPECT_TRUE(Logog::GetObjIdInfo(&value).startsWith("0x"));
    EXPECT_EQ(Logog::GroupTracer::ObjEvtScopeStr(nullptr, "CommunicationBuffer.Run"),
              "0x00000000 CommunicationBuffer.Run-Event");
    const Logog::GroupTracer tracer("a", "b", 1);
    EXPECT_EQ(Logog::GetObjName(&tracer), "lumo.core.Logog.GroupTracer");
    // A bare nullptr carries no type, so the template argument has to be spelled out.
    EXPECT_EQ(Logog::GetObjName<int>(nullptr), "Nil");
    const IOException failure("x");
    EXPECT_EQ(Logog::Type(&failure), "lumo.core.IOException");
    EXPECT_EQ(Logog::Type(nullptr), "");

    EXPECT_EQ(Logog::ToJson({}), "{}");
    QVariantMap map;
    map.insert("a", 1);
    // The value ends in the same characters that separate entries, so trimming a trailing
    // separator must not eat into it.
    map.insert("b", "x, ");
    EXPECT_EQ(Logog::ToJson(map), "{\"a\":1, \"b\":\"x, \"}");

    XmlDocument document = XmlDocument::Parse("<root><first>t</first><last/></root>");
    // The search ignores case: "LAST" finds the element "last".
    xmlNodePtr last = XMLExtensions::FindChild(document.Root(), "LAST");
    EXPECT_EQ(Logog::GetXmlNodeInfo(last), "[Name:last, Type:1, Value:<?>, Next:Nil, ChildCnt:0]");
    // The sibling is described without a Next of its own, which keeps the text from running down
    // the whole chain. The child counted here is the text node "t".
    EXPECT_EQ(Logog::GetXmlNodeInfo(document.Root()->children),
              "[Name:first, Type:1, Value:<?>, Next:[Name:last, Type:1, Value:<?>, ChildCnt:0], ChildCnt:1]");
    EXPECT_EQ(Logog::GetXmlNodeInfo(nullptr), "Nil");
    EXPECT_THROW(Logog::GetXmlNodeNextSibling(nullptr), NilObjectException);
}

TEST(TracingTest, SinkReceivesFormattedMessagesFromEveryLevel)
{
    QStringList lines;
    Logog::GroupTracer::SetSink([&](qint64 level, const QString&, const QString&, const QString& scope, const QString& message) {
        // The two-argument arg fills both places in one pass, so a percent sign in the scope is
        // not taken for a placeholder.
        lines << QStringLiteral("%1|%2|%3").arg(level).arg(scope, message);
    });
    Logog::GroupTracer tracer("App", "Root", 72);
    // Debug reports level 80, above this tracer's 72, and still reaches the sink: the sink gets
    // messages that CanTrace would refuse.
    tracer.Debug("A.B", "n={0}", 5);
    tracer.Error(Logog::TraceObject(nullptr), "A.C", "failed");
    tracer.Info("A.D", "{0}/{1}", QString("x"), 2.5);
    // The sink refers to the local list, so it must be gone before the test returns; messages sent
    // without a sink are dropped.
    Logog::GroupTracer::SetSink(nullptr);
    tracer.Info("A.E", "dropped");
    EXPECT_EQ(lines, QStringList({"80|A.B|n=5", "32|A.C|failed", "72|A.D|x/2.5"}));
}

}  // namespace
}  // namespace lumo::core
