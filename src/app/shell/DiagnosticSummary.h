#pragma once

#include <QString>

#include <QStringList>

#include <optional>

namespace lumo::meters {
class Meter;
}

namespace lumo::app {

// The plain-text summary that opens the diagnostic upload's comment: the version, the operating
// system and the meter selected in the main window.
class DiagnosticSummary final {
public:
    enum class Kind { Remote, LocalV2, LocalV3, LocalZTower, Cloud };

    // What the summary says of the selected meter.
    struct MeterFacts {
        qint64 number = 0;
        QString modelName;
        Kind kind = Kind::LocalV3;
        QString address;         // Tessio address, or the cloud server
        qint64 port = 0;         // Tessio TCP port
        QString serialPortName;  // empty when the meter has no usable port
        qint64 readInterval = 0;
        std::optional<QString> latestReading;  // MeterData::ToString of the latest reading
    };

    // What the summary says of `meter` (its model's name, kind, port or address, latest reading).
    static MeterFacts FactsOf(const meters::Meter& meter);
    // The meter's detail lines: number, model, then the lines of its kind.
    static QStringList MeterLines(const MeterFacts& meter);

    // Elements joined with `lineEnding`; no meter when `meter` is empty.
    static QString Build(const QString& version, const QString& osVersion, const std::optional<MeterFacts>& meter,
                         const QString& lineEnding = QStringLiteral("\n"));
};

}  // namespace lumo::app
