#pragma once

#include "ui/meterinfo/MeterCommandPanel.h"
#include "ui/meterinfo/SocketEvent.h"

#include <QColor>

#include <array>
#include <memory>

class QPainter;
class QTimer;

namespace lumo::meters {
class MeterProtocol;
class MonthData;
class SixMonthData;
} // namespace lumo::meters
namespace lumo::ui::controls {
class AlternatingListBox;
}

namespace lumo::ui::meterinfo {

// The "Data" panel of the meter settings window: the meter's forward and reverse kilowatt-hours,
// total and under each tariff, for each of the six calendar months before the current one, the
// most recent month leftmost. The months are read once per meter object with the two-part
// six-month read and kept in the meter's LatestSixMonthData (memory only); showing the panel
// again shows the kept months without reading. Saving the meter drops them. Main thread.
class ContainerControlMeterInfoData final : public MeterCommandPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoData(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoData() override;

    // The row titles of the list, top to bottom.
    static const QStringList& RowTitles();
    // The fill of the even rows (0, 2, ...) that are not selected.
    static QColor EvenRowTint();

    // Empties the month cells (columns 1 to 6); titles and headings stay.
    void ClearListbox();
    // Fills the six month columns, one month ago in column 1.
    void DisplayAllData(const meters::SixMonthData& sixMonths);
    // Fills column index + 1 (index 0 to 5) and its heading with the month, in the meter's
    // kilowatt-hour format. A value the meter could not scale (NaN) is shown empty.
    void DisplayMonthData(qint64 index, const meters::MonthData& month);
    // Ends a read: a Success with the six months, or an Error with its kind.
    // Does nothing when the panel is not in a meter settings window.
    void HandleSocketEvent(const SocketEvent& event);

    controls::AlternatingListBox* ListboxRaw = nullptr;
    QTimer* TimerReadSixMonthData = nullptr;

protected:
    void Event_Closing() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void Event_SaveMeterInformation(const MeterPtr& meter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void ListboxRaw_Open();
    bool ListboxRaw_CellBackgroundPaint(QPainter& painter, int row, int column);
    void TimerReadSixMonthData_Action();
    // Ends a read that is waiting for the meter or running (the window is closing).
    void StopReading();

    bool mReading = false; // from the send until its result arrives
    std::shared_ptr<meters::MeterProtocol> mSocketReadSixMonthData;
};

} // namespace lumo::ui::meterinfo
