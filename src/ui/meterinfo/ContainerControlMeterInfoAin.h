#pragma once

#include "app/help/InfoButton.h"
#include "ui/meterinfo/ZTowerPanel.h"

#include <memory>

namespace lumo::ui::meterinfo {

// The zTower's eight analog inputs: raw, as a fraction of Vdd, in volts and scaled by the pin
// names and scaling, read in one chain with the level watch of every input; and the level-watch
// editor (set, clear, each read back once). The bounds are kept as raw counts: the fields show
// them in the chosen units, and only the user's typing changes the raw counts. Main thread.
class ContainerControlMeterInfoAin final : public ZTowerNamedPanel {
    Q_OBJECT
public:
    using WatchPtr = std::shared_ptr<const ztower::PinCommand>;

    explicit ContainerControlMeterInfoAin(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoAin() override;

    void Startup() override;
    void HandleSocketEvent(const SocketEvent& event) override;

    void GetCurrentValues(bool showProcessing);
    void GetCurrentLevelWatch(bool showProcessing);
    void SetWatch(qint64 input);
    void ClearWatch(qint64 input);
    void LoadAinValues(const ztower::PinCommand* reply);
    void LoadCurrentAinValue();
    void LoadAinLevelWatch(qint64 input, const WatchPtr& watch);
    void LoadAinLevelWatch(const WatchPtr& watch);
    void CheckWatchButtons();
    static QString KeyForPin(qint64 input);
    QString NameForPin(qint64 input) const;
    double RawToUnits(quint16 raw) const;
    quint16 UnitsToRaw(double value) const;
    // The stored watch reply of an input (null before its first read).
    WatchPtr StoredWatch(int input) const;

    quint16 levelGreaterThanRaw = 0;
    quint16 levelLessThanRaw = 0;
    qint64 nextPin = 0;
    bool onceOnly = false;
    double rangeMax = 4095;

    controls::AlternatingListBox* pinsList;
    controls::CrossPlatformControls::CrossPlatformPushButton* ReadCurrentValuesBtn;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* levelRestart;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetLevelWatchBtn;
    controls::NumberField* levelGreaterThan;
    controls::NumberField* levelLessThan;
    controls::NumberField* levelLow;
    controls::CrossPlatformControls::CrossPlatformCheckBox* levelInterimLevel;
    controls::CrossPlatformControls::CrossPlatformCheckBox* levelInitialLevel;
    controls::NumberField* levelHigh;
    controls::CrossPlatformControls::CrossPlatformCheckBox* levelFinalLevel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* levelDoutPin;
    controls::NumberField* levelCycles;
    controls::CrossPlatformControls::CrossPlatformPushButton* ClearLevelWatchBtn;
    controls::AlternatingListBox* levelCurrentSettings;
    QLabel* ainPin;
    app::help::InfoButton* info_ain_watch;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* levelUnits;
    controls::NumberField* levelMinFalseSec;
    controls::NumberField* levelMinTrueSec;

    ztower::ReadZTowerDataProtocol* SocketReadCurrentValues;
    ztower::WriteZTowerDataProtocol* SocketWriteValues;
    QTimer* TimerReadCurrentValues;
    QTimer* TimerSetWatch;
    QTimer* TimerClearWatch;
    QTimer* TimerReadCurrentLevelWatch;

protected:
    void Opened() override;

private:
    void TimerReadCurrentValues_Action();
    void TimerSetWatch_Action();
    void TimerClearWatch_Action();
    void TimerReadCurrentLevelWatch_Action();
    void pinsList_Change();
    void levelUnits_Change();
    // The bound fields take a decimal point in "Vdd" and "3.3V", whole counts in "Raw".
    void BoundsFollowUnits();
    void FinishCycle();
    // Shows the raw bounds in the chosen units without taking the texts back as new bounds.
    void ShowBounds();
    QList<QWidget*> EditingControls() const;

    bool mShowingBounds = false;
};

}  // namespace lumo::ui::meterinfo
