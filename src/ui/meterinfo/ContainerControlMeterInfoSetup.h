#pragma once

#include "core/notify/NotificationReceiver.h"
#include "platform/SerialPortList.h"
#include "ui/meterinfo/MeterInfoContainer.h"
#include "ui/meterinfo/MeterInfoServices.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;

namespace lumo::meters {
class NimboMeter;
}
namespace lumo::ui::controls {
class ComboBoxBase2;
class ComboBoxCheckInputBase;
class LumoTabPanelController;
class NumberField;
class PopupMenuBase;
class PopupMenuBase2;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformLabel;
class CrossPlatformPopupMenu2;
class CrossPlatformPushButton2;
class CrossPlatformRadioGroup;
class CrossPlatformTextField;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

// The Setup panel (panel 0 of the meter settings window): name, number, model, connection (a
// serial port, a Tessio TCP converter or the Nimbo cloud gateway with its user key), read
// interval, checksum switch, country and time zone. It checks these before a save and builds the
// meter object to save (ReturnMeter); it never changes an edited meter in place. Main thread.
class ContainerControlMeterInfoSetup final : public MeterInfoContainer, public core::NotificationReceiver {
    Q_OBJECT
public:
    enum AddEditMeterMode : qint64 { AddMeter = 0, EditMeter = 1 };
    enum NimboMeterLookupMode : qint64 { SingleLookup = 0, BulkLookup = 1 };

