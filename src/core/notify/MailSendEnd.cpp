/*
 * One table translates between outcomes and their names in both directions, so posting and
 * receiving cannot drift apart.
 */
#include "core/notify/MailSendEnd.h"

#include "core/notify/NotificationNames.h"
#include "core/util/StringExtensions.h"

#include <QString>

#include <array>
#include <utility>

namespace lumo::core {

namespace {

// Unknown has no row: MailSendEndValues then puts no name in front and returns `rest` alone.
constexpr std::array<std::pair<MailSendEnd, QLatin1String>, 4> kNames{{
    {MailSendEnd::Success, NotificationNames::SendEndSuccess},
    {MailSendEnd::Error, NotificationNames::SendEndError},
    {MailSendEnd::ServerError, NotificationNames::SendEndServerError},
    {MailSendEnd::Timeout, NotificationNames::SendEndTimeout},
}};

}  // namespace

MailSendEnd MailSendEndOf(const QVariantList& values)
{
    // An empty list gives an empty name, which matches no row and so ends as Unknown.
    const QString name = values.isEmpty() ? QString() : values.first().toString();
    for (const auto& [end, text] : kNames)
        if (StringExtensions::StringEquals(name, text))
            return end;
    return MailSendEnd::Unknown;
}

QVariantList MailSendEndValues(MailSendEnd end, const QVariantList& rest)
{
    QVariantList values;
    for (const auto& [known, text] : kNames)
        if (known == end)
            values << QString(text);
    return values + rest;
}

}  // namespace lumo::core
