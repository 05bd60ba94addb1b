#pragma once

#include "ui/meterinfo/MeterInfoServices.h"

#include <memory>

namespace lumo::cloud {
class NimboMeterLookup;
}

namespace lumo::program {

// The meter settings window's cloud lookup, answered by the cloud gateway client.
class CloudMeterLookup final : public ui::meterinfo::NimboMeterLookup {
    Q_OBJECT
public:
    explicit CloudMeterLookup(QObject* parent = nullptr);
    ~CloudMeterLookup() override;

    void LookupMeters(const QString& userKey) override;
    void LookupInterval(qint64 meterNumber, const QString& userKey) override;

    // Installs the lookup and the bulk-add window into the meter settings window's services.
    static void Install();

private:
    std::unique_ptr<cloud::NimboMeterLookup> mClient;
};

}  // namespace lumo::program
