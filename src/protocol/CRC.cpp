/*
 * Computes CRC-16 values, low bit first, from one shared 256-entry table. Both running loops start
 * at 0xFFFF and differ only in whether a byte's top bit counts. The hex text and the two check
 * characters build on the seven-bit form.
 */
#include "protocol/CRC.h"

#include <array>

namespace lumo::protocol::CRC {

namespace {

const std::array<std::uint16_t, 256>& Table()
{
    // Built on the first call and shared after that; the language makes this initialisation
    // thread-safe. Entry 1 comes out as 0xC0C1.
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> entries{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint16_t value = static_cast<std::uint16_t>(i);
            for (int step = 0; step < 8; ++step)
                value = (value & 1) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001)
                                    : static_cast<std::uint16_t>(value >> 1);
            entries[i] = value;
        }
        return entries;
    }();
    return table;
}

}  // namespace

std::uint16_t CRC16Value(const char* data, std::size_t count)
{
    const auto& table = Table();
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        // The top bit is dropped before the lookup, so 0xB1 counts the same as 0x31.
        const auto byte = static_cast<std::uint8_t>(data[i]) & 0x7F;
        crc = static_cast<std::uint16_t>(table[(byte ^ crc) & 0xFF] ^ (crc >> 8));
    }
    return crc;
}

std::uint16_t CRC16Modbus(const char* data, std::size_t count)
{
    const auto& table = Table();
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(data[i]);
        crc = static_cast<std::uint16_t>(table[(byte ^ crc) & 0xFF] ^ (crc >> 8));
    }
    return crc;
}

std::uint16_t CRC16Value(const QByteArray& block, std::uint32_t count)
{
    // A count beyond the block's end is cut to its size.
    const auto limited = std::min<std::size_t>(count, static_cast<std::size_t>(block.size()));
    return CRC16Value(block.constData(), limited);
}

// Returns 1 with the text left empty for an empty block, otherwise 0.
qint64 Checksum(const QByteArray& block, QString& text)
{
    text.clear();
    if (block.isEmpty())
        return 1;
    const std::uint16_t crc = CRC16Value(block.constData(), static_cast<std::size_t>(block.size()));
    text = QStringLiteral("%1%2")
               .arg(crc >> 8, 2, 16, QLatin1Char('0'))
               .arg(crc & 0xFF, 2, 16, QLatin1Char('0'))
               .toUpper();
    return 0;
}

QByteArray CheckCharacters(const QByteArray& body)
{
    if (body.isEmpty())
        return {};
    const std::uint16_t crc = CRC16Value(body.constData(), static_cast<std::size_t>(body.size()));
    QByteArray check(2, '\0');
    // Low byte first, unlike the hex text, and each loses its top bit: 0x8AC5 gives 0x45, 0x0A.
    check[0] = static_cast<char>(crc & 0x7F);
    check[1] = static_cast<char>((crc >> 8) & 0x7F);
    return check;
}

}  // namespace lumo::protocol::CRC
