#pragma once

#include "ui/meterinfo/MeterCommandPanel.h"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace lumo::meters {
struct NumberWriteOutcome;
}

namespace lumo::ztower {
class AutoDetectBitRate;
}
namespace lumo::ui::controls {
class LumoGroupBox;
class NumberField;
class PopupMenuBase;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformLabel;
class CrossPlatformPushButton;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

// The Advanced page of the meter settings window: the meter's number (set, or discovered from
// the meter on the line), its password, its CT ratio, its pulse output ratio and, for v.4/v.5
// meters, the items its LCD cycles through (a second page chosen with the switcher above).
//
// Each command runs as the window's other commands do: the password prompt where one is needed,
// the processing state, a 1 ms timer that waits for the meter to be idle, one protocol
// conversation, then HandleSocketEvent with the outcome. A number or password the meter has
// accepted is stored with the meter at once (the password in the secret store), so that the
// program goes on reading with it whether the window is then saved or cancelled. The discovery
// reads through a copy of the meter addressed with the wildcard number: the meter itself keeps
// its number throughout. Main thread.
class ContainerControlMeterInfoAdvanced final : public MeterCommandPanel {
    Q_OBJECT
public:
    // The address every meter answers to, used by the discovery.
    static constexpr qint64 WildcardMeterNumber = 999999999999;

