#pragma once

#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"

#include <QStringList>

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

}  // namespace lumo::test
