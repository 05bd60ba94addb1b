#pragma once

#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lumo::test {

// The loaded meters as the exports see them, found by row Id or number.
class ExportMeters final : public readings::MeterLookup {
public:
    std::shared_ptr<meters::Meter> ReturnMeterById(qint64 rowId) const override
    {
        for (const auto& [id, meter] : List)
            if (id == rowId)
                return meter;
        return nullptr;
    }
    std::shared_ptr<meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        for (const auto& [id, meter] : List)
            if (meter->Number() == number)
                return meter;
        return nullptr;
    }
    std::shared_ptr<meters::Meter> Add(qint64 rowId, const QString& name, qint64 number, const QString& zone)
    {
        auto meter = meters::LocalMeterV3::Create(name, number, readings::MeterData::ModelV4,
                                                  QStringLiteral("/dev/null"), -1);
        meter->SetMtrClkTimezone(zone);
        List.emplace_back(rowId, meter);
        return meter;
    }
    std::vector<std::pair<qint64, std::shared_ptr<meters::Meter>>> List;
};

// The application database opened in the test's home (its path in `file`) with meter 4242 "Barn",
// whose clock is in `zone`, in its meters table and in `meters`: the meter's row Id (0 when the
// file could not be opened).
inline qint64 OpenWithBarn(storage::LumoDatabase*& db, QString& file, ExportMeters& meters, const QString& zone)
{
    db = storage::LumoDatabase::GetInstance(true);
    file = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
    if (!db->Initialize(file))
        return 0;
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 4242, 12)"));
    const qint64 id = db->LastRowID();
    meters.Add(id, QStringLiteral("Barn"), 4242, zone);
    return id;
}

// `count` readings of meter number 17, a model 4 meter, with nothing else set.
inline std::vector<std::shared_ptr<readings::MeterData>> ReadingsOfSeventeen(int count)
{
    std::vector<std::shared_ptr<readings::MeterData>> list;
    for (int i = 0; i < count; ++i) {
        auto reading = std::make_shared<readings::MeterData>();
        reading->MeterNumber = 17;
        reading->MeterModel = readings::MeterData::ModelV4;
        list.push_back(reading);
    }
    return list;
}

// Every record of CSV bytes by RFC 4180 (quoted fields may hold commas, quotes written twice and
// line feeds; a line feed outside quotes ends a record), each a list of field texts. A parser of
// the test's own, strict, apart from the writers.
inline std::vector<QStringList> ParseCSV(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    std::vector<QStringList> rows;
    if (text.isEmpty())
        return rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    row << field;
    rows.push_back(row);
    return rows;
}

// Compares `bytes` with the file `name` in `folder`, kept from an earlier build, and fails with
// the first row and cell that differ; with the environment variable `renew` set to a folder,
// writes the file there instead (to renew the files after an intended change of format).
inline void CompareWithKeptFile(const QString& folder, const char* renew, const QString& name, const QByteArray& bytes)
{
    const QString renewed = qEnvironmentVariable(renew);
    if (!renewed.isEmpty()) {
        QFile out(renewed + QLatin1Char('/') + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return;
    }
    QFile expected(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray want = expected.readAll();
    if (bytes == want)
        return;
    const auto got = ParseCSV(bytes), wanted = ParseCSV(want);
    for (std::size_t row = 0; row < std::min(got.size(), wanted.size()); ++row)
        for (qsizetype cell = 0; cell < std::min(got[row].size(), wanted[row].size()); ++cell)
            if (got[row][cell] != wanted[row][cell])
                FAIL() << name.toStdString() << ": row " << row << ", " << wanted[0].value(cell).toStdString() << ": \""
                       << got[row][cell].toStdString() << "\" instead of \"" << wanted[row][cell].toStdString() << "\"";
    FAIL() << name.toStdString() << ": " << bytes.size() << " bytes (" << got.size() << " rows) instead of " << want.size()
           << " (" << wanted.size() << ")";
}

// The bytes of the one CSV file somewhere under `folder` (a report run's); empty when none.
inline QByteArray OnlyCsvFileUnder(const QString& folder)
{
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    QFile file(it.next());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace lumo::test
