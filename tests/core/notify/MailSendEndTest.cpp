#include "core/notify/MailSendEnd.h"

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

// Each outcome goes into the notification's values by its name and is read back from them; a
// name posted in other letter case is the same outcome, anything else none.
TEST(MailSendEndTest, AnOutcomeIsReadFromTheValuesItWasWrittenInto)
{
    for (const MailSendEnd end : {MailSendEnd::Success, MailSendEnd::Error, MailSendEnd::ServerError,
                                  MailSendEnd::Timeout}) {
        const QVariantList values = MailSendEndValues(end, {535, QStringLiteral("refused")});
        ASSERT_EQ(values.size(), 3);
        EXPECT_EQ(MailSendEndOf(values), end);
        EXPECT_EQ(values.at(1).toInt(), 535);
    }
    EXPECT_EQ(MailSendEndValues(MailSendEnd::Success), QVariantList{QStringLiteral("Success")});
    EXPECT_EQ(MailSendEndValues(MailSendEnd::ServerError).value(0).toString(), QStringLiteral("ServerError"));
    const struct {
        QVariantList values;
        MailSendEnd end;
    } read[] = {
        {{QStringLiteral("timeout"), QStringLiteral("mail.example:465")}, MailSendEnd::Timeout},
        {{QStringLiteral("SUCCESS")}, MailSendEnd::Success},
        {{QStringLiteral("Sent")}, MailSendEnd::Unknown},
        {{}, MailSendEnd::Unknown},
    };
    for (const auto& c : read)
        EXPECT_EQ(MailSendEndOf(c.values), c.end) << c.values.value(0).toString().toStdString();
}

}  // namespace
}  // namespace lumo::core
