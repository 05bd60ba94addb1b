#pragma once

#include <QWidget>

#include <memory>

class QTimer;

namespace lumo::meters {
class MeterManager;
}

namespace lumo::ui::controls {

class ActivityListbox;
class MeterListbox;
class ReadingListbox;
class Splitter;

// The meter list, the readings list and the activity log side by side, wired to the running
// meter manager and database: what the main window shows until its own frame hosts these lists.
// The meter list is refreshed every 250 ms; a change of selection settles for 100 ms, then the
// readings list is refilled with the selected meter's newest 1001 readings (queried on a storage
// worker). Main thread.
class MeterListsPanel final : public QWidget {
    Q_OBJECT
public:
    explicit MeterListsPanel(std::weak_ptr<meters::MeterManager> manager, QWidget* parent = nullptr);
    ~MeterListsPanel() override;

    MeterListbox* ListboxMeter;
    ReadingListbox* ListboxReadings;
    ActivityListbox* ListboxActivity;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LoadReadings();
    void Arrange();

    std::weak_ptr<meters::MeterManager> mManager;
    Splitter* mSplitterReadings;
    Splitter* mSplitterActivity;
    QTimer* mRefresh;
    QTimer* mSelectionSettle;
    int mLeftWidth = 250;
    int mActivityTop = 365;
    qint64 mRequest = 0;
};

}  // namespace lumo::ui::controls
