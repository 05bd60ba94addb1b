#include "storage/CounterCell.h"

#include <gtest/gtest.h>

#include <limits>

using namespace lumo::storage;

TEST(CounterCell, EveryStoredFormReadsBackAndOthersReadAsNothing)
{
    const quint64 huge = std::numeric_limits<quint64>::max() - 5;  // the top bit set
    const quint64 beyondDouble = (quint64(1) << 60) + 1;            // a double would lose the 1
    struct Case {
        const char* What;
        QVariant Cell;
        std::optional<quint64> Value;
    };
    const Case cases[] = {
        {"NULL", QVariant(), 0},
        {"integer", QVariant(qint64(42)), 42},
        {"integer with the top bit", QVariant(qint64(huge)), huge},
        {"real", QVariant(1234.9), 1234},
        {"numeric text", QVariant(QStringLiteral(" 77 ")), 77},
        {"real text", QVariant(QStringLiteral("12.5")), 12},
        {"blob in a real column", CounterCell::Write(beyondDouble, true), beyondDouble},
        {"short blob", QVariant(QByteArray(7, '\x01')), std::nullopt},
        {"text that is no number", QVariant(QStringLiteral("many")), std::nullopt},
        {"real out of range", QVariant(1e300), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CounterCell::Read(c.Cell), c.Value) << c.What;

    // Counters a double holds exactly stay integers (the top-bit ones have small signed forms);
    // only a DOUBLE column needs the blob, and only beyond 2^53.
    EXPECT_EQ(CounterCell::Write(5, true).typeId(), QMetaType::LongLong);
    EXPECT_EQ(CounterCell::Write(huge, true), QVariant(qint64(huge)));
    EXPECT_EQ(CounterCell::Write(beyondDouble, false), QVariant(qint64(beyondDouble)));
    EXPECT_EQ(CounterCell::Write(beyondDouble, true).typeId(), QMetaType::QByteArray);
}
