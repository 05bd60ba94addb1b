/*
 * Checks the CRC helper against known values, as a 16-bit number and as four hex digits of text.
 * The tests share no state and can run in any order.
 */
#include "protocol/CRC.h"

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

TEST(CRCTest, WorkedValues)
{
    struct Case {
        QByteArray Bytes;
        quint16 Value;
        const char* Text;
    };
    // A literal ends at its first zero, so the single zero byte is built by count and character.
    // 0xE1 0xE2 0xE3 lose bit 7, become "abc" and give the same 5749.
    const Case cases[] = {
        {"123456789", 0x4B37, "4B37"},
        {"abc", 0x5749, "5749"},
        {QByteArray("\xE1\xE2\xE3"), 0x5749, "5749"},  // bit 7 is cleared first
        {QByteArray(1, '\0'), 0x40BF, "40BF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRC::CRC16Value(c.Bytes, static_cast<std::uint32_t>(c.Bytes.size())), c.Value) << c.Text;
        QString text;
        EXPECT_EQ(CRC::Checksum(c.Bytes, text), 0);
        EXPECT_EQ(text, QLatin1String(c.Text));
    }
    // The length argument decides, not the array's size: with 0 no byte is taken and the start
    // value 0xFFFF comes back.
    EXPECT_EQ(CRC::CRC16Value(QByteArray("abc"), 0), 0xFFFF);
}

TEST(CRCTest, EmptyBlockGivesOneAndNoText)
{
    QString text = QStringLiteral("x");
    EXPECT_EQ(CRC::Checksum(QByteArray(), text), 1);
    EXPECT_TRUE(text.isEmpty());
}

TEST(CRCTest, HighByteBelowSixteenKeepsLeadingZero)
{
    // Search a short input whose CRC has a high byte below 0x10 and check its text form.
    for (int a = 0; a < 128; ++a) {
        for (int b = 0; b < 128; ++b) {
            QByteArray bytes;
            bytes.append(char(a)).append(char(b));
            const quint16 crc = CRC::CRC16Value(bytes, 2);
            // A CRC such as 0x0A12 must read "0A12", not "A12".
            if (crc >> 8 < 0x10) {
                QString text;
                CRC::Checksum(bytes, text);
                EXPECT_EQ(text.size(), 4);
                EXPECT_TRUE(text.startsWith(QLatin1Char('0'))) << text.toStdString();
                return;
            }
        }
    }
    FAIL() << "no input found";
}

}  // namespace
}  // namespace lumo::protocol
