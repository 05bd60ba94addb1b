/*
 * Maps a stored mail report to and from its database row. The row's recipients, subject and text
 * live in a shared MailMessage, the other columns in the report itself. The message is made on
 * first use, so reading, writing and loading all go through EmailConst and never meet a null
 * pointer. An HTML body is not stored: loading sets it to the plain text.
 */
#include "events/email/SMTPReport.h"

#include "core/util/DateExtensions.h"
#include "storage/RecordSet.h"

namespace lumo::events {

namespace {
// An unset date becomes an invalid QVariant, which the row stores as no value; FromRecordSet turns
// that back into an unset date.
QVariant DateColumn(const std::optional<QDateTime>& date)
{
    return date ? QVariant(core::DateExtensions::SQLDateTimeWithOffset(*date)) : QVariant();
}
}  // namespace

SMTPReport::SMTPReport() : OnDate(QDateTime::currentDateTime()) {}

// Delegates to the default constructor, so OnDate starts at the current time here too.
SMTPReport::SMTPReport(qint64 meterId) : SMTPReport() { mMeterId = meterId; }

// Const and yet able to create the message, as mEmail is mutable: ToDatabaseRecord needs one even
// when nobody has asked for it. After SetEmail with null, the next call builds the test message
// anew.
std::shared_ptr<MailMessage> SMTPReport::EmailConst() const
{
    if (!mEmail) {
        mEmail = std::make_shared<MailMessage>();
        mEmail->headers.append({QStringLiteral("X-Mailer"), kMailer});
        mEmail->subject = QStringLiteral("Test message from Vantrel Lumo");
        mEmail->plainBody = QStringLiteral(
            "This is a test of the email send settings in Vantrel Lumo. Congratulations! The settings are good.");
        mEmail->htmlBody = mEmail->plainBody;
    }
    return mEmail;
}

std::shared_ptr<MailMessage> SMTPReport::Email() { return EmailConst(); }

storage::DatabaseRecord SMTPReport::ToDatabaseRecord() const
{
    // A report whose message was never set writes the subject and text of the test message.
    const auto email = EmailConst();
    storage::DatabaseRecord record;
    record.IntegerColumn(QStringLiteral("MeterId"), mMeterId);
    record.Column(QStringLiteral("ToAddress"), email->ToText());
    record.SetColumn(QStringLiteral("OnDate"), DateColumn(OnDate));
    record.IntegerColumn(QStringLiteral("Frequency"), Frequency);
    record.Column(QStringLiteral("Message"), email->plainBody);
    record.Column(QStringLiteral("ToName"), ToName);
    record.Column(QStringLiteral("Subject"), email->subject);
    record.Column(QStringLiteral("Signature"), Signature);
    record.Column(QStringLiteral("Title"), Title);
    record.BooleanColumn(QStringLiteral("IncludeSixMonthData"), IncludeSixMonthData);
    record.BooleanColumn(QStringLiteral("IncludeLatestMeterData"), IncludeLatestMeterData);
    record.BooleanColumn(QStringLiteral("IncludeLatestMeterDataPartial"), IncludeLatestMeterDataPartial);
    record.BooleanColumn(QStringLiteral("AttachAllMeterDataCSV"), AttachAllMeterDataCSV);
    return record;
}

void SMTPReport::FromRecordSet(const storage::RecordSet& recordSet)
{
    mId = recordSet.IntegerValue(QStringLiteral("Id"));
    mMeterId = recordSet.IntegerValue(QStringLiteral("MeterId"));
    const auto email = EmailConst();
    // The message is changed in place: a caller that already holds the pointer from Email() sees
    // the loaded text, and headers set earlier, such as X-Mailer, stay.
    email->plainBody = recordSet.StringValue(QStringLiteral("Message"));
    email->htmlBody = email->plainBody;
    email->AddRecipients(recordSet.StringValue(QStringLiteral("ToAddress")));
    const QVariant date = recordSet.Field(QStringLiteral("OnDate"));
    // The constructor put the current time here; without the reset a null column would read as a
    // report due now.
    OnDate.reset();
    if (!date.isNull())
        OnDate = core::DateExtensions::ParseSQLDateTime(date.toString());
    Frequency = recordSet.IntegerValue(QStringLiteral("Frequency"));
    ToName = recordSet.StringValue(QStringLiteral("ToName"));
    email->subject = recordSet.StringValue(QStringLiteral("Subject"));
    Signature = recordSet.StringValue(QStringLiteral("Signature"));
    Title = recordSet.StringValue(QStringLiteral("Title"));
    IncludeSixMonthData = recordSet.BooleanValue(QStringLiteral("IncludeSixMonthData"));
    IncludeLatestMeterData = recordSet.BooleanValue(QStringLiteral("IncludeLatestMeterData"));
    IncludeLatestMeterDataPartial = recordSet.BooleanValue(QStringLiteral("IncludeLatestMeterDataPartial"));
    AttachAllMeterDataCSV = recordSet.BooleanValue(QStringLiteral("AttachAllMeterDataCSV"));
}

// Writes the same columns as ToDatabaseRecord except MeterId, so an update never moves a report to
// another meter. A column added to one must be added to the other and to FromRecordSet.
void SMTPReport::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    const auto email = EmailConst();
    recordSet.SetField(QStringLiteral("ToAddress"), email->ToText());
    recordSet.SetField(QStringLiteral("Message"), email->plainBody);
    recordSet.SetField(QStringLiteral("OnDate"), DateColumn(OnDate));
    recordSet.SetField(QStringLiteral("Frequency"), Frequency);
    recordSet.SetField(QStringLiteral("ToName"), ToName);
    recordSet.SetField(QStringLiteral("Subject"), email->subject);
    recordSet.SetField(QStringLiteral("Signature"), Signature);
    recordSet.SetField(QStringLiteral("Title"), Title);
    recordSet.SetField(QStringLiteral("IncludeSixMonthData"), IncludeSixMonthData);
    recordSet.SetField(QStringLiteral("IncludeLatestMeterData"), IncludeLatestMeterData);
    recordSet.SetField(QStringLiteral("IncludeLatestMeterDataPartial"), IncludeLatestMeterDataPartial);
    recordSet.SetField(QStringLiteral("AttachAllMeterDataCSV"), AttachAllMeterDataCSV);
}

}  // namespace lumo::events
