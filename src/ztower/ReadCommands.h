#pragma once

#include "ztower/Command.h"
#include "ztower/ZTower.h"

// The bulk reads. Read A (analog values, levels, clock, lifetime) and Read B (the digital
// inputs' times and counts) make a zTower's scheduled reading; Read 1 to Read 5 are recognised
// on the line and described, and Read 1 also fills a reading.
namespace lumo::ztower {

class CommandReadA final : public Command {
public:
    using Command::Command;
    int GetOpcode() const override { return ZTower::ReadA; }
    std::pair<int, int> ReturnedBodyLength() const override { return {64, 64}; }
    DisplayPairs returnInfo() const override;
    void PopulateMeterData(readings::MeterData& reading) const override;

    std::vector<quint8> AILWatchInfo;
    quint8 AIPinCount = 0;
    std::vector<quint16> AIValues;
    quint16 deviceInfo = 0;
    std::vector<quint8> DICWatchInfo;
    std::vector<quint8> DILevels;
    std::vector<quint8> DILWatchInfo;
    quint8 DIPinCount = 0;
    std::vector<quint8> DIRWatchInfo;
    std::vector<quint8> DOLevels;
    quint8 DOPinCount = 0;
    std::vector<quint8> DOWaveOwnerID;
    quint16 firmwareVersion = 0;
    quint64 LifetimeMSec = 0;
    std::optional<QDateTime> timeAndDate;

protected:
    void DecodeBody() override;
};

class CommandReadB final : public Command {
public:
    using Command::Command;
    int GetOpcode() const override { return ZTower::ReadB; }
    std::pair<int, int> ReturnedBodyLength() const override { return {245, 245}; }
    DisplayPairs returnInfo() const override;
    void PopulateMeterData(readings::MeterData& reading) const override;

    std::vector<quint64> DICurrentLevelMSec;
    std::vector<quint8> DILevels;
    std::vector<quint64> DILifetimeCount;
    quint8 DIPinCount = 0;
    std::vector<quint64> DIPrevHiMs;
    std::vector<quint64> DIPrevLoMs;
    std::vector<quint64> DIResettableCount;
    std::vector<quint64> DITotalHiSec;
    std::vector<quint64> DITotalLoSec;
    std::vector<quint8> DOLevels;
    quint8 DOPinCount = 0;
    quint16 firmwareVersion = 0;
    quint64 LifetimeMSec = 0;
    std::optional<QDateTime> timeAndDate;

protected:
    void DecodeBody() override;
};

class CommandRead1 final : public Command {
public:
    using Command::Command;
    int GetOpcode() const override { return ZTower::Read1; }
    std::pair<int, int> ReturnedBodyLength() const override { return {86, 138}; }
    DisplayPairs returnInfo() const override;
    void PopulateMeterData(readings::MeterData& reading) const override;

    quint8 AIPinCount = 0;
    std::vector<quint16> AIValues;
    std::vector<quint8> AILWatchInfo;
    quint8 DIPinCount = 0;
    std::vector<quint8> DILevels;
    std::vector<quint64> DICurrentLevelMSec;
    std::vector<quint8> DICWatchInfo;
    std::vector<quint8> DILWatchInfo;
    std::vector<quint8> DIRWatchInfo;
    std::vector<quint8> DOLevels;
    quint64 LifetimeMSec = 0;

protected:
    void DecodeBody() override;
};

// Read 2 to Read 5: the input count, one level byte per input, then 8-byte lists per input.
class CommandReadDigitalLists : public Command {
public:
    using Command::Command;
    DisplayPairs returnInfo() const override;

    quint8 DIPinCount = 0;
    std::vector<quint8> DILevels;
    std::vector<quint64> DIPreviousHiMSec;
    std::vector<quint64> DIPreviousLoMSec;
    std::vector<quint64> DIResetablePulseCounts;
    std::vector<quint64> DILifetimePulseCounts;
    std::vector<quint64> DITotalHiSec;
    std::vector<quint64> DITotalLoSec;

protected:
    struct ListSpec {
        std::vector<quint64> CommandReadDigitalLists::*List;
        const char* Label;
    };
    // The class's 8-byte lists in reply order, with their labels.
    virtual std::vector<ListSpec> Lists() const = 0;
    void DecodeBody() override;
};

class CommandRead2 final : public CommandReadDigitalLists {
public:
    using CommandReadDigitalLists::CommandReadDigitalLists;
    int GetOpcode() const override { return ZTower::Read2; }
    std::pair<int, int> ReturnedBodyLength() const override { return {69, 137}; }

protected:
    std::vector<ListSpec> Lists() const override;
};

class CommandRead3 final : public CommandReadDigitalLists {
public:
    using CommandReadDigitalLists::CommandReadDigitalLists;
    int GetOpcode() const override { return ZTower::Read3; }
    std::pair<int, int> ReturnedBodyLength() const override { return {69, 137}; }

protected:
    std::vector<ListSpec> Lists() const override;
};

class CommandRead4 final : public CommandReadDigitalLists {
public:
    using CommandReadDigitalLists::CommandReadDigitalLists;
    int GetOpcode() const override { return ZTower::Read4; }
    std::pair<int, int> ReturnedBodyLength() const override { return {69, 137}; }

protected:
    std::vector<ListSpec> Lists() const override;
};

class CommandRead5 final : public CommandReadDigitalLists {
public:
    using CommandReadDigitalLists::CommandReadDigitalLists;
    int GetOpcode() const override { return ZTower::Read5; }
    std::pair<int, int> ReturnedBodyLength() const override { return {197, 393}; }

protected:
    std::vector<ListSpec> Lists() const override;
};

}  // namespace lumo::ztower
