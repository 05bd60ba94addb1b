#pragma once

#include "core/util/ByteWriter.h"
#include "core/util/NumberPattern.h"
#include "meters/MeterPulseSettings.h"
#include "readings/MeterData.h"
#include "readings/PulseValues.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <vector>

namespace lumo::meters {
class Meter;
}

namespace lumo::readings {

// The export cells of an export's columns for many readings, written straight into bytes: the
// keys are found in the catalogue once, and the cells of a loaded meter's reading that its
// stored fields answer (numbers, dates, names, states) are written without going through the
// value lookup's QVariant and a text per cell. Every cell is exactly the UTF-8 bytes of
// MeterData::ExportableValue with an empty fallback; a cell without a way of its own (and every
// cell of a zTower reading or of a reading whose meter is not loaded) is that call.
// Built once per export; then only read, from any thread.
class ExportCells {
public:
    explicit ExportCells(const QStringList& keys);

    const std::vector<MeterData::ResolvedKey>& Keys() const { return mKeys; }

    // What the cells of one reading share: its meter (looked up once) and its energy pattern.
    // The reading must carry no assigned values (MeterData::SetValue) and outlive the row.
    class Row {
    public:
        explicit Row(const MeterData& reading);

    private:
        friend class ExportCells;
        // The meter's settings of one pulse input and the reading's amounts by them, worked out
        // at the first cell that needs them.
        struct Pulse {
            bool Known = false;
            meters::MeterPulseSettings Settings;
            bool Subtracts = false;
            PulseValues Values;
        };
        const Pulse& PulseInput(int input) const;

        const MeterData& mReading;
        std::shared_ptr<meters::Meter> mMeter;
        bool mFast;  // a meter reading whose meter is loaded
        core::NumberPattern::FixedPattern mEnergy;
        mutable std::array<Pulse, 3> mPulses;
    };

    // Appends the cell of column `column` of the row's reading to `out` (unquoted).
    void Append(const Row& row, std::size_t column, core::ByteWriter& out) const;

private:
    bool AppendOwn(const Row& row, const ReadingKeys::KeyInfo& info, core::ByteWriter& out) const;
    bool AppendPulseAmount(const Row& row, const ReadingKeys::KeyInfo& info, core::ByteWriter& out) const;

    std::vector<MeterData::ResolvedKey> mKeys;
};

}  // namespace lumo::readings
