/*
 * Picks the table of the style, divides the byte count by its step until it fits a unit, and
 * prints it with that unit's decimals.
 */
#include "core/util/ByteSizeText.h"

#include <cmath>

namespace lumo::core {

namespace {

struct StyleTable {
    double step;
    int units;
    // Only the first `units` entries are used; the empty names fill up the array.
    const char* names[5];
    int decimals[5];
    const char* separator;
};

const StyleTable& TableOf(ByteSizeStyle style)
{
    static const StyleTable decimal{1000, 5, {"B", "KB", "MB", "GB", "TB"}, {2, 2, 2, 2, 2}, " "};
    static const StyleTable bytesWord{1024, 4, {"bytes", "KB", "MB", "GB", ""}, {0, 0, 2, 2, 0}, " "};
    static const StyleTable compact{1024, 4, {"b", "KB", "MB", "GB", ""}, {0, 0, 0, 0, 0}, ""};
    switch (style) {
    case ByteSizeStyle::Decimal: return decimal;
    case ByteSizeStyle::BinaryBytesWord: return bytesWord;
    case ByteSizeStyle::BinaryCompact: break;
    }
    return compact;
}

} // namespace

QString ByteSizeText(double bytes, ByteSizeStyle style)
{
    const StyleTable& table = TableOf(style);
    int unit = 0;
    // 1536 bytes become "1.54 KB" in Decimal and, through 1.5 rounded up, "2 KB" in
    // BinaryBytesWord. The last unit takes whatever is left: 2048 binary gigabytes stay "2048.00
    // GB".
    while (bytes >= table.step && unit + 1 < table.units) {
        bytes /= table.step;
        ++unit;
    }
    const int decimals = table.decimals[unit];
    // Whole numbers round half away from zero, as the shown sizes always have.
    const QString number = decimals == 0 ? QString::number(std::round(bytes), 'f', 0) : QString::number(bytes, 'f', decimals);
    return number + QLatin1String(table.separator) + QLatin1String(table.names[unit]);
}

} // namespace lumo::core