    explicit ContainerControlMeterInfoSetup(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoSetup() override;

    // ---- number (the text of ComboBoxMeterNumber)
    qint64 MeterNumber() const;
    void SetMeterNumber(qint64 number);
    QString MeterNumStr() const;
    void SetMeterNumStr(const QString& text);
    // The meter has taken `number` (the Advanced panel's Set): the box holds it as its one row,
    // as it holds the stored number of a meter it opens on.
    void ShowStoredMeterNumber(qint64 number);
    void CheckModelForNumber();

    // ---- building and checking the meter
    MeterPtr ReturnMeter();

    // ---- filling
    void AddMeterInitUserInput();
    void EditMeterInitUserInput(const std::vector<MeterPtr>& meters);
    void EditNimboMeterInitUserInput(const std::vector<MeterPtr>& meters);
    void NimboMeterLookupInitUserInput(const std::shared_ptr<meters::NimboMeter>& meter);
    void AddNimboMeterInitUserInput(bool clearApi);
    void SwitchToSettingsTab(qint64 tab);
    void PreVisibleChangeSetup(bool showing, const QVariantList& values) override;
    void Notify(const core::Notification& notification) override;

    // ---- read interval and time zone
    void LoadReadIntervalData(qint64 minimum);
    void ShowTimezoneInUI(const QString& zoneName);
    QStringList TimezonesForCountryCode(const QString& countryCode) const;
    QString CountryCodeForTimezone(const QString& zoneName) const;
    // Whether the reference list holds the zone (letter case ignored).
    bool IsListedZone(const QString& zoneName) const;
    // The zone the panel shows for a new meter, given the remembered one (LastTimezone).
    QString ZoneForNewMeter(const QString& remembered) const;
    void GetCurrentTimezoneInfo();
    QString TimezoneName() const { return mLastSelectedTimezone; }
    QString TimezoneUTCoffsetTxt() const;

    // ---- cloud key entry, lookup and server override
    void StartNimboMeterLookup(const QString& key);
    void Handle_NimboMeterLookup(NimboMeterList meters, bool freezeApiKey);
    void ResetNimboMeterApiKeyCB();
    void InitialiseOverrideStuff();
    static QString OverrideFlagKey(qint64 number);
    static QString OverrideAddressKey(qint64 number);

    // ---- the hidden group (preconfigured meters, checksum, server override)
    void tmrShowOrHidePreconfiguredList_Action();
    static bool& ToggleVisibility();
    // The demo meters' user keys and Tessio endpoints: settings, the keys empty by default.
    static QString PreconfiguredSetting(const QString& key, const QString& defaultValue);

    // ---- state
    qint64 mAddEditMeterState = AddMeter;
    qint64 mNimboMtrLookupMode = BulkLookup;
    qint64 mMinReadIntervalInSeconds = 1;
    qint64 mBaudRate = 0;
    qint64 nimbometertype = 0;
    bool mIsCheckboxActionEnabled = true;
    bool NowFullyVisible = false;
    double lastOptionKeyTime = 0;

    // ---- controls
    controls::CrossPlatformControls::CrossPlatformLabel* LabelMeterName;
    controls::CrossPlatformControls::CrossPlatformTextField* TextFieldMeterName;
    controls::CrossPlatformControls::CrossPlatformLabel* LabelPreconfigured;
    controls::PopupMenuBase* PopupMenuPreconfigured;
    controls::PopupMenuBase* PopupMenuMeterModel;
    controls::CrossPlatformControls::CrossPlatformLabel* LabelLocalMeterType;
    controls::ComboBoxBase2* ComboBoxMeterNumber;
    controls::CrossPlatformControls::CrossPlatformLabel* LabelMeterNumber;
    controls::PopupMenuBase* PopupMenuReadInterval;
    controls::CrossPlatformControls::CrossPlatformLabel* LabelReadInterval1;
    QTimer* tmrReadIntervalForNimboMeter;
    QTimer* tmrShowOrHidePreconfiguredList;
    controls::CrossPlatformControls::CrossPlatformLabel* LabelIsChecksumEnabled;
    controls::CrossPlatformControls::CrossPlatformCheckBox* CheckBoxIsChecksumEnabled;
    controls::CrossPlatformControls::CrossPlatformPopupMenu2* CountryMenu;
    controls::CrossPlatformControls::CrossPlatformPopupMenu2* TimezoneMenu;
    controls::CrossPlatformControls::CrossPlatformLabel* LabelCountry;
    controls::CrossPlatformControls::CrossPlatformLabel* LabelTimezone;
    NimboMeterLookup* MeterLookup;
    controls::CrossPlatformControls::CrossPlatformCheckBox* OverrideNimboServer;
    controls::CrossPlatformControls::CrossPlatformTextField* OverrideNimboServerAddress;
    controls::LumoTabPanelController* TabPanelLocalOrRemote;
    QStackedWidget* TabPanelLocalOrRemotePanels;
    controls::PopupMenuBase2* PopupMenuLocalSerialPort;
    controls::NumberField* NumberFieldRemoteMeterPort;
    controls::CrossPlatformControls::CrossPlatformTextField* TextFieldRemoteMeterAddress;
    QRadioButton* RadioNimboMeterReadsToPull[2];
    // The choice among RadioNimboMeterReadsToPull, under their indexes.
    controls::CrossPlatformControls::CrossPlatformRadioGroup* ReadsToPullGroup;
    controls::ComboBoxCheckInputBase* ComboBoxNimboMeterApiKey;
    QLabel* LabelUserKeyInputAdvice;
    controls::CrossPlatformControls::CrossPlatformPushButton2* FindAllNimboMetersButton;
    controls::CrossPlatformControls::CrossPlatformLabel* currentTimezoneInfo;
    QTimer* tmrNimboApiKeyUsrInput;
    QTimer* tmrNimboApiKeyUsrKeyInput;
    QTimer* tmrWaitForFullyVisible;

    // The private-network address the Tessio field starts with.
    static QString DefaultTessioAddress();

signals:
    void BulkNimboMetersFound(lumo::ui::meterinfo::NimboMeterList meters);
    void TimezoneSelected(QString zoneName, QString zoneText);

protected:
    void Event_Opening() override;
    void Event_Closing() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    bool Event_CancelSave() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void OpenPopup(QWidget* popup);
    // Handlers of the controls.
    void PopupMenuPreconfigured_Open();
    void PopupMenuPreconfigured_Change();
    void PopupMenuMeterModel_LoadData();
    void PopupMenuMeterModel_Change();
    void ComboBoxMeterNumber_TextChanged();
    void ComboBoxMeterNumber_FocusLost(Qt::FocusReason reason);
    // "Invalid meter number" for the text in the number box.
    void ShowInvalidNumber();
    void ComboBoxMeterNumber_SelectionChanged();
    void PopupMenuReadInterval_LoadData();
    void tmrReadIntervalForNimboMeter_Action();
    void CheckBoxIsChecksumEnabled_Action();
    void CountryMenu_SelectionChanged();
    void TimezoneMenu_SelectionChanged();
    void MeterLookup_IntervalReceived(qint64 meterNumber, qint64 interval);
    void MeterLookup_MetersFound(NimboMeterList meters);
    void MeterLookup_Error(qint64 method, const QString& message);
    void OverrideNimboServer_Action();
    void OverrideNimboServerAddress_TextChange();
    void TabPanelLocalOrRemote_Change();
    void PopupMenuLocalSerialPort_LoadData();
    // The serial ports present: those listed for the panel's opening while it opens (its port list
    // and its preconfigured meters take one listing), else a listing made now.
    std::vector<platform::SerialPortEntry> PortsPresent() const;
    void ComboBoxNimboMeterApiKey_Opening();
    void ComboBoxNimboMeterApiKey_TextChanged();
    void ComboBoxNimboMeterApiKey_KeyDown();
    void FindAllNimboMetersButton_Pressed();
    void tmrNimboApiKeyUsr_Action();
    void Handle_NimboMeterLookupUISetup(const NimboMeterList& meters);
    void SetReadsToPull(qint64 readsToPull);
    void SelectTimezoneRow(const QString& zoneName);

    QString mLastSelectedTimezone;
    bool mOverrideLoading = false;
    bool mNumberTypedByUser = false;  // typed since the box was last left
    bool mCheckingNumber = false;     // the invalid-number dialog is up
    bool mModelChosenByUser = false;  // a chosen model no longer follows the number
    std::optional<std::vector<platform::SerialPortEntry>> mPortsAtOpening;
    std::unique_ptr<NimboMeterLookup> mLookup;
};

}  // namespace lumo::ui::meterinfo
