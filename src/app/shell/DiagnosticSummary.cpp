#include "app/shell/DiagnosticSummary.h"

#include <QStringList>

namespace lumo::app {

QString DiagnosticSummary::Build(const QString& version, const QString& osVersion,
                                 const std::optional<MeterFacts>& meter, const QString& lineEnding)
{
    QStringList elements{lineEnding, lineEnding, QStringLiteral("Lumo Version: ") + version,
                         QStringLiteral("Operating System: ") + osVersion, QString()};
    if (meter) {
        elements.append(QStringLiteral("Meter Number: ") + QString::number(meter->number));
        elements.append(QStringLiteral("Meter Model: ") + meter->modelName);
        switch (meter->kind) {
        case Kind::Remote:
            elements.append(QStringLiteral("Tessio Address: ") + meter->address);
            elements.append(QStringLiteral("Tessio Port: ") + QString::number(meter->port));
            break;
        case Kind::LocalV2:
            elements.append(QStringLiteral("Baud: 1200"));
            elements.append(QStringLiteral("Port: ") + meter->serialPortName);
            break;
        case Kind::LocalV3:
            elements.append(QStringLiteral("Baud: 9600"));
            elements.append(QStringLiteral("Port: ") + meter->serialPortName);
            break;
        case Kind::LocalZTower:
            elements.append(QStringLiteral("Port: ") + meter->serialPortName);
            break;
        case Kind::Cloud:
            elements.append(QStringLiteral("Address: ") + meter->address);
            break;
        }
        elements.append(QStringLiteral("Read Interval: ") + QString::number(meter->readInterval));
        if (meter->latestReading) {
            elements.append(QString());
            elements.append(QStringLiteral("Latest Read:"));
            elements.append(*meter->latestReading);
        }
    }
    return elements.join(lineEnding);
}

}  // namespace lumo::app
