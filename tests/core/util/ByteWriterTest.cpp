#include "core/util/ByteWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lumo::core {
namespace {

// Whatever the room asked ahead, the array ends as the bytes it held before and those written
// after them, in the order written: pieces put, room filled and advanced to its end or short of
// it, bytes put in before those written, a cut.
TEST(ByteWriterTest, TheArrayEndsAsWhatItHeldAndWhatWasWritten)
{
    struct Case {
        const char* what;
        QByteArray before;
        qsizetype expected;
    };
    const Case cases[] = {
        {"an empty array, the default room", {}, 0},
        {"after bytes of its own, little room", "head:", 1},
        {"room for far more", "head:", 1 << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = c.before;
        {
            ByteWriter out(bytes, c.expected);
            EXPECT_EQ(out.Size(), c.before.size());
            out.Put('a');
            out.Put("bcd", 3);
            // More than the room left, through the raw pointer: the writer grows first.
            const QByteArray run(300, 'x');
            char* at = out.Room(run.size());
            std::memcpy(at, run.constData(), std::size_t(run.size()));
            out.Advance(at + run.size());
            // Room asked for more than written: only what was written counts.
            char* to = out.Room(10);
            *to++ = '1';
            *to++ = '2';
            out.Advance(to);
            out.Insert(c.before.size(), "<", 1);
            out.Insert(out.Size(), ">", 1);
            out.Put("tail", 4);
            out.Truncate(out.Size() - 2);
            out.Truncate(out.Size() + 5); // never longer than written
        }
        EXPECT_EQ(bytes, c.before + "<abcd" + QByteArray(300, 'x') + "12>ta");
    }
}

// Finish hands over the bytes written so far, and the writer goes on after it.
TEST(ByteWriterTest, FinishHandsOverWhatWasWrittenAndTheWriterGoesOn)
{
    QByteArray bytes;
    ByteWriter out(bytes, 1000);
    out.Put("first", 5);
    out.Finish();
    EXPECT_EQ(bytes, "first");
    out.Put(",second", 7);
    out.Finish();
    EXPECT_EQ(bytes, "first,second");
}

}  // namespace
}  // namespace lumo::core
