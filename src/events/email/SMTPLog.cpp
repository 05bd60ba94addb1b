/*
 * Maps one e-mail log entry to and from its database row, for insertion, loading and later update.
 */
#include "events/email/SMTPLog.h"

#include "core/util/DateExtensions.h"
#include "storage/RecordSet.h"

namespace lumo::events {


// The row's Id is left out here; FromRecordSet takes it from the stored row.
storage::DatabaseRecord SMTPLog::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    record.IntegerColumn(QStringLiteral("MeterId"), mMeterId);
    record.Column(QStringLiteral("Message"), Message);
    record.SetColumn(QStringLiteral("DateAdded"), Date ? QVariant(core::DateExtensions::SQLDateTimeWithOffset(*Date)) : QVariant());
    return record;
}

void SMTPLog::FromRecordSet(const storage::RecordSet& recordSet)
{
    mId = recordSet.IntegerValue(QStringLiteral("Id"));
    mMeterId = recordSet.IntegerValue(QStringLiteral("MeterId"));
    Message = recordSet.StringValue(QStringLiteral("Message"));
    const QVariant date = recordSet.Field(QStringLiteral("DateAdded"));
    // Cleared first, so that a null column read into a reused object does not keep the earlier
    // date.
    Date.reset();
    if (!date.isNull())
        Date = core::DateExtensions::ParseSQLDateTime(date.toString());
}

// Writes the text and the date; the meter stays as first inserted.
void SMTPLog::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("Message"), Message);
    recordSet.SetField(QStringLiteral("DateAdded"),
                       Date ? QVariant(core::DateExtensions::SQLDateTimeWithOffset(*Date)) : QVariant());
}

}  // namespace lumo::events