    explicit ContainerControlMeterInfoAdvanced(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoAdvanced() override;

    // The switcher's segment titles.
    static QString CaptionGeneral(const QString& language = QString());
    static QString CaptionLCD(const QString& language = QString());

    // The number field (0 when empty); writing it also tells the Setup page
    // ("Discovered_Meter_Number_Change"), every time.
    quint64 MeterNumber() const;
    void SetMeterNumber(quint64 number);
    // The two password fields (0 when empty).
    qint64 NewPassword() const;
    void SetNewPassword(qint64 password);
    qint64 NewPasswordConfirm() const;
    void SetNewPasswordConfirm(qint64 password);
    // The chosen row's tag (0 with no row or the placeholder); setting selects the row with that
    // tag, or none.
    qint64 CTRatio() const;
    void SetCTRatio(qint64 ratio);
    qint64 PulseOutputRatio() const;
    void SetPulseOutputRatio(qint64 ratio);

    bool PulseRatioVisible() const { return mPulseRatioVisible; }
    void SetPulseRatioVisible(bool visible);
    bool CTRatioVisible() const { return mCTRatioVisible; }
    void SetCTRatioVisible(bool visible);
    bool LCDVisible() const { return mLCDVisible; }
    void SetLCDVisible(bool visible);
    // The height the page panel needs for what is shown now.
    int PanelHeight() const;

    // The CT rows of the meter's model; the pulse output rows of the latest reading's CT ratio,
    // keeping the choice near the one before.
    void PopulateCTRatios();
    void PopulatePulseOutputRatios();
    // The item numbers (1..42) of the ticked LCD boxes, in order.
    std::vector<qint64> LcdDisplayKeys() const;
    // The serial speed code found by the zTower bit-rate search (0: none).
    qint64 DiscoveredBaudRate() const { return mDiscoveredBaudRate; }

    // Shows one result: a Success (a discovery's with its readings), or an Error with its kind.
    void HandleSocketEvent(const SocketEvent& event);

    QWidget* ViewSwitcher;
    std::array<QToolButton*, 2> ViewSegment{};
    QStackedWidget* PagePanel1;
    controls::LumoGroupBox* GroupBox1;
    controls::NumberField* TextFieldMeterNumber;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonDiscoverMeterNumber;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetMeterNumber;
    controls::CrossPlatformControls::CrossPlatformLabel* serialPortStatus;
    controls::LumoGroupBox* GroupBoxPassword;
    controls::NumberField* TextFieldNewPassword;
    controls::NumberField* TextFieldNewPasswordConfirm;
    controls::CrossPlatformControls::CrossPlatformCheckBox* CheckBoxShowPassword;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetMeterPassword;
    controls::LumoGroupBox* GroupBoxCTRatio;
    controls::PopupMenuBase* PopupMenuCTRatio;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetCTRatio;
    controls::LumoGroupBox* grpPulseOutputRatio;
    controls::PopupMenuBase* popPulseOutputRatio;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetCTRatio1;
    std::array<controls::CrossPlatformControls::CrossPlatformCheckBox*, 42> chkLcdKey{};
    controls::CrossPlatformControls::CrossPlatformPushButton* btnSelectAll;
    controls::CrossPlatformControls::CrossPlatformPushButton* btnSetLcdDisplay;

    QTimer* TimerChangeMeterNumber;
    QTimer* TimerDiscover;
    QTimer* TimerChangeMeterPassword;
    QTimer* TimerChangeCTRatio;
    QTimer* TimerChangePulseOutputRatio;
    QTimer* TimerChangeLcdDisplay;
    ztower::AutoDetectBitRate* BitRateSearch;

protected:
    void Event_Closing() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void Event_SaveMeterInformation(const MeterPtr& meter) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildForm();
    void BuildLcdPage(QWidget* page);
    void ViewSwitcher_Action(int index);
    void PagePanel1_Change();
    void Relayout();
    // True, after telling the user, when the typed number belongs to another stored meter.
    bool NumberTakenByAnotherMeter();
    void TextFieldMeterNumber_TextChange();
    void UpdateSetButtons();
    // The password prompt where needed, then the processing state and the command's timer.
    void StartCommand(QTimer* timer);
    void ButtonSetMeterPassword_Action();
    void btnSelectAll_Action();
    void btnSetLcdDisplay_Action();
    void ButtonDiscoverMeterNumber_Action();
    void BitRateSearchFinished(bool found, qint64 rate);
    void StartDiscovery();
    void TimerDiscover_Action();
    void SendChange(QTimer* timer, const QString& source, const meters::MeterChange& change);
    // The manager's write of a new number to the meter: while the meter is asked which number it
    // answers to, the wait says so; its end is shown as a command's result.
    void ShowAskingMeter(qint64 number, bool earlier);
    void ShowNoteWaits(qint64 number);
    void NumberWriteEnded(const QString& source, const meters::NumberWriteOutcome& outcome);
    // Nothing was sent, for a reason of its own: told over the window with it.
    void TellNotSent(const QString& source, const meters::NumberWriteOutcome& outcome);
    // Asked, the meter answered to its old number, or to neither: told over the window, and the
    // field shows the number the record keeps.
    void TellNumberAsked(const QString& source, const meters::NumberWriteOutcome& outcome);
    // A renumbering of the panel's meter by the manager (its own move, or one the meter's answer
    // made once this panel's write had ended): this field follows the new number (the window
    // follows it with its pause and its Setup page).
    void FollowRenumbering(qint64 rowId, qint64 oldNumber, qint64 newNumber, bool renumbered);
    // The meter accepted a new number or password: keep it with the meter and store it now (a
    // stored meter's new number beside the window, `told` shown once it is kept).
    // `then` (may be empty) once `told` has been shown.
    void KeepNewNumber(const MeterPtr& meter, qint64 number, const QString& told,
                       std::function<void()> then = {});
    // Asked before the typed number went out, the meter answered to the number an earlier write
    // sent: the record follows that one, the user is told, and the typed number is then sent.
    void FollowEarlierNumber(const meters::NumberWriteOutcome& outcome);
    void KeepNewPassword(const MeterPtr& meter, qint64 password);
    void ReportNotStored(const QString& failure);

    bool mSwitchingViews = false;
    bool mPulseRatioVisible = true;
    bool mCTRatioVisible = true;
    bool mLCDVisible = false;
    qint64 mDiscoveredBaudRate = 0;
    std::shared_ptr<meters::MeterProtocol> mProtocol;
    bool mWritingNumber = false;  // from Set until the write's end
    qint64 mTypedNumber = 0;      // the number the last Set sends
};

}  // namespace lumo::ui::meterinfo
