#include "meters/MeterExt.h"

#include "meters/Meter.h"

namespace lumo::meters::MeterExt {

QString MeterNumbersAsStr(const std::vector<std::shared_ptr<Meter>>& meters)
{
    QString text = QStringLiteral("[");
    for (const auto& meter : meters) {
        if (!meter)
            continue;
        if (text.size() > 1)
            text += QStringLiteral(", ");
        text += QString::number(meter->Number());
    }
    return text + QLatin1Char(']');
}

int MeterNumCompare(const Meter& a, const Meter& b)
{
    return a.Number() < b.Number() ? -1 : a.Number() > b.Number() ? 1 : 0;
}

}  // namespace lumo::meters::MeterExt
