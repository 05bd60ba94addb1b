// The Setup panel's connection inputs: the serial port list, the cloud user key entry, the cloud
// meter lookup and the per-meter server override.
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"

#include "core/trace/LogTracers.h"
#include "core/util/RuntimeException.h"
#include "meters/MeterManager.h"
#include "meters/MeterModel.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "platform/DialogService.h"
#include "platform/SerialPortList.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/MeterVariant.h"
#include "ui/meterinfo/SetupRules.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace lumo::ui::meterinfo {

namespace {
QString WithoutControlCharacters(QString text)
{
    for (QChar& character : text)
        if (character.unicode() < 32)
            character = QLatin1Char(' ');
    return text;
}

QString MeterNumbersAsStr(const NimboMeterList& meters)
{
    QStringList numbers;
    for (const auto& meter : meters)
        numbers << QString::number(meter->Number());
    return QStringLiteral("[") + numbers.join(QStringLiteral(", ")) + QStringLiteral("]");
}
}  // namespace

// ---------------------------------------------------------------- serial ports

void ContainerControlMeterInfoSetup::PopupMenuLocalSerialPort_LoadData()
{
    const QString scope = QStringLiteral("ContainerControlMeterInfoSetup.PopupMenuLocalSerialPort.LoadData");
    auto& trace = core::LogTracers::SerialMtrCfgGrpTrc();
    try {
        const std::vector<platform::SerialPortEntry> ports = PortsPresent();
        PopupMenuLocalSerialPort->RemoveAllRows();
        for (const platform::SerialPortEntry& port : ports) {
            if (port.Name.left(9).toLower() == QLatin1String("bluetooth"))
                continue;
            PopupMenuLocalSerialPort->AddValueWithRowTag(port.Name, port.SystemLocation);
            trace.Debug(scope, QStringLiteral("Added {0}:{1} to port list"), port.Name, port.SystemLocation);
        }
        trace.Debug(scope, QStringLiteral("{0} ports in port list"), qint64(PopupMenuLocalSerialPort->RowCount()));
        if (PopupMenuLocalSerialPort->RowCount() > 0)
            PopupMenuLocalSerialPort->SetListIndex(0);
    } catch (const std::exception& failure) {
        trace.Debug(scope, QStringLiteral("Exception {0}"), QString::fromUtf8(failure.what()));
    }
}

// ---------------------------------------------------------------- the user key box

void ContainerControlMeterInfoSetup::ComboBoxNimboMeterApiKey_Opening()
{
    ComboBoxNimboMeterApiKey->Reload(false);
    ComboBoxNimboMeterApiKey->MinCharLenToCheck = 12;
    const auto manager = MeterInfoServices::Manager();
    if (!manager)
        return;
    for (const auto& meter : manager->Meters()) {
        auto* cloud = dynamic_cast<meters::NimboMeter*>(meter.get());
        if (!cloud || ComboBoxNimboMeterApiKey->DoesRowTagExist(cloud->ApiKey()))
            continue;
        ComboBoxNimboMeterApiKey->AddRow(cloud->ApiKey(), cloud->ApiKey());
    }
}

void ContainerControlMeterInfoSetup::ComboBoxNimboMeterApiKey_TextChanged()
{
    tmrNimboApiKeyUsrInput->stop();
    auto* box = ComboBoxNimboMeterApiKey;
    const QString text = box->currentText();
    if (box->TextInputDisabled && text.compare(box->PriorText, Qt::CaseInsensitive) != 0) {
        box->SetText(box->PriorText);  // a locked box keeps its key
        return;
    }
    const QString cleaned = SetupRules::RemoveInvalidApiKeyChars(text);
    if (cleaned != text) {
        box->SetText(cleaned);
        return;
    }
    if (text.compare(box->PriorText, Qt::CaseInsensitive) == 0)
        return;
    box->PriorText = text;
    if (!box->DisableCheckInput && text.size() >= box->MinCharLenToCheck) {
        FindAllNimboMetersButton->setEnabled(false);
        tmrNimboApiKeyUsrInput->setSingleShot(true);
        tmrNimboApiKeyUsrInput->start();
    }
}

void ContainerControlMeterInfoSetup::ComboBoxNimboMeterApiKey_KeyDown()
{
    if (!ComboBoxNimboMeterApiKey->DisableCheckInput) {
        ComboBoxNimboMeterApiKey->DisableCheckInput = true;
        tmrNimboApiKeyUsrInput->stop();
    }
    tmrNimboApiKeyUsrKeyInput->setSingleShot(true);
    tmrNimboApiKeyUsrKeyInput->start();
}

