#include "cloud/CloudServices.h"

#include "app/shell/MenuDispatcher.h"
#include "cloud/CloudReadingJson.h"
#include "cloud/CloudSettings.h"
#include "cloud/NimboDataMonitorWindow.h"
#include "cloud/WattVisionObserver.h"
#include "meters/Meter.h"
#include "protocol/CloudMonitor.h"
#include "protocol/ReadRegularDataProtocol.h"

namespace lumo::cloud {

CloudServices::CloudServices()
{
    protocol::ReadRegularDataProtocol::SetJsonProcessor(&CloudReadingJson::ProcessJsonData);
    protocol::CloudMonitor::Install(&NimboDataMonitorWindow::MonitorData);
    meters::Meter::SetStandardObserverFactory([] { return std::make_shared<WattVisionObserver>(); });
    app::MenuDispatcher::Instance().SetApplicationHandler(QStringLiteral("HelpNimboDataMonitor"), [] {
        NimboDataMonitorWindow::Reveal();
        return true;
    });
}

CloudServices::~CloudServices()
{
    app::MenuDispatcher::Instance().SetApplicationHandler(QStringLiteral("HelpNimboDataMonitor"), {});
    meters::Meter::SetStandardObserverFactory({});
    protocol::CloudMonitor::Install({});
    protocol::ReadRegularDataProtocol::SetJsonProcessor({});
    delete NimboDataMonitorWindow::Instance();
}

void CloudServices::ApplySettings()
{
    CloudSettings::Apply();
}

}  // namespace lumo::cloud
