#pragma once

#include "ui/meterinfo/MeterCommandPanel.h"
#include "ui/meterinfo/RatesPanelRules.h"
#include "ui/meterinfo/SocketEvent.h"

#include <array>
#include <memory>
#include <vector>

class QStackedWidget;
class QTabBar;
class QTimer;
class QToolButton;

namespace lumo::meters {
class HolidayDate;
class MeterProtocol;
class Schedule;
class Season;
class TimeOfUseData;
}  // namespace lumo::meters
namespace lumo::ui::controls {
class AlternatingListBox;
class PopupMenuBase;
namespace CrossPlatformControls {
class CrossPlatformPushButton;
}
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

class NimboGatewayCommand;
class TouSchedStartTimeContainer;

// The "Rates" panel of the meter settings window: the meter's time-of-use set in four views
// (Schedules, Seasons, Holidays, Overrides; the last two for protocol-version-3 models only),
// each with a Set that writes its part to the meter. The set is read once per meter object and
// kept in the meter's LatestTimeOfUse; the views edit a copy of it, and the kept set takes only
// what the meter accepted. Writes go over the meter's own connection; a cloud meter is read
// through the gateway and offers no Set. A Set stays disabled while its view has nothing read
// to send. Stores nothing on save. Main thread.
class ContainerControlMeterInfoRates final : public MeterCommandPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoRates(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoRates() override;

    // The views' titles (one language so far: `language` is not used).
    static QString CaptionSchedules(const QString& language = {});
    static QString CaptionSeasons(const QString& language = {});
    static QString CaptionHolidays(const QString& language = {});
    static QString CaptionOverrides(const QString& language = {});

    // Shows a copy of the set in all views (holidays and overrides for version-3 models only).
    void DisplayAllData(const std::shared_ptr<meters::TimeOfUseData>& set);
    void DisplaySeason(int index, const meters::Season& season);
    void DisplayHolidayDate(int index, const meters::HolidayDate& holiday);
    // The shown schedule of a row, or of the selected row; null for none.
    std::shared_ptr<meters::Schedule> ReturnSchedule(int row) const;
    std::shared_ptr<meters::Schedule> ReturnSelectedSchedule() const;
    // Fresh objects built from the controls, season 1 and holiday 1 first. A season set to Off
    // has no start date (sent as month and day 0).
    std::shared_ptr<meters::Season> ReturnSeason(int index) const;
    std::vector<std::shared_ptr<meters::Season>> ReturnSeasons() const;
    std::vector<std::shared_ptr<meters::HolidayDate>> ReturnHolidays() const;

    // Shows one result: a Success (with the set read, or the gateway's reply), an Error with its
    // kind or gateway code, or a gateway Timeout.
    void HandleSocketEvent(const SocketEvent& event);

    // Controls by name; members of a control set are indexed from 0.
    QTabBar* ViewSwitcher = nullptr;
    QStackedWidget* PagePanel1 = nullptr;
    controls::AlternatingListBox* ListboxSchedule = nullptr;
    std::array<controls::PopupMenuBase*, 4> PopupMenuTimeOfUseRate{};
    TouSchedStartTimeContainer* TouSchedStartTimeContainer1 = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetSchedule = nullptr;
    std::array<controls::PopupMenuBase*, 4> PopupMenuSeasonsSchedule{};
    std::array<controls::PopupMenuBase*, 4> PopupMenuSeasonsMonth{};
    std::array<controls::PopupMenuBase*, 4> PopupMenuSeasonsDay{};
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetSeasons = nullptr;
    std::array<controls::PopupMenuBase*, 20> PopupMenuHolidayMonth{};
    std::array<controls::PopupMenuBase*, 20> PopupMenuHolidayDay{};
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetHolidays = nullptr;
    controls::PopupMenuBase* PopupMenuWeekendsSchedule = nullptr;
    controls::PopupMenuBase* PopupMenuHolidaysSchedule = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetSchedules = nullptr;
    QTimer* TimerReadRates = nullptr;
    QTimer* TimerChangeSchedule = nullptr;
    QTimer* TimerChangeSeasons = nullptr;
    QTimer* TimerChangeHolidays = nullptr;
    QTimer* TimerChangeSchedules = nullptr;

protected:
    void Event_Closing() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* BuildSchedulesPage();
    QWidget* BuildSeasonsPage();
    QWidget* BuildHolidaysPage();
    QWidget* BuildOverridesPage();
    void ConnectHandlers();

    void ViewSwitcher_Action(int index);
    void PagePanel1_Change();
    void OfferViewsByModel(const meters::Meter& meter);
    bool IsVersion3() const;
    bool IsCloud() const;
    void UpdateSetButtons();

    void ListboxSchedule_Change();
    void PopupMenuTimeOfUseRate_Change(int index);
    void TouSchedStartTimeContainer1_TimeValueChanged(int index, qint64 hour, qint64 minute);
    void PopupMenuSeasonsSchedule_Change(int index);
    void PopupMenuSeasonsMonth_Change(int index);
    void PopupMenuHolidayMonth_Change(int index);

    void ButtonSetSchedule_Action();
    void ButtonSetSeasons_Action();
    void ButtonSetHolidays_Action();
    void ButtonSetSchedules_Action();
    void TimerReadRates_Action();
    void TimerChangeSchedule_Action();
    void TimerChangeSeasons_Action();
    void TimerChangeHolidays_Action();
    void TimerChangeSchedules_Action();
    NimboGatewayCommand* CloudClient();
    // The rows of season `index`'s lists.
    RatesPanelRules::SeasonRows SeasonRows(int index) const;
    void SendWrite(std::shared_ptr<meters::MeterProtocol>& slot, const meters::MeterChange& change,
                   RatesPanelRules::Write write);

    bool mChangingView = false;
    bool mFilling = false;
    bool mReading = false;
    std::shared_ptr<meters::TimeOfUseData> mShown;  // the views' own copy of the meter's set
    // What the write in flight sends, kept for the meter's set once the meter accepts it.
    RatesPanelRules::SentValues mSent;

    std::shared_ptr<meters::MeterProtocol> mSocketReadRates;
    std::shared_ptr<meters::MeterProtocol> mSocketChangeSchedule;
    std::shared_ptr<meters::MeterProtocol> mSocketChangeSeasons;
    std::shared_ptr<meters::MeterProtocol> mSocketChangeHolidays;
    std::shared_ptr<meters::MeterProtocol> mSocketChangeSchedules;
    std::unique_ptr<NimboGatewayCommand> mV3ReadRates;
};

}  // namespace lumo::ui::meterinfo
