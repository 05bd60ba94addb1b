#pragma once

#include "app/help/InfoButton.h"
#include "ui/meterinfo/ZTowerPanel.h"

#include <array>
#include <memory>

class QStackedWidget;

namespace lumo::ui::controls {
class LumoTabPanelController;
}

namespace lumo::ui::meterinfo {

// The zTower's four digital inputs: levels, pulse figures and counts, and the count, level and
// rate watch of each input, read in one 21-command chain (levels, then pulse information,
// counts, count, level and rate watches of inputs 1 to 4); the resettable count zeroed and
// watches set or cleared, each followed by one read-back. The replies of each input are kept,
// so choosing an input shows its figures without a read. Main thread.
class ContainerControlMeterInfoDin final : public ZTowerNamedPanel {
    Q_OBJECT
public:
    using ReplyPtr = std::shared_ptr<const ztower::PinCommand>;
    // The stored replies of one input: pulse information, counts, count, level and rate watch.
    enum Slot { PulseSlot = 0, CountsSlot = 1, CountWatchSlot = 2, LevelWatchSlot = 3, RateWatchSlot = 4 };

    explicit ContainerControlMeterInfoDin(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoDin() override;

    void Startup() override;
    void HandleSocketEvent(const SocketEvent& event) override;

    void GetCurrentValues(bool showProcessing);
    void GetCurrentPulseInfo(bool showProcessing);
    void GetCurrentCounts(bool showProcessing);
    void GetCurrentCountWatch(bool showProcessing);
    void GetCurrentLevelWatch(bool showProcessing);
    void GetCurrentRateWatch(bool showProcessing);
    void ResetCount(bool showProcessing, qint64 input);
    void SetWatch(qint64 input, qint64 kind);
    void ClearWatch(qint64 input, qint64 kind);
    void CheckWatchButtons(qint64 kind);
    void LoadDinValues(quint64 levels);
    void LoadCurrentDinValue();
    // With an input: stores the reply in its slot (and the watch mark), shows it when selected.
    void Load(Slot slot, qint64 input, const ReplyPtr& reply);
    // Shows a reply (null: the tab's empty state).
    void Show(Slot slot, const ReplyPtr& reply);
    QString NameForPin(qint64 input) const;
    ReplyPtr Stored(int input, Slot slot) const;

    qint64 nextPin = 0;
    bool onceOnly = false;
    qint64 watchType = 0;

    controls::AlternatingListBox* pinsList;
    controls::CrossPlatformControls::CrossPlatformPushButton* ReadCurrentValuesBtn;
    QLabel* dinPin;
    controls::LumoTabPanelController* tabs;
    QStackedWidget* PagePanel1;
    // Pulse
    QLabel* resettableCount;
    QLabel* lifetimeCount;
    QLabel* currentWidth;
    QLabel* previousHigh;
    QLabel* previousLow;
    QLabel* lifetimeHigh;
    QLabel* lifetimeLow;
    controls::CrossPlatformControls::CrossPlatformPushButton* ResetCountBtn;
    app::help::InfoButton* info_din_pulse;
    // Count watch
    controls::AlternatingListBox* countCurrentSettings;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* countDoutPin;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* countReloadx;
    controls::NumberField* countReloadTimes;
    QLabel* CountReloadCaption;
    controls::CrossPlatformControls::CrossPlatformCheckBox* countRestart;
    controls::NumberField* countIncrement;
    controls::NumberField* countHigh;
    controls::NumberField* countLow;
    controls::NumberField* countCycles;
    controls::CrossPlatformControls::CrossPlatformCheckBox* countInitialLevel;
    controls::CrossPlatformControls::CrossPlatformCheckBox* countInterimLevel;
    controls::CrossPlatformControls::CrossPlatformCheckBox* countFinalLevel;
    controls::CrossPlatformControls::CrossPlatformPushButton* ClearCountWatchBtn;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetCountWatchBtn;
    app::help::InfoButton* info_din_count;
    // Level watch
    controls::AlternatingListBox* levelCurrentSettings;
    controls::CrossPlatformControls::CrossPlatformCheckBox* levelDinLevel;
    controls::NumberField* levelMinTrueSec;
    controls::NumberField* levelMinFalseSec;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* levelRestart;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* levelDoutPin;
    controls::NumberField* levelHigh;
    controls::NumberField* levelLow;
    controls::NumberField* levelCycles;
    controls::CrossPlatformControls::CrossPlatformCheckBox* levelInitialLevel;
    controls::CrossPlatformControls::CrossPlatformCheckBox* levelInterimLevel;
    controls::CrossPlatformControls::CrossPlatformCheckBox* levelFinalLevel;
    controls::CrossPlatformControls::CrossPlatformPushButton* ClearLevelWatchBtn;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetLevelWatchBtn;
    app::help::InfoButton* info_level_watch; // the Level Watch page's help, keyed "info_din_rate"
    // Rate watch
    controls::AlternatingListBox* rateCurrentSettings;
    controls::NumberField* rateMinMSec;
    controls::NumberField* rateMaxMsec;
    controls::NumberField* rateAllowedHits;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* rateRestart;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* rateDoutPin;
    controls::NumberField* rateHigh;
    controls::NumberField* rateLow;
    controls::NumberField* rateCycles;
    controls::CrossPlatformControls::CrossPlatformCheckBox* rateInitialLevel;
    controls::CrossPlatformControls::CrossPlatformCheckBox* rateInterimLevel;
    controls::CrossPlatformControls::CrossPlatformCheckBox* rateFinalLevel;
    controls::CrossPlatformControls::CrossPlatformPushButton* ClearRateWatchBtn;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetRateWatchBtn;
    app::help::InfoButton* info_rate_watch; // the Rate Watch page's help, keyed "info_din_level"

    ztower::ReadZTowerDataProtocol* SocketReadCurrentValues;
    ztower::WriteZTowerDataProtocol* SocketWriteValues;
    QTimer* TimerReadCurrentValues;
    QTimer* TimerReadCurrentPulseInfo;
    QTimer* TimerReadCurrentCounts;
    QTimer* TimerReadCurrentCountWatch;
    QTimer* TimerResetCount;
    QTimer* TimerSetWatch;
    QTimer* TimerClearWatch;
    QTimer* TimerReadCurrentLevelWatch;
    QTimer* TimerReadCurrentRateWatch;

protected:
    void Opened() override;

private:
    // The top of a watch page: its current settings list (with `firstRow`, when given) and its
    // Dout pin popup; the controls are named after `prefix` ("count", "level", "rate").
    struct WatchPageTop {
        controls::AlternatingListBox* Settings;
        controls::CrossPlatformControls::CrossPlatformPopupMenu* DoutPin;
    };
    WatchPageTop BuildWatchPageTop(QWidget* page, const QString& prefix, const QString& firstRow);
    // The end of a watch page, made into the members given: the restart popup (when asked for),
    // the waveform rows, Clear and Set, and the page's help.
    struct WatchPageEnd {
        controls::CrossPlatformControls::CrossPlatformPopupMenu** Restart;
        controls::NumberField *&High, *&Low, *&Cycles;
        controls::CrossPlatformControls::CrossPlatformCheckBox *&Initial, *&Interim, *&Final;
        controls::CrossPlatformControls::CrossPlatformPushButton *&Clear, *&Set;
        app::help::InfoButton*& Info;
    };
    void BuildWatchPageEnd(QWidget* page, const QString& prefix, const QString& helpKey, const WatchPageEnd& end);
    // A captioned whole-number field with its unit after it: "Min TRUE: [    ] sec".
    controls::NumberField* UnitField(QWidget* page, const QString& caption, const QRect& captionPlace,
                                     const QString& name, const QString& accessible, const QString& text,
                                     const QRect& place, const QString& unit);
    void BuildPulsePage(QWidget* page);
    void BuildCountPage(QWidget* page);
    void BuildLevelPage(QWidget* page);
    void BuildRatePage(QWidget* page);
    void Wire();
    void pinsList_Change();
    void countReloadx_Change();
    void SendRead(QTimer* timer, bool (ztower::ReadZTowerDataProtocol::*send)(qint64));
    void TimerSetWatch_Action();
    void TimerClearWatch_Action();
    void EndRead();
    // The next step of a full read after a reply of `slot` for input `nextPin`.
    void Advance(Slot slot);

    std::array<std::array<ReplyPtr, 5>, 4> mReplies{};
};

}  // namespace lumo::ui::meterinfo
