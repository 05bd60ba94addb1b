/*
 * Checks two kinds of text meant for people: the messages for error kinds, which depend on the
 * meter when one is given, and the dump of frames and URLs, in which passwords and keys are
 * starred out. Both are static functions, so no protocol object or connection is needed.
 */
#include "protocol/CommunicationProtocol.h"
#include "protocol/CommandV2.h"
#include "protocol/CommandV3a.h"
#include "protocol/CommandV4.h"

#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"

#include <gtest/gtest.h>

namespace lumo::protocol {
namespace {

// Without a meter the general text is used. A cloud or remote meter replaces it with advice that
// fits its kind of connection.
TEST(CommunicationProtocolTest, ErrorMessages)
{
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(1, nullptr), QStringLiteral("Timeout error"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(2, nullptr), QStringLiteral("Socket/Tessio/Meter error"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(0, nullptr), QStringLiteral("None"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(12, nullptr), QStringLiteral("Bad Meter Response"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(19, nullptr), QStringLiteral("Error Code From Vantrel Nimbo Database"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(26, nullptr), QStringLiteral("zTower Error"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(27, nullptr), QStringLiteral("Readings Could Not Be Saved"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(28, nullptr), QStringLiteral("Unknown error 28"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(-1, nullptr), QStringLiteral("Unknown error -1"));
    // Kinds 26 and 27 have texts although LastError is 25, so this constant does not mark the
    // highest kind with a message.
    EXPECT_EQ(CommunicationProtocol::LastError, 25);
    const auto cloud = meters::NimboMeterV2::Create(QStringLiteral("C"), 300001234, 12, QStringLiteral("key"), 60, 60,
                                                    QStringLiteral("nimbo.example"));
    // The number set here is the one that the time-out text reports as attempted reads.
    cloud->SetReadsToPullNext(3);
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(1, cloud.get()),
              QStringLiteral("No Response - Check Your Nimbo User Key and Meter Number (attempted 3 reads)"));
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(2, cloud.get()), QStringLiteral("Bad Connection to Vantrel Nimbo Database"));
    const auto remote = meters::RemoteMeterV3::Create(QStringLiteral("R"), 1, 11, QStringLiteral("127.0.0.1"), 1, 60);
    EXPECT_EQ(CommunicationProtocol::ErrorMessage(1, remote.get()),
              QStringLiteral("No Response - Check RS485 Connections and Meter Number"));
}

TEST(CommunicationProtocolTest, RawCommandTextHidesPasswordsAndKeys)
{
    const QByteArray password = CommandV2().VerifyPassword(1, 12345678);
    const QString shown = CommunicationProtocol::MaskedFrameText(password, false);
    // The check byte is starred as well, because it is computed from the password digits. The
    // frame has exactly sixteen bytes, so it ends with a line end and not a blank.
    EXPECT_EQ(shown, QStringLiteral("01 50 31 02 28 ** ** ** ** ** ** ** ** 29 03 **\n"));
    const QString write = CommunicationProtocol::MaskedFrameText(CommandV3a().ChangePassword(1, 0, 87654321), false);
    // These four bytes are "8765", the start of the password. The field 0020 before the bracket
    // stays readable.
    EXPECT_FALSE(write.contains(QStringLiteral("38 37 36 35")));
    EXPECT_TRUE(write.startsWith(QStringLiteral("01 57 31 02 30 30 32 30 28 ** **")));
    // Other frames are shown whole, sixteen bytes a line.
    EXPECT_EQ(CommunicationProtocol::MaskedFrameText(CommandV2().ChangeCTRatio(200), false),
              QStringLiteral("01 57 31 02 30 30 39 30 28 30 32 30 30 29 03 69\n"));
    // Nineteen bytes give one full line and three more bytes, the last followed by a blank.
    EXPECT_EQ(CommunicationProtocol::MaskedFrameText(CommandV4().SecondRead(7), false),
              QStringLiteral("2F 3F 30 30 30 30 30 30 30 30 30 30 30 37 30 31\n21 0D 0A "));
    EXPECT_EQ(CommunicationProtocol::MaskedUrl(QStringLiteral("https://h/readMeter?key=SECRET&cnt=1")),
              QStringLiteral("https://h/readMeter?key=****&cnt=1"));
    // In this form the key is a path segment and not a query value, so it is found by the "/key/"
    // before it.
    EXPECT_EQ(CommunicationProtocol::MaskedUrl(QStringLiteral("https://h/readMeter/v4/meters/1/count/1/format/json/key/SECRET/alias/details")),
              QStringLiteral("https://h/readMeter/v4/meters/1/count/1/format/json/key/****/alias/details"));
}

}  // namespace
}  // namespace lumo::protocol
