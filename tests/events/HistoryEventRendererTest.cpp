/*
 * Checks the HTML that the renderer makes of history events, from the whole page down to single
 * CSV table rows. The fixture opens a real store in a temporary directory and hands it to the
 * renderer, which looks there for the contents of the attachments it shows inline. A test that
 * expects inline tables must therefore add its event and wait for the write before it renders,
 * while the tests of headers, bodies and links work on events that were never stored. Expected
 * texts are mostly exact markup, so a changed class name, space or line break in the renderer
 * fails here.
 */
#include "events/HistoryEventRenderer.h"

#include "events/HistoryManager.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumo;
using events::HistoryAttachment;
using events::HistoryEvent;
using events::HistoryEventRenderer;

namespace {

class HistoryEventRendererTest : public testing::Test {
protected:
    void SetUp() override
    {
        bool ready = false;
        ASSERT_TRUE(mStore.Connect(mDir.filePath(QStringLiteral("Events.sqlite")), [&] { ready = true; }));
        // Connect returning true does not yet mean the store can be read; the callback reports
        // that. A failed assertion in SetUp keeps the test body from running on a store that is
        // not ready.
        ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
    }

    // Builds the attachment in memory only. It has its ID at once, which the link tests use, but
    // the store knows nothing of it until an event that lists it is added.
    std::shared_ptr<HistoryAttachment> Attachment(const QString& name, const QString& type, const QByteArray& contents)
    {
        auto attachment = std::make_shared<HistoryAttachment>();
        attachment->Filename = name;
        attachment->ContentType = type;
        attachment->SetContents(contents);
        return attachment;
    }

    // Members are destroyed in reverse order, so the renderer goes before the store it refers to,
    // and the store before the directory that holds its file.
    test::TestApplication mApplication;
    QTemporaryDir mDir;
    events::HistoryManager mStore;
    HistoryEventRenderer mRenderer{mStore};
};

}  // namespace

TEST_F(HistoryEventRendererTest, NoEventShowsTheCentredPlaceholderInTheFrame)
{
    const QString page = mRenderer.DisplayEvent(nullptr);
    // Only the two ends of the page are compared, so the style rules between them can change
    // without touching this test.
    EXPECT_TRUE(page.startsWith(QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title></title><style type=\"text/css\">body {\n\t")));
    EXPECT_TRUE(page.endsWith(
        QStringLiteral("}</style></head><body><p style=\"text-align: center;\">No event selected</p></body></html>")));
    EXPECT_TRUE(page.contains(QStringLiteral(".csv-header {\n\tbackground-color: #e7f1fb;\n}\n\n.csv-alt {")));
}

TEST_F(HistoryEventRendererTest, HtmlEventIsItsOwnBody)
{
    auto event = std::make_shared<HistoryEvent>();
    // The capitals show that the content type is matched without regard to case. The body then
    // comes back alone, without frame or message header.
    event->ContentType = QStringLiteral("TEXT/HTML");
    event->Body = QStringLiteral("<h1>Report</h1>");
    EXPECT_EQ(mRenderer.DisplayEvent(event), QStringLiteral("<h1>Report</h1>"));
}

TEST_F(HistoryEventRendererTest, PlainEventEscapesEveryTextItShows)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("<script>alert(1)</script> & \"more\"");
    // The CRLF must come out as a single br followed by a newline, with no carriage return left
    // over.
    event->Body = QStringLiteral("a & b < c\r\nsecond line");
    event->Attachments.push_back(Attachment(QStringLiteral("R&D \"x\".txt"), QStringLiteral("text/plain"), "abc"));
    // 1536 bytes are 1.5 KB and are expected as "2KB", so the size is not truncated; the three
    // bytes of the first attachment are shown as "3b".
    event->Attachments.push_back(Attachment(QStringLiteral("b.bin"), QStringLiteral("application/octet-stream"),
                                            QByteArray(1536, 'x')));
    const QString page = mRenderer.DisplayEvent(event);
    // Looks through the whole page, so the subject may not appear unescaped anywhere in it, not
    // just in its own row.
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(page.contains(QStringLiteral("header-value__subject\">&lt;script&gt;alert(1)&lt;/script&gt; &amp; "
                                             "&quot;more&quot;</td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<p>a &amp; b &lt; c<br>\nsecond line</p>")));
    const QString links = QStringLiteral("<tr><td class=\"header-key\">Attachments</td><td class=\"header-value\">")
                          + QStringLiteral("<a href=\"lumo://attachment/") + event->Attachments[0]->ID.StringValue()
                          + QStringLiteral("?save\">R&amp;D &quot;x&quot;.txt</a> (3b) <a href=\"lumo://attachment/")
                          + event->Attachments[1]->ID.StringValue()
                          + QStringLiteral("?save\">b.bin</a> (2KB)</td></tr></table>");
    EXPECT_TRUE(page.contains(links)) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<table class=\"csv\">"))) << "only CSV is shown inline";
}

