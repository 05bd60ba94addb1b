#pragma once

#include "events/email/MailMessage.h"
#include "storage/PersistentObjectInterface.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace lumo::events {

// The stored definition of a per-meter e-mail report of older releases (table SMTPReport). The
// program reads such rows and deletes them with their meter; it never sends them.
class SMTPReport final : public storage::PersistentObjectInterface {
public:
    static inline const QString kMailer = QStringLiteral("Vantrel Lumo");

    SMTPReport();  // OnDate now
    explicit SMTPReport(qint64 meterId);

    std::optional<QDateTime> OnDate;
    qint64 Frequency = 0;  // RepeatTimer frequency: 0 off .. 5 every month
    QString ToName;
    QString Signature;
    QString Title;
    bool IncludeSixMonthData = false;
    bool IncludeLatestMeterData = false;
    bool IncludeLatestMeterDataPartial = false;
    bool AttachAllMeterDataCSV = false;

    // The report's message; a built-in test message until one is set. The same object on every
    // read until written.
    std::shared_ptr<MailMessage> Email();
    void SetEmail(std::shared_ptr<MailMessage> message) { mEmail = std::move(message); }
    qint64 MeterId() const { return mMeterId; }

    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("SMTPReport"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

private:
    std::shared_ptr<MailMessage> EmailConst() const;

    qint64 mId = 0;
    qint64 mMeterId = 0;
    mutable std::shared_ptr<MailMessage> mEmail;
};

}  // namespace lumo::events