void ContainerControlMeterInfoSetup::tmrNimboApiKeyUsr_Action()
{
    const QString key = ComboBoxNimboMeterApiKey->currentText();
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(QStringLiteral("ContainerControlMeterInfoSetup.tmrNimboApiKeyUsrInput"),
                                                QStringLiteral("ApiKey {0}"), SetupRules::MaskedKey(key));
    if (!key.isEmpty())
        StartNimboMeterLookup(key);
}

void ContainerControlMeterInfoSetup::ResetNimboMeterApiKeyCB()
{
    ComboBoxNimboMeterApiKey->DisableCheckInput = false;
    tmrNimboApiKeyUsrInput->stop();
    tmrNimboApiKeyUsrKeyInput->stop();
}

// ---------------------------------------------------------------- the server override

QString ContainerControlMeterInfoSetup::OverrideFlagKey(qint64 number)
{
    return QStringLiteral("OverrideNimboServer") + QString::number(number);
}

QString ContainerControlMeterInfoSetup::OverrideAddressKey(qint64 number)
{
    return QStringLiteral("OverrideNimboServerAddress") + QString::number(number);
}

void ContainerControlMeterInfoSetup::InitialiseOverrideStuff()
{
    const qint64 number = MeterNumber();
    if (number <= 0)
        return;
    auto& preferences = meters::MeterPreferences::Installed();
    OverrideNimboServer->setEnabled(true);
    OverrideNimboServerAddress->setEnabled(true);
    mOverrideLoading = true;  // loading the values is no change of them
    OverrideNimboServer->SetValue(preferences.Value(OverrideFlagKey(number), false).toBool());
    OverrideNimboServerAddress->SetText(
        preferences.Value(OverrideAddressKey(number), meters::NimboMeter::DefaultServer()).toString());
    mOverrideLoading = false;
}

void ContainerControlMeterInfoSetup::OverrideNimboServer_Action()
{
    if (mOverrideLoading)
        return;
    meters::MeterPreferences::Installed().SetValue(OverrideFlagKey(MeterNumber()), OverrideNimboServer->Value());
}

void ContainerControlMeterInfoSetup::OverrideNimboServerAddress_TextChange()
{
    if (mOverrideLoading)
        return;
    meters::MeterPreferences::Installed().SetValue(OverrideAddressKey(MeterNumber()),
                                                   OverrideNimboServerAddress->Text().trimmed());
}

// ---------------------------------------------------------------- the cloud lookup

void ContainerControlMeterInfoSetup::StartNimboMeterLookup(const QString& key)
{
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(QStringLiteral("ContainerControlMeterInfoSetup.StartNimboMeterLookup"),
                                                QStringLiteral("ApiKey {0}"), SetupRules::MaskedKey(key));
    mNimboMtrLookupMode = SingleLookup;
    const QString message =
        QStringLiteral("Please Wait, Accessing Vantrel Travexs that are associated with this key: ") +
        ComboBoxNimboMeterApiKey->currentText() +
        QStringLiteral(".\n\nThis can take up to a minute if there are many meters for this key.");
    TabPanelLocalOrRemote->SetEnable(true);
    if (WindowMeterInfo* owner = Owner())
        owner->UserInterface_SetUIToProcessing(true, message);
    MeterLookup->LookupMeters(ComboBoxNimboMeterApiKey->currentText());
}

void ContainerControlMeterInfoSetup::FindAllNimboMetersButton_Pressed()
{
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(
        QStringLiteral("ContainerControlMeterInfoSetup.FindAllNimboMetersButton.Pressed"),
        QStringLiteral("entry - looking up meters for {0}"), SetupRules::MaskedKey(ComboBoxNimboMeterApiKey->currentText()));
    if (WindowMeterInfo* owner = Owner())
        owner->UserInterface_SetUIToProcessing(true, QString());
    MeterLookup->LookupMeters(ComboBoxNimboMeterApiKey->currentText());
}

