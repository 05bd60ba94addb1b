#include "program/CloudMeterLookup.h"

#include "cloud/NimboMeterLookup.h"
#include "cloud/NimboV3Functionality.h"
#include "cloud/WindowBulkMeters.h"
#include "meters/NimboMeter.h"

namespace lumo::program {

CloudMeterLookup::CloudMeterLookup(QObject* parent)
    : ui::meterinfo::NimboMeterLookup(parent), mClient(std::make_unique<cloud::NimboMeterLookup>())
{
    connect(mClient.get(), &cloud::NimboMeterLookup::MetersFound, this, [this](const cloud::NimboMeterList& found) {
        emit MetersFound(ui::meterinfo::NimboMeterList(found.begin(), found.end()));
    });
    connect(mClient.get(), &cloud::NimboMeterLookup::IntervalReceived, this,
            &ui::meterinfo::NimboMeterLookup::IntervalReceived);
    connect(mClient.get(), &cloud::NimboMeterLookup::Error, this, [this](qint64 method, const QString& message) {
        emit Error(method == cloud::NimboMeterLookup::MethodInterval ? Interval : Meters, message);
    });
}

CloudMeterLookup::~CloudMeterLookup() = default;

void CloudMeterLookup::LookupMeters(const QString& userKey)
{
    mClient->LookupMeters(userKey);
}

void CloudMeterLookup::LookupInterval(qint64 meterNumber, const QString& userKey)
{
    // The gateway's answer depends on the meter and its key only; the key type is not sent.
    mClient->LookupInterval(meterNumber, cloud::NimboMeterLookup::KeyTypeV3, userKey);
}

void CloudMeterLookup::Install()
{
    ui::meterinfo::MeterInfoServices::InstallLookup(
        [](QObject* parent) -> std::unique_ptr<ui::meterinfo::NimboMeterLookup> {
            return std::make_unique<CloudMeterLookup>(parent);
        });
    ui::meterinfo::MeterInfoServices::InstallGatewayCommand(
        [](QObject* parent) -> std::unique_ptr<ui::meterinfo::NimboGatewayCommand> {
            return std::make_unique<CloudGatewayCommand>(parent);
        });
    ui::meterinfo::MeterInfoServices::InstallBulkChooser(
        [](QWidget* parent, const ui::meterinfo::NimboMeterList& found) {
            const QList<std::shared_ptr<meters::NimboMeter>> offered(found.begin(), found.end());
            ui::meterinfo::NimboMeterList chosen;
            for (const auto& meter : cloud::WindowBulkMeters::ShowNimboMeters(parent, offered))
                if (auto nimbo = std::dynamic_pointer_cast<meters::NimboMeter>(meter))
                    chosen.push_back(std::move(nimbo));
            return chosen;
        });
}

CloudGatewayCommand::CloudGatewayCommand(QObject* parent)
    : ui::meterinfo::NimboGatewayCommand(parent), mClient(std::make_unique<cloud::NimboV3Functionality>())
{
    connect(mClient.get(), &cloud::NimboV3Functionality::Success, this, &NimboGatewayCommand::Success);
    connect(mClient.get(), &cloud::NimboV3Functionality::Error, this, &NimboGatewayCommand::Error);
    connect(mClient.get(), &cloud::NimboV3Functionality::Timeout, this, &NimboGatewayCommand::Timeout);
}

CloudGatewayCommand::~CloudGatewayCommand() = default;

void CloudGatewayCommand::ChangeRelay(qint64 meterNumber, const QString& apiKey, int relay, bool on, qint64 seconds)
{
    mClient->ChangeRelay(meterNumber, apiKey, relay, on, seconds);
}

void CloudGatewayCommand::RequestMeterSettings(qint64 meterNumber, const QString& apiKey)
{
    mClient->RequestMeterSettings(meterNumber, apiKey);
}

void CloudGatewayCommand::Disconnect()
{
    mClient->Disconnect();
}

}  // namespace lumo::program
