#pragma once

#include "meters/LocalMeter.h"

#include <memory>
#include <mutex>

namespace lumo::ztower {

class NameAndScaleSubstitution;

// A zTower I/O device on a serial port of this computer (row type 8, model 14): 8 data bits,
// no parity, 1 stop bit at its stored speed index (8 = 9600 to 15 = 230400 bit/s), re-applied
// and announced with "BaudRateChange" at construction and before every exchange. It carries
// the pin names and scaling of the device, stored in the row's "Substitutions" column.
// Main thread, except GetSubstitutions (any thread).
class LocalMeterZTower final : public meters::LocalMeter {
    Q_OBJECT
public:
    static std::shared_ptr<LocalMeterZTower> Create(const QString& name, qint64 number, qint64 model,
                                                    const QString& portPath, qint64 speedIndex,
                                                    const QString& substitutions, qint64 interval);
    ~LocalMeterZTower() override;

    qint64 Type() const override { return TypeLocalMeterZTower; }
    // (Initialize is LocalMeter's: it re-applies the line settings, posting "BaudRateChange", then
    // opens the port.)
    QString GetSerialPortPath() const { return SerialPortPath(); }
    // The pin names and scaling; never null. The set handed out is never changed afterwards.
    std::shared_ptr<const NameAndScaleSubstitution> GetSubstitutions() const;
    // Replaces the whole set (written with the meter row).
    void SetSubstitutions(std::shared_ptr<const NameAndScaleSubstitution> substitutions);

protected:
    LocalMeterZTower(const QString& name, qint64 number, qint64 model, const QString& portPath,
                     qint64 speedIndex, const QString& substitutions, qint64 interval);
    void InitializeSerialPort() override;
    void AddKindColumns(storage::DatabaseRecord& record) const override;
    void UpdateKindColumns(storage::RecordSet& recordSet) const override;

private:
    mutable std::mutex mMutex;
    std::shared_ptr<const NameAndScaleSubstitution> mSubstitutions;
};

// Installs the zTower frame layer for the meter protocols and the pin-substitution lookup of
// the reading texts (start-up, main thread).
void InstallZTowerServices();
// The pin-substitution lookup alone: a zTower's own substitutions, none for another meter.
void InstallZTowerPinLookup();

}  // namespace lumo::ztower
