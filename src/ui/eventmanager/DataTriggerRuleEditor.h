#pragma once

#include "ui/controls/Handler.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <memory>
#include <vector>

class QScrollBar;

namespace lumo::events {
class DataTriggerCriteria;
}
namespace lumo::meters {
class Meter;
}

namespace lumo::ui::eventmanager {

class DataTriggerCriteriaEditor;

// The rules of one trigger as a scrolling stack of rule rows (DataTriggerCriteriaEditor), one row
// per rule, in rule order, touching each other. The scroll bar at the right shows only while the
// rows are taller than the editor; its value is the scroll offset in pixels. The host hands the
// rules in (Setup), takes the edited ones out (GetCriteria), answers GetMeter (whose reading keys
// a new row offers) and hears of every change through Modified. Main thread.
class DataTriggerRuleEditor final : public QWidget {
    Q_OBJECT
public:
    explicit DataTriggerRuleEditor(QWidget* parent = nullptr);
    ~DataTriggerRuleEditor() override;

    controls::Handler<std::shared_ptr<meters::Meter>()> GetMeter;

    void Setup(const std::vector<std::shared_ptr<events::DataTriggerCriteria>>& criteria);
    // Appends a row for a new, empty rule and updates the scroll bar.
    void AddRow();
    // Appends a row for a copy of the rule and raises Modified; the caller updates the scroll bar.
    void AddRow(const events::DataTriggerCriteria& criterion);
    std::vector<std::shared_ptr<events::DataTriggerCriteria>> GetCriteria() const;
    int ContentHeight() const;
    int Count() const { return int(Rows.size()); }

    void RowModified(DataTriggerCriteriaEditor* row);
    void RowRemovePressed(DataTriggerCriteriaEditor* row);

    QList<DataTriggerCriteriaEditor*> Rows;
    QScrollBar* ScrollBar1;

signals:
    void Modified();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollbar();
    // Scrolls the rows just far enough that `control`, inside one of them, shows whole.
    void ScrollToShow(const QWidget& control);
    void LayRows();
    void Detach(DataTriggerCriteriaEditor* row);

    QImage mBackdrop;
};

}  // namespace lumo::ui::eventmanager
