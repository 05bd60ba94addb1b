#pragma once

#include "ui/controls/OpensOnce.h"
#include "ui/controls/pickers/TimePickerModel.h"

#include <QWidget>

namespace lumo::ui::controls {

// The base of the time fields: holds the time being edited (TimePickerModel: hour, minute and
// marker texts, the mode, the selection) and answers its hooks; SelectedTime tells the owner of
// the texts shown (hour, minute, marker). Invalidate is empty here. Main thread.
class TimeContainerBase : public OpensOnce<QWidget>, public TimePickerHooks {
    Q_OBJECT
public:
    explicit TimeContainerBase(QWidget* parent = nullptr);

    TimePickerModel& Model() { return mTime; }
    const TimePickerModel& Model() const { return mTime; }

    void RaiseEventSelectedTime() override;

signals:
    void SelectedTime(const QString& hour, const QString& minute, const QString& ampm);

protected:
    void OnFirstShow() override {}

    TimePickerModel mTime{*this};
};

}  // namespace lumo::ui::controls
