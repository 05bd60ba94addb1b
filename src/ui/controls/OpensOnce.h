#pragma once

#include <QWidget>

namespace lumo::ui::controls {

// A control or panel that opens once: OnFirstShow runs at its first show, after the widget's own
// show handling, and never again. Main thread.
template <class Widget>
class OpensOnce : public Widget {
public:
    using Widget::Widget;

protected:
    void showEvent(QShowEvent* event) override
    {
        Widget::showEvent(event);
        if (mOpened)
            return;
        mOpened = true;
        OnFirstShow();
    }
    virtual void OnFirstShow() = 0;

private:
    bool mOpened = false;
};

}  // namespace lumo::ui::controls
