/*
 * Feeds CSV text to a CSVRecordSet and checks the records, fields and end states that come out.
 * Records() runs the reading loop (AtEOF, FieldCount, IdxField, MoveNext) over an in-memory buffer
 * and flattens each record to one string, so the dialect table can compare whole inputs. The other
 * two tests call the set directly, once over a stream passed in and once over a path through
 * FromFile. The two kinds differ after Close: MoveFirst throws on the stream set, while the file
 * set starts again at its first record.
 */
#include "events/CSVRecordSet.h"

#include "core/util/RuntimeException.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using lumo::events::CSVRecordSet;

namespace {

// Every record of the text, each as its fields joined by "|".
QStringList Records(const QByteArray& text)
{
    // QBuffer keeps a pointer to a writable array, so the const text is copied into a local that
    // outlives both the buffer and the set.
    QByteArray bytes = text;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    CSVRecordSet set(&stream);
    QStringList records;
    while (!set.AtEOF()) {
        QStringList fields;
        // Positions start at 1, so FieldCount itself is the last valid one.
        for (qint64 i = 1; i <= set.FieldCount(); ++i)
            fields << set.IdxField(i)->StringValue();
        // The join gives "" both for no fields and for one empty field; the FieldCount check on a
        // leading empty line in the next test tells them apart.
        records << fields.join(QLatin1Char('|'));
        set.MoveNext();
    }
    return records;
}

}  // namespace

TEST(CSVRecordSetTest, ReadsTheDialect)
{
    struct Case {
        const char* name;
        QByteArray input;
        QStringList records;
    };
    // End of input differs from a line break: "a,b,\n" has three fields, the last one empty, but
    // "a,b," has two, because an empty last field is dropped when the text just stops, even if it
    // was written as "". A quote in the middle of unquoted text drops the field that holds it, and
    // the fields before it stay.
    const Case cases[] = {
        {"empty input", "", {}},
        {"three fields and a line break", "a,b,c\n", {"a|b|c"}},
        {"no final line break", "a,b,c", {"a|b|c"}},
        {"trailing comma before a line break", "a,b,\n", {"a|b|"}},
        {"trailing comma at the very end", "a,b,", {"a|b"}},
        {"empty line in the middle", "a\n\nb\n", {"a", "", "b"}},
        {"CR LF, CR and LF alike", "a,b\r\nc\rd\n", {"a|b", "c", "d"}},
        {"quoted comma, CR LF and doubled quote", "\"x,y\r\nz\"\"q\",2\n", {"x,y\r\nz\"q|2"}},
        {"empty quoted field between commas", "a,\"\",b\n", {"a||b"}},
        {"empty quoted field at the very end", "a,\"\"", {"a"}},
        {"text after a closing quote continues the field", "\"ab\"c,d\",e\n", {"abc,d|e"}},
        {"missing closing quote drops the field", "a,\"open", {"a"}},
        {"space before an opening quote: stray quote", "a, \"b\",c\n", {"a|c"}},
        {"equals sign and a quoted text", "=\"01\",x,y\n", {"x|y"}},
        {"multi-byte UTF-8 passes through", "Zähler,€\n", {"Zähler|€"}},
        {"spaces are field text", " a , b \n", {" a | b "}},
        // A stray quote never joins the next line to its record.
        {"stray quote, field ends at the line break", "a,b\"c\nd,e\n", {"a", "d|e"}},
        {"stray quote right before the line break", "a,bc\"\r\nd,e\n", {"a", "d|e"}},
        {"stray quote then a comma right after it", "a,b\",c,d\n", {"a|d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Records(c.input), c.records) << c.name;
}

TEST(CSVRecordSetTest, FieldsByPositionAndTheResultSetRest)
{
    // One empty field in the first record and two fields in the second, so FieldCount alone shows
    // which record is current.
    QByteArray bytes("\n,x\n");
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    CSVRecordSet set(&stream);
    ASSERT_FALSE(set.AtEOF());
    ASSERT_EQ(set.FieldCount(), 1);
    EXPECT_EQ(set.IdxField(1)->StringValue(), QString());
    // Positions outside 1 to FieldCount give a null result instead of throwing, and so does a
    // lookup by name, although "x" occurs in the data.
    EXPECT_FALSE(set.IdxField(0));
    EXPECT_FALSE(set.IdxField(2));
    EXPECT_FALSE(set.Field(QStringLiteral("x")));
    EXPECT_FALSE(set.BOF());
    // The buffer holds two records, yet the count is -1, so a caller has to loop on AtEOF.
    EXPECT_EQ(set.RecordCount(), -1);
    auto copy = *set.IdxField(1);
    copy.SetStringValue(QStringLiteral("changed"));
    EXPECT_EQ(set.IdxField(1)->StringValue(), QString()) << "a field is a copy";

    set.MoveNext();
    EXPECT_EQ(set.FieldCount(), 2);
    set.MoveFirst();
    EXPECT_EQ(set.FieldCount(), 1) << "rewound to byte 0";
    // Close leaves a set at its end with no fields. A stream that was passed in is not reopened,
    // hence the exception from MoveFirst.
    set.Close();
    EXPECT_TRUE(set.AtEOF());
    EXPECT_EQ(set.FieldCount(), 0);
    EXPECT_THROW(set.MoveFirst(), lumo::core::NilObjectException);
}

TEST(CSVRecordSetTest, FromFileReopensAfterClose)
{
    // Declared first and so destroyed last: the directory is removed after the set and the file
    // object are gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("h1,h2\r\n1,2\r\n");
    // Closing flushes QFile's write buffer, so the set finds the complete text when it opens the
    // same path.
    file.close();

    auto set = CSVRecordSet::FromFile(path);
    // The heading line is an ordinary record, so one step is needed to reach "1,2".
    set->MoveNext();
    EXPECT_EQ(set->IdxField(1)->StringValue(), QStringLiteral("1"));
    set->Close();
    EXPECT_TRUE(set->AtEOF());
    // A set made from a path can open its file again, and it lands on the heading line, not on the
    // record that was current before Close.
    set->MoveFirst();
    EXPECT_EQ(set->IdxField(2)->StringValue(), QStringLiteral("h2"));

    // An empty path gives a set that is already at its end, while a path to a file that does not
    // exist throws.
    EXPECT_TRUE(CSVRecordSet::FromFile(QString())->AtEOF());
    EXPECT_THROW(CSVRecordSet::FromFile(dir.filePath(QStringLiteral("missing.csv"))), lumo::core::IOException);
}