TEST_F(HistoryEventRendererTest, EventWithoutAttachmentsHasDateAndSubjectOnly)
{
    test::ScopedTimeZone zone("Asia/Kolkata");
    core::ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(8, 35, 10), Qt::UTC));
    HistoryEvent event(clock);
    event.Subject = QStringLiteral("Lumo");
    const QString header = mRenderer.BuildMessageHeader(event);
    // 08:35:10 UTC plus 5:30 is 14:05:10, shown on a twelve-hour clock. The match ends at the
    // seconds and leaves open what follows them.
    EXPECT_TRUE(header.contains(QStringLiteral(">Date</td><td class=\"header-value\">Wednesday, May 1, 2024 at 2:05:10")))
        << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("Attachments")));
    EXPECT_TRUE(mRenderer.RenderInlineAttachments(event.Attachments).isEmpty());
}

TEST_F(HistoryEventRendererTest, DateRowIsTheLocalClockOfTheEventsInstantInEachZone)
{
    struct Case {
        const char* zone;
        QDateTime utc;
        const char* shown;
    };
    // New York is five hours behind UTC in January (15:00 gives 10:00) and four in July (11:00),
    // so the offset must be that of the event's date. Kolkata turns 20:00 into 1:30 of the next
    // day, so the date has to move with the time.
    const Case cases[] = {
        {"UTC", QDateTime(QDate(2024, 1, 10), QTime(15, 0), Qt::UTC), "January 10, 2024 at 3:00:00"},
        {"America/New_York", QDateTime(QDate(2024, 1, 10), QTime(15, 0), Qt::UTC), "January 10, 2024 at 10:00:00"},
        {"America/New_York", QDateTime(QDate(2024, 7, 10), QTime(15, 0), Qt::UTC), "July 10, 2024 at 11:00:00"},
        {"Asia/Kolkata", QDateTime(QDate(2024, 1, 10), QTime(20, 0), Qt::UTC), "January 11, 2024 at 1:30:00"},
    };
    for (const Case& c : cases) {
        test::ScopedTimeZone zone(c.zone);
        // Recorded elsewhere (GMT), shown on this computer's clock at that instant.
        HistoryEvent event;
        // With the recorded offset of 0 a header that used it would show 3:00:00 for the New York
        // cases and fail.
        event.Time = core::Date(c.utc.toMSecsSinceEpoch(), 0);
        EXPECT_TRUE(mRenderer.BuildMessageHeader(event).contains(QString::fromLatin1(c.shown))) << c.zone;
    }
}

TEST_F(HistoryEventRendererTest, CsvAttachmentsBelowOneMebibyteShowAsTables)
{
    auto event = std::make_shared<HistoryEvent>();
    QByteArray justBelow = "a,b\n";
    // The four bytes already there plus 1048571 more make 1048575, one byte under the limit of
    // 1048576 that the large attachment meets exactly.
    justBelow.append(QByteArray(1048575 - justBelow.size(), 'x'));
    // The quoted field holds a line break, which must stay inside one cell instead of starting a
    // new row.
    auto small = Attachment(QStringLiteral("small.csv"), QStringLiteral("Text/CSV"), "Meter,<kWh>\r\n\"1\n2\",3\n");
    auto below = Attachment(QStringLiteral("below.csv"), QStringLiteral("text/csv"), justBelow);
    auto large = Attachment(QStringLiteral("big & large.csv"), QStringLiteral("text/csv"), QByteArray(1048576, 'y'));
    // Its contents would parse as CSV, but the type decides: it must add nothing to the output.
    auto plain = Attachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "a,b\n");
    event->Attachments = {small, below, large, plain};
    mStore.AddEvent(event);
    // Writes run on another thread. Without this wait the renderer could look for the attachments
    // before they are stored and report them as gone.
    mStore.WaitForWrites();

    const QString inline_ = mRenderer.RenderInlineAttachments(event->Attachments);
    EXPECT_TRUE(inline_.startsWith(QStringLiteral("<table class=\"csv\">\n<tr class=\"csv-header\"><td>Meter</td><td>"
                                                  "&lt;kWh&gt;</td></tr>\n<tr><td>1<br>\n2</td><td>3</td></tr>\n</table>")))
        << inline_.left(300).toStdString();
    EXPECT_EQ(inline_.count(QStringLiteral("<table class=\"csv\">")), 2) << "1048575 bytes still show inline";
    // The notice for the large file has to be the very end, which also proves that the plain text
    // after it left no trace.
    EXPECT_TRUE(inline_.endsWith(QStringLiteral("<p>The attachment &quot;big &amp; large.csv&quot; is too large to "
                                                "display. You may <a href=\"lumo://attachment/")
                                 + large->ID.StringValue() + QStringLiteral("?save\">save it</a> instead.</p>")));

    // An attachment the store no longer holds says so instead of failing.
    auto gone = Attachment(QStringLiteral("gone.csv"), QStringLiteral("text/csv"), "a\n");
    EXPECT_EQ(mRenderer.RenderInlineAttachments({gone}),
              QStringLiteral("<p>The attachment &quot;gone.csv&quot; is no longer in the history.</p>"));
}

