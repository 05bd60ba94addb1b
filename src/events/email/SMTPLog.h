#pragma once

#include "storage/PersistentObjectInterface.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lumo::events {

// One row of the e-mail log (table SMTPLog): the plain text of a message the program set out to
// send, and when.
class SMTPLog final : public storage::PersistentObjectInterface {
public:
    SMTPLog() = default;
    explicit SMTPLog(qint64 meterId) : mMeterId(meterId) {}

    std::optional<QDateTime> Date;
    QString Message;
    qint64 MeterId() const { return mMeterId; }
    void SetMeterId(qint64 id) { mMeterId = id; }

    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("SMTPLog"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

private:
    qint64 mId = 0;
    qint64 mMeterId = 0;
};

}  // namespace lumo::events
