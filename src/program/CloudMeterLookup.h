#pragma once

#include "ui/meterinfo/MeterInfoServices.h"

#include <memory>

namespace lumo::cloud {
class NimboMeterLookup;
class NimboV3Functionality;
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

    // Installs the lookup, the gateway command and the bulk-add window into the meter settings window's services.
    static void Install();

private:
    std::unique_ptr<cloud::NimboMeterLookup> mClient;
};

// The Control and Rates panels' cloud road, answered by the gateway's version-3 client.
class CloudGatewayCommand final : public ui::meterinfo::NimboGatewayCommand {
    Q_OBJECT
public:
    explicit CloudGatewayCommand(QObject* parent = nullptr);
    ~CloudGatewayCommand() override;

    void ChangeRelay(qint64 meterNumber, const QString& apiKey, int relay, bool on, qint64 seconds) override;
    void RequestMeterSettings(qint64 meterNumber, const QString& apiKey) override;
    void Disconnect() override;

private:
    std::unique_ptr<cloud::NimboV3Functionality> mClient;
};

}  // namespace lumo::program