TEST_F(HistoryEventRendererTest, CsvRowsAlternateAfterTheHeader)
{
    EXPECT_EQ(HistoryEventRenderer::CSVToHTML(""), QStringLiteral("<table class=\"csv\">\n</table>"));
    // Counting the header as record 0, the even records after it get the alternate class: 2 has
    // it, 1 and 3 do not. The final newline adds no empty row.
    EXPECT_EQ(HistoryEventRenderer::CSVToHTML("h\n1\n2\n3\n"),
              QStringLiteral("<table class=\"csv\">\n<tr class=\"csv-header\"><td>h</td></tr>\n<tr><td>1</td></tr>\n"
                             "<tr class=\"csv-alt\"><td>2</td></tr>\n<tr><td>3</td></tr>\n</table>"));
}

// A table's records [first, end) as a table of their own: each row of the class its place in the
// whole table gives it, the cells of its first row given the widths.
TEST_F(HistoryEventRendererTest, APieceOfATableKeepsItsRowsClassesAndTheColumnsWidths)
{
    const auto table = HistoryEventRenderer::ReadTable("h,\"<b>\"\n1,2\n2,33333\n3,4\n");
    ASSERT_EQ(table.records.size(), 4u);
    // Widths are compared before escaping: "<b>" has three characters against five in "33333",
    // whereas its escaped form would have nine. In the first column all are equally long and the
    // first one stays.
    EXPECT_EQ(table.widest, (QStringList{QStringLiteral("h"), QStringLiteral("33333")}));
    // Record 2 opens this piece but keeps the alternate class of its place in the whole table, and
    // it carries the widths although it is not the header.
    EXPECT_EQ(HistoryEventRenderer::TableHTML(table, 2, 4, {10, 60}),
              QStringLiteral("<table class=\"csv\">\n<tr class=\"csv-alt\"><td width=\"10\">2</td><td width=\"60\">33333</td></tr>\n"
                             "<tr><td>3</td><td>4</td></tr>\n</table>"));
    EXPECT_EQ(HistoryEventRenderer::TableHTML(table, 0, 1),
              QStringLiteral("<table class=\"csv\">\n<tr class=\"csv-header\"><td>h</td><td>&lt;b&gt;</td></tr>\n</table>"));
}

// The view opens with the header, the body and what precedes the first table; the rest follows in
// the attachments' order, and as one text it is the whole document.
TEST_F(HistoryEventRendererTest, TheViewOpensUpToTheFirstTableAndIsTheWholeDocument)
{
    auto event = std::make_shared<HistoryEvent>();
    event->Subject = QStringLiteral("Report");
    event->Body = QStringLiteral("Attached.");
    // At exactly the limit it yields a notice instead of a table, so it belongs to the opening.
    auto large = Attachment(QStringLiteral("large.csv"), QStringLiteral("text/csv"), QByteArray(1048576, 'y'));
    auto first = Attachment(QStringLiteral("first.csv"), QStringLiteral("text/csv"), "a\n1\n");
    auto gone = Attachment(QStringLiteral("gone.csv"), QStringLiteral("text/csv"), "b\n");
    auto second = Attachment(QStringLiteral("second.csv"), QStringLiteral("text/csv"), "c\n2\n");
    event->Attachments = {large, first, second};
    mStore.AddEvent(event);
    mStore.WaitForWrites();
    // The missing attachment is listed only after the write, so the event names it while the store
    // has no row for it.
    event->Attachments = {large, first, gone, second};

    const events::HistoryEventView view = mRenderer.View(event);
    EXPECT_TRUE(view.opening.contains(QStringLiteral("<p>Attached.</p><p>The attachment &quot;large.csv&quot; is too large")));
    // The opening is a complete page with its closing tags, so it can be shown before the rest is
    // there.
    EXPECT_TRUE(view.opening.endsWith(QStringLiteral("save it</a> instead.</p></body></html>")));
    ASSERT_EQ(view.rest.size(), 3u);
    ASSERT_TRUE(view.rest[0].table);
    EXPECT_EQ(view.rest[0].table->records.front(), QStringList{QStringLiteral("a")});
    // A piece without a table carries its markup in the fragment instead.
    EXPECT_FALSE(view.rest[1].table);
    EXPECT_EQ(view.rest[1].fragment, QStringLiteral("<p>The attachment &quot;gone.csv&quot; is no longer in the history.</p>"));
    ASSERT_TRUE(view.rest[2].table);
    EXPECT_EQ(view.rest[2].table->records.back(), QStringList{QStringLiteral("2")});
    // Joining the pieces must put the closing tags after the last one, giving the same text as
    // framing header, body and inline attachments in one go.
    EXPECT_EQ(view.Document(),
              HistoryEventRenderer::ShowContent(mRenderer.BuildMessageHeader(*event) + QStringLiteral("<p>Attached.</p>")
                                                + mRenderer.RenderInlineAttachments(event->Attachments)));
}
