/*
 * Appends the parts of one comma-separated text to a message's recipients.
 */
#include "events/email/MailMessage.h"

namespace lumo::events {

void MailMessage::AddRecipients(const QString& list)
{
    for (const QString& part : list.split(QLatin1Char(',')))
        to << part.trimmed();
}

}  // namespace lumo::events
