#pragma once

// The comparison chart's test meter: a v.4 meter in Kolkata's zone (+5:30) in a fresh application
// database, with one reading per hour from 9 March 2024 00:00 UTC for 72 hours, each a
// difference of 0.5 kWh: on the meter's clock 19 readings on the 9th, 24 on the 10th and the
// 11th, 5 on the 12th (across the US change of 10 March).
#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "support/MainThreadPlans.h"

#include <QDir>

#include <memory>

namespace lumo::test {

inline std::shared_ptr<meters::Meter> CreateHourlyKolkataMeter(storage::LumoDatabase& database)
{
    const TestsOwnStatements own;
    if (!database.Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")))
        return nullptr;
    database.SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Meter', 4711, 12)"), {});
    auto meter = meters::LocalMeterV3::Create(QStringLiteral("Meter"), 4711, readings::MeterData::ModelV4,
                                              QStringLiteral("/dev/null"), -1);
    meter->SetPersistentObjectInterface_Id(database.LastRowID());
    meter->SetMtrClkTimezone(QStringLiteral("Asia/Kolkata"));
    database.BeginTransaction();
    for (int i = 0; i < 72; ++i) {
        readings::MeterData reading(7);
        reading.MeterModel = readings::MeterData::ModelV4;
        reading.MeterNumber = 4711;
        reading.SetMeterId(meter->PersistentObjectInterface_Id());
        reading.KilowattHour = 100 + 0.5 * i;
        reading.DeltaTotalKilowattHour = 0.5;
        reading.ComputerDate = QDateTime(QDate(2024, 3, 9), QTime(0, 0), Qt::UTC).addSecs(3600 * i);
        reading.MeterDate = reading.ComputerDate.toOffsetFromUtc(5 * 3600 + 1800);
        database.SavePersistentObject(&reading);
    }
    database.Commit();
    return database.Error() ? nullptr : meter;
}

}  // namespace lumo::test
