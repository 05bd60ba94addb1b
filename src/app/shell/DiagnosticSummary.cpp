/*
 * Produces a support text in two steps: FactsOf() copies what is needed out of a live meter into
 * plain MeterFacts, and Build() formats those facts without touching the meter again. MeterLines()
 * picks the lines that fit the meter's kind.
 */
#include "app/shell/DiagnosticSummary.h"

#include "meters/LocalMeter.h"
#include "meters/MeterModel.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "readings/MeterData.h"

namespace lumo::app {

DiagnosticSummary::MeterFacts DiagnosticSummary::FactsOf(const meters::Meter& meter)
{
    MeterFacts found;
    found.number = meter.Number();
    // Without a matching model modelName stays empty, and MeterLines() still prints its line.
    if (const auto model = meters::MeterModel::ReturnModel(meter.Model()))
        found.modelName = model->Name();
    // The kind follows from the meter's class. One that matches no cast keeps the defaults of
    // MeterFacts, LocalV3 with an empty port name, so a new meter class needs a branch here.
    if (const auto* remote = dynamic_cast<const meters::RemoteMeter*>(&meter)) {
        found.kind = Kind::Remote;
        found.address = remote->Address();
        found.port = remote->Port();
    } else if (const auto* local = dynamic_cast<const meters::LocalMeter*>(&meter)) {
        // LocalMeterV2 is tested first and wins over IsZTower(); a local meter that is neither
        // counts as LocalV3.
        found.kind = dynamic_cast<const meters::LocalMeterV2*>(local) ? Kind::LocalV2
                     : meter.IsZTower()                               ? Kind::LocalZTower
                                                                      : Kind::LocalV3;
        found.serialPortName = local->SerialPort();
    } else if (const auto* cloud = dynamic_cast<const meters::NimboMeter*>(&meter)) {
        found.kind = Kind::Cloud;
        found.address = cloud->Server;
    }
    found.readInterval = meter.TimerInterval();
    if (meter.LatestMeterData)
        found.latestReading = meter.LatestMeterData->ToString();
    return found;
}

QStringList DiagnosticSummary::MeterLines(const MeterFacts& meter)
{
    QStringList lines{QStringLiteral("Meter Number: ") + QString::number(meter.number),
                      QStringLiteral("Meter Model: ") + meter.modelName};
    switch (meter.kind) {
    case Kind::Remote:
        lines.append(QStringLiteral("Tessio Address: ") + meter.address);
        lines.append(QStringLiteral("Tessio Port: ") + QString::number(meter.port));
        break;
    case Kind::LocalV2:
        lines.append(QStringLiteral("Baud: 1200"));
        lines.append(QStringLiteral("Port: ") + meter.serialPortName);
        break;
    case Kind::LocalV3:
        lines.append(QStringLiteral("Baud: 9600"));
        lines.append(QStringLiteral("Port: ") + meter.serialPortName);
        break;
    case Kind::LocalZTower:
        lines.append(QStringLiteral("Port: ") + meter.serialPortName);
        break;
    case Kind::Cloud:
        lines.append(QStringLiteral("Address: ") + meter.address);
        break;
    }
    return lines;
}

QString DiagnosticSummary::Build(const QString& version, const QString& osVersion,
                                 const std::optional<MeterFacts>& meter, const QString& lineEnding)
{
    // join() also puts a line ending after each of the two leading elements, so with "\n" the text
    // opens with four line breaks. The empty last element leaves a blank line before the meter
    // lines, or a final line ending when there is no meter.
    QStringList elements{lineEnding, lineEnding, QStringLiteral("Lumo Version: ") + version,
                         QStringLiteral("Operating System: ") + osVersion, QString()};
    if (meter) {
        elements.append(MeterLines(*meter));
        elements.append(QStringLiteral("Read Interval: ") + QString::number(meter->readInterval));
        // Unset when the meter had no LatestMeterData; the heading is then left out as well.
        if (meter->latestReading) {
            elements.append(QString());
            elements.append(QStringLiteral("Latest Read:"));
            elements.append(*meter->latestReading);
        }
    }
    return elements.join(lineEnding);
}

}  // namespace lumo::app