void ContainerControlMeterInfoSetup::MeterLookup_MetersFound(NimboMeterList meters)
{
    const QString scope = QStringLiteral("ContainerControlMeterInfoSetup.MeterLookup.MetersFound");
    WindowMeterInfo* owner = Owner();
    if (mNimboMtrLookupMode == BulkLookup) {
        core::LogTracers::NimboMtrCfgGrpTrc().Debug(scope, QStringLiteral("bulk add {0} meters"), qint64(meters.size()));
        if (owner)
            owner->UserInterface_SetUIToProcessing(false, QString());
        emit BulkNimboMetersFound(meters);
        return;
    }
    mNimboMtrLookupMode = BulkLookup;
    if (meters.empty()) {
        platform::MessageRequest request;
        request.message = QStringLiteral("No meters found for ") + ComboBoxNimboMeterApiKey->currentText();
        request.parent = window();
        platform::Dialogs().ShowMessage(request);
        if (owner)
            owner->UserInterface_SetUIToProcessing(false, QString());
        return;
    }
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(scope, QStringLiteral("found meters({0}): {1}"), qint64(meters.size()),
                                                MeterNumbersAsStr(meters));
    const auto manager = MeterInfoServices::Manager();
    for (auto it = meters.end(); it != meters.begin();) {
        --it;
        if (!*it || (manager && manager->DoesMeterNumberExist((*it)->Number())))
            it = meters.erase(it);
    }
    Handle_NimboMeterLookup(meters, false);
}

void ContainerControlMeterInfoSetup::MeterLookup_IntervalReceived(qint64, qint64 interval)
{
    const qint64 minimum = interval < 1 ? 1 : interval;
    mMinReadIntervalInSeconds = minimum;
    LoadReadIntervalData(minimum);
}

void ContainerControlMeterInfoSetup::MeterLookup_Error(qint64 method, const QString& message)
{
    if (method == NimboMeterLookup::Meters) {
        platform::MessageRequest request;
        request.message = QStringLiteral("Incorrect User Key: ") + message;
        request.explanation = QStringLiteral("Please check the key and try again.");
        request.icon = platform::DialogIcon::Caution;
        request.parent = window();
        request.sheet = true;
        platform::Dialogs().ShowMessage(request);
    }
    AddNimboMeterInitUserInput(false);
    if (WindowMeterInfo* owner = Owner())
        owner->UserInterface_SetUIToProcessing(false, QString());
}

void ContainerControlMeterInfoSetup::Handle_NimboMeterLookup(NimboMeterList meters, bool freezeApiKey)
{
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(QStringLiteral("ContainerControlMeterInfoSetup.Handle_NimboMeterLookup"),
                                                QStringLiteral("num mtrs:{0}, fzApiKey:{1}"), qint64(meters.size()),
                                                freezeApiKey);
    if (WindowMeterInfo* owner = Owner())
        owner->UserInterface_SetUIToProcessing(false, QString());
    Handle_NimboMeterLookupUISetup(meters);
}

void ContainerControlMeterInfoSetup::Handle_NimboMeterLookupUISetup(const NimboMeterList& found)
{
    if (found.empty()) {
        platform::MessageRequest request;
        request.message = QStringLiteral("The meter(s) associated with this API key ") +
                          ComboBoxNimboMeterApiKey->currentText() + QStringLiteral(" already exists.");
        request.parent = window();
        platform::Dialogs().ShowMessage(request);
        AddNimboMeterInitUserInput(true);
        SwitchToSettingsTab(2);
        TabPanelLocalOrRemote->SetEnable(true);
        ComboBoxNimboMeterApiKey->setEnabled(true);
        return;
    }
    mAddEditMeterState = EditMeter;
    NimboMeterList meters = found;
    std::stable_sort(meters.begin(), meters.end(), [](const auto& a, const auto& b) { return a->Number() < b->Number(); });
    ComboBoxMeterNumber->setEnabled(true);
    ComboBoxMeterNumber->Reload(false);
    for (const auto& meter : meters)
        ComboBoxMeterNumber->AddRow(QString::number(meter->Number()), QVariant::fromValue(meter));
    const auto first = meters.front();
    ComboBoxMeterNumber->SelectValue(QString::number(first->Number()));
    NimboMeterLookupInitUserInput(first);
    SwitchToSettingsTab(2);
    TabPanelLocalOrRemote->DisableAllOtherTabs(2);
    FindAllNimboMetersButton->setVisible(true);
    FindAllNimboMetersButton->setEnabled(!ComboBoxNimboMeterApiKey->currentText().isEmpty());
    ComboBoxNimboMeterApiKey->setEnabled(false);
}

void ContainerControlMeterInfoSetup::SetReadsToPull(qint64 readsToPull)
{
    ReadsToPullGroup->SetValue(readsToPull <= 1 ? 1 : 0);
}

