#pragma once

#include "app/help/InfoButton.h"
#include "ui/controls/ControlsForward.h"
#include "ui/eventmanager/EventListBox.h"
#include "ui/eventmanager/SchedulePattern.h"

#include <QDialog>

#include <array>

class QLabel;
class QToolButton;

namespace lumo::events {
class DataTrigger;
class MeterReport;
} // namespace lumo::events

namespace lumo::ui::eventmanager {

// The "Set Schedule" sheet: minutes, hours, days of the month and days of the week as four check
// lists, read from and written to a five-field schedule pattern. A field the lists cannot show
// (a range, a step, a name) and the month field are written back as they were unless the user
// changes that list. Each Present uses a fresh editor. Main thread.
class ReportScheduleEditor final : public QDialog {
    Q_OBJECT
public:
    // Writes the new pattern into the trigger's or report's Schedule after OK; Cancel writes
    // nothing. Returns once the sheet is closed.
    static void Present(QWidget* parent, events::DataTrigger& trigger);
    static void Present(QWidget* parent, events::MeterReport& report);
    static void Present(QWidget* parent, QString& schedule);

    QString BuildPattern() const;
    void UpdateUI(const QString& pattern);
    bool IsValid() const;
    // Carries out the toggle button's caption on its list.
    void ToggleButtonAndListbox(controls::CrossPlatformControls::CrossPlatformPushButton* button,
                                EventListBox* list);

    QLabel* Label1;
    EventListBox* DayOfMonthList;
    EventListBox* DayOfWeekList;
    EventListBox* HoursList;
    EventListBox* MinutesList;
    // Index 0 day of month, 1 day of week, 2 hours, 3 minutes.
    std::array<controls::CrossPlatformControls::CrossPlatformPushButton*, 4> btnToggle;
    controls::OKCancelControl* OKCancelControl1;
    app::help::InfoButton* info_report_schedule_info;

    bool Cancelled() const { return mCancelled; }

private:
    explicit ReportScheduleEditor(QWidget* parent);
    EventListBox* MakeList(const QString& heading, const QStringList& rows, const QRect& place);
    void btnToggle_Action(int index);
    void List_CellAction(int index, int column);
    void UpdateOKButton();
    // The list and pattern field of a toggle index.
    EventListBox* ListOf(int index) const;
    static SchedulePattern::Field FieldOf(int index);

    bool mCancelled = false;
    // Per toggle index: the stored field kept while the user leaves that list alone.
    std::array<SchedulePattern::ListField, 4> mFields;
    QString mMonth = QStringLiteral("*");
};

} // namespace lumo::ui::eventmanager
