#include "meters/SerialExtensions.h"

#include <array>

namespace lumo::meters::SerialExtensions {

qint64 BitRate(qint64 speedIndex)
{
    static constexpr std::array<qint64, 16> rates{300,   600,   1200,  1800,  2400,  3600,
                                                  4800,  7200,  9600,  14400, 19200, 28800,
                                                  38400, 57600, 115200, 230400};
    if (speedIndex >= 0 && speedIndex < qint64(rates.size()))
        return rates[size_t(speedIndex)];
    return speedIndex;
}

qint64 BitsPerCharacter(qint64 dataBitsIndex)
{
    return dataBitsIndex >= 0 && dataBitsIndex <= 3 ? dataBitsIndex + 5 : 0;
}

qint64 ParityBitsPerCharacter(qint64 parityIndex)
{
    return parityIndex == 1 || parityIndex == 2 ? 1 : 0;
}

double StopBitsPerCharacter(qint64 stopBitsIndex)
{
    switch (stopBitsIndex) {
    case 0: return 1.0;
    case 1: return 1.5;
    case 2: return 2.0;
    default: return 0.0;
    }
}

double SecondsPerCharacter(qint64 speedIndex, qint64 dataBitsIndex, qint64 stopBitsIndex,
                           qint64 parityIndex)
{
    const qint64 rate = BitRate(speedIndex);
    if (rate <= 0)
        return 0.0;
    const double bits = double(ParityBitsPerCharacter(parityIndex) + BitsPerCharacter(dataBitsIndex) + 1) +
                        StopBitsPerCharacter(stopBitsIndex);
    return bits / double(rate);
}

}  // namespace lumo::meters::SerialExtensions
