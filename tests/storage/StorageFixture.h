#pragma once

#include "storage/LumoDatabase.h"

#include <QString>

#include <gtest/gtest.h>

// Readings are written with designated initializers that leave most fields at their defaults;
// this compiler version warns about every such field.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace lumo::test {

// The application database on a new file in the test's own HOME.
class StorageFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString DatabasePath() const;
    // A meter row; returns its Id.
    qint64 AddMeter(qint64 number, const QString& name = QStringLiteral("Meter"));
    struct Reading {
        qint64 meterId = 0;
        qint64 meterNumber = 0;
        QString date;          // stored text, "yyyy-MM-dd HH:mm:ss +hh:mm"
        QString computerDate;  // defaults to `date`
        double kilowattHour = 0;
        double reverseKilowattHour = 0;
        double pulses[4] = {0, 0, 0, 0};
        double ratios[2] = {0, 0};
        int diffsCalculated = 1;
        int pulseDiffsCalculated = 1;
    };
    qint64 AddReading(const Reading& reading);
    qint64 Count(const QString& sql, const QVariantList& values = {});
    // The engine's plan of a statement, its steps one a line.
    QString Plan(const QString& sql, const QVariantList& values = {});
    // `count` readings of the meter, one a minute from 2020-01-01, their differences computed.
    void AddReadings(qint64 meterId, qint64 meterNumber, int count);

    storage::LumoDatabase* db = nullptr;
};

}  // namespace lumo::test
