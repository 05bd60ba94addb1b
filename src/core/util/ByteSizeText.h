#pragma once

#include <QString>

namespace lumo::core {

// How a count of bytes is written for the user; each window keeps the words it has always shown.
enum class ByteSizeStyle {
    // Steps of 1000 up to TB, two decimals, a space: "999.00 B", "1.23 MB" (the database manager).
    Decimal,
    // Steps of 1024 up to GB: whole "bytes" and KB, MB and GB with two decimals, a space:
    // "1023 bytes", "2 KB", "1.00 MB" (the diagnostic upload's progress).
    BinaryBytesWord,
    // Steps of 1024 up to GB, whole numbers, no space: "1023b", "2KB" (the history's attachments).
    BinaryCompact,
};

// `bytes` as text in `style`, in fixed notation whatever the locale. Any thread.
QString ByteSizeText(double bytes, ByteSizeStyle style);

} // namespace lumo::core