void ContainerControlMeterInfoSetup::NimboMeterLookupInitUserInput(const std::shared_ptr<meters::NimboMeter>& meter)
{
    if (!meter)
        return;
    ComboBoxNimboMeterApiKey->SetText(WithoutControlCharacters(meter->ApiKey()));
    nimbometertype = meter->Type();
    SetReadsToPull(meter->ReadsToPull);
    TextFieldMeterName->setEnabled(true);
    TextFieldMeterName->SetText(meter->Name());
    SetMeterNumber(meter->Number());
    ComboBoxMeterNumber->TextInputDisabled = true;
    // The model popup offers the found meter's model alone.
    PopupMenuMeterModel->setEnabled(true);
    PopupMenuMeterModel->Reload(true);
    const auto model = meters::MeterModel::ReturnModel(meter->Model());
    if (model) {
        PopupMenuMeterModel->SelectValue(model->Name());
        const QVariant tag = PopupMenuMeterModel->ReturnSelectedRowTagValue();
        PopupMenuMeterModel->RemoveAllRows();
        PopupMenuMeterModel->AddRow(model->Name(), tag);
        PopupMenuMeterModel->SetListIndex(0);
    }
    PopupMenuReadInterval->setEnabled(true);
    const qint64 minimum = meter->MinReadInterval() < 1 ? 1 : meter->MinReadInterval();
    LoadReadIntervalData(minimum);
    PopupMenuReadInterval->SelectValueBasedOnRowTag(QVariant::fromValue<qint64>(meter->TimerInterval()));
    mMinReadIntervalInSeconds = minimum;
    CountryMenu->setEnabled(true);
    if (meter->MtrClkTimezone().compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0) {
        for (int row = 0; row < CountryMenu->RowCount(); ++row)
            if (CountryMenu->List(row) == QLatin1String("GMT"))
                CountryMenu->SetListIndex(row);
    } else {
        TimezoneMenu->setEnabled(true);
        SelectTimezoneRow(meter->MtrClkTimezone());
    }
    if (WindowMeterInfo* owner = Owner())
        owner->SetOKButtonEnable(true);
}

void ContainerControlMeterInfoSetup::AddNimboMeterInitUserInput(bool clearApi)
{
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(QStringLiteral("ContainerControlMeterInfoSetup.AddNimboMeterInitUserInput"),
                                                QStringLiteral("entry, clearApi:{0}"), clearApi);
    ResetNimboMeterApiKeyCB();
    TextFieldMeterName->setEnabled(false);
    {
        const QSignalBlocker quiet(ComboBoxMeterNumber);  // emptying the box is not the user's typing
        ComboBoxMeterNumber->clear();
    }
    ComboBoxMeterNumber->setEnabled(false);
    PopupMenuMeterModel->setEnabled(false);
    PopupMenuReadInterval->setEnabled(false);
    CountryMenu->setEnabled(false);
    TimezoneMenu->setEnabled(false);
    if (clearApi)
        ComboBoxNimboMeterApiKey->SetText(QString());
    ComboBoxNimboMeterApiKey->setFocus();
    TabPanelLocalOrRemote->DisableAllOtherTabs(2);
    if (WindowMeterInfo* owner = Owner())
        owner->SetOKButtonEnable(false);
}

void ContainerControlMeterInfoSetup::EditNimboMeterInitUserInput(const std::vector<MeterPtr>& meters)
{
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(QStringLiteral("ContainerControlMeterInfoSetup.EditNimboMeterInitUserInput"),
                                                QStringLiteral("entry mtrs.Count:{0}"), qint64(meters.size()));
    if (meters.empty())
        return;
    auto* meter = dynamic_cast<meters::NimboMeter*>(meters.front().get());
    if (!meter)
        return;
    ResetNimboMeterApiKeyCB();
    auto* box = ComboBoxNimboMeterApiKey;
    box->DisableCheckInput = true;
    box->TextInputDisabled = false;
    box->SetText(WithoutControlCharacters(meter->ApiKey()));
    box->PriorText = box->currentText();
    // A meter without its key (imported from a file, which carries no secret) takes one typed.
    box->TextInputDisabled = !meter->ApiKey().isEmpty();
    PopupMenuMeterModel->setEnabled(false);
    ComboBoxMeterNumber->setEnabled(false);
    SetReadsToPull(meter->ReadsToPull);
    FindAllNimboMetersButton->hide();
    TabPanelLocalOrRemote->DisableAllOtherTabs(2);
    if (WindowMeterInfo* owner = Owner())
        owner->SetOKButtonEnable(true);
}

}  // namespace lumo::ui::meterinfo
