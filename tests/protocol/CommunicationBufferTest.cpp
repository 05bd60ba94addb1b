/*
 * Checks how received chunks are joined, cut into text or hex, summed and mapped to a model
 * number. A small concrete buffer gives access to the joining step, which the slicing tests run
 * after the last chunk and before the first slice.
 */
#include "protocol/CommunicationBuffer.h"

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

// Join stores the joined chunks in the Buffer member of the base class; OnRun does nothing, so no
// parsing gets in the way.
class PlainBuffer final : public CommunicationBuffer {
public:
    PlainBuffer() : CommunicationBuffer(nullptr) {}
    void Join() { Buffer = ReturnDataAsString(); }

protected:
    void OnRun() override {}
};

TEST(CommunicationBufferTest, ChunksJoinAndNameTheirFirstByte)
{
    PlainBuffer buffer;
    EXPECT_EQ(buffer.Command(), QString());
    buffer.Add("");
    EXPECT_EQ(buffer.Command(), QString());
    buffer.Add("ab");
    buffer.Add("");
    buffer.Add("c");
    EXPECT_EQ(buffer.Length(), 3);
    EXPECT_EQ(buffer.ReturnDataAsString(), "abc");
    // The first byte is "a", 0x61. The empty chunks before and between add nothing.
    EXPECT_EQ(buffer.Command(), QStringLiteral("61"));
}

TEST(CommunicationBufferTest, SlicesAsTextAndHex)
{
    PlainBuffer hex;
    hex.Add(QByteArray("\x02\x0A\xFF", 3));
    hex.Join();
    EXPECT_EQ(hex.ReturnHex(0, 3), QStringLiteral("020AFF"));
    EXPECT_EQ(hex.ReturnHex(0, 0), QString());
    PlainBuffer text;
    text.Add("12345");
    text.Join();
    EXPECT_EQ(text.ReturnString(1, 2), "23");
    EXPECT_EQ(text.ReturnString(1, -1), "");
    // Beyond the end nothing is read.
    EXPECT_EQ(text.ReturnString(4, 10), "5");
    EXPECT_EQ(text.ReturnString(9, 1), "");
}

// Adds the bytes given as hex pairs and keeps seven bits: 0x7F + 0x01 = 0x80 leaves 0. The result
// has no leading zero, so 05 gives "5".
TEST(CommunicationBufferTest, SevenBitSumCheck)
{
    EXPECT_EQ(CommunicationBuffer::ChecksumCBC(QStringLiteral("7F01")), QStringLiteral("0"));
    EXPECT_EQ(CommunicationBuffer::ChecksumCBC(QStringLiteral("0102")), QStringLiteral("3"));
    EXPECT_EQ(CommunicationBuffer::ChecksumCBC(QString()), QStringLiteral("0"));
    EXPECT_EQ(CommunicationBuffer::ChecksumCBC(QStringLiteral("7F")), QStringLiteral("7F"));
    EXPECT_EQ(CommunicationBuffer::ChecksumCBC(QStringLiteral("05")), QStringLiteral("5"));
}

// Both byte orders of a code are known, as in 1011 and 1110. Firmware matters for 1710: 11 means
// model 7, 12 means model 11. An unknown code gives 0.
TEST(CommunicationBufferTest, ModelCodes)
{
    struct Case {
        const char* Code;
        const char* Firmware;
        qint64 Model;
    };
    const Case cases[] = {
        {"1011", "15", 1}, {"1110", "15", 1}, {"1016", "15", 6},  {"1610", "15", 6},
        {"1710", "11", 7}, {"1710", "12", 11}, {"1017", "11", 7}, {"1018", "15", 8},
        {"1020", "15", 9}, {"2110", "15", 10}, {"1022", "11", 11}, {"1024", "15", 12},
        {"2510", "15", 13}, {"1023", "15", 0}, {"0000", "00", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommunicationBuffer::ReturnMeterTypeAndName(QLatin1String(c.Code), QLatin1String(c.Firmware)),
                  c.Model)
            << c.Code << " " << c.Firmware;
}

}  // namespace
}  // namespace lumo::protocol
