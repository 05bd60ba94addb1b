#pragma once

#include "events/DataTriggerChild.h"
#include "storage/PersistentObjectInterface.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct _xmlNode;

namespace lumo::events {

class ReadingWindows;

// One rule of a rules trigger: a reading key, an operator and a threshold ("Total Kilowatt Hour
// is greater than 100"), stored in table "DataTriggerCriteria". A rule is decided over the
// meter's stored readings (a window of the newest N readings or of the last hours), never over
// one reading alone. A value type in practice: copied, never shared between threads.
class DataTriggerCriteria final : public storage::PersistentObjectInterface, public DataTriggerChild {
public:
    enum Operators : qint64 {
        Is = 0,
        IsLessThan = 1,
        IsGreaterThan = 2,
        IsLessThanOrEqualTo = 3,
        IsGreaterThanOrEqualTo = 4,
        IncreasesByMoreThan = 5,
        IncreasesByLessThan = 6,
    };

    DataTriggerCriteria() = default;
    // A copy; with `keepIds` false the copy has row Id 0 and is stored as a new row. The cause
    // text of the last evaluation is not copied.
    DataTriggerCriteria(const DataTriggerCriteria& source, bool keepIds);

    // "Total Kilowatt Hour is greater than 100".
    QString HumanString() const;
    // The words of an operator ("is greather than (or equal to)" as the editor has always shown
    // it); empty outside 0 to 6.
    static QString OperatorWords(qint64 op);

    // Decides the rule for the meter with that number over its stored readings: the newest
    // `numberOfReads` readings, or, with `windowStart`, every reading from that instant on (and
    // then at least `numberOfReads` of them for operators 0 to 4). Leaves the cause text in
    // `triggerResult` when it holds, "" otherwise. `windows` (optional) shares the reads with
    // the other rules of the same evaluation. Any thread.
    bool IsSatisfiedBy(qint64 meterNumber, qint64 numberOfReads, std::optional<QDateTime> windowStart,
                       ReadingWindows* windows = nullptr);
    // The operators that suit a key, ascending: [0] for a key with fixed states, all seven for a
    // counter, 0 to 4 for any other key.
    static QList<qint64> OperatorsForKey(const QString& key);
    // The "MeterData" column of a key that is read straight from its column; empty for a key
    // whose values need a reading built from each row (or none at all).
    static QString ColumnForKey(const QString& key, qint64 meterNumber);

    // The rule's part of a trigger definition file: elements "key", "operator", "value".
    void Export(_xmlNode* node) const;
    // "" on success, else "Parameter missing from data trigger file!".
    QString Import(const _xmlNode* node);

    // Stored record.
    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mRowID; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mRowID = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("DataTriggerCriteria"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;
    qint64 TriggerID() const override { return mTriggerID; }
    void SetTriggerID(qint64 id) override { mTriggerID = id; }

    QString Key;
    qint64 Operator = Is;
    double Value = 0;
    QString triggerResult;

private:
    qint64 mRowID = 0;
    qint64 mTriggerID = 0;
};

}  // namespace lumo::events
