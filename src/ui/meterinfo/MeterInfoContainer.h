#pragma once

#include <QVariantList>
#include <QWidget>

#include <memory>

namespace lumo::meters {
class Meter;
}

namespace lumo::ui::meterinfo {

class WindowMeterInfo;
using MeterPtr = std::shared_ptr<meters::Meter>;

// The base of every panel of the meter settings window. The window drives a panel only through
// these operations: OpenPanel and ClosePanel (the framework's opening and closing),
// PreVisibleChangeSetup before it hides or shows the panel, DisplayMeterInformation to fill it,
// CanSave and SaveMeterInformation when the user saves. A panel reaches its window only through
// Owner and the edited meter only through MyMeter. Main thread.
class MeterInfoContainer : public QWidget {
    Q_OBJECT
public:
    explicit MeterInfoContainer(QWidget* parent = nullptr);
    ~MeterInfoContainer() override;

    // Runs the panel's opening hook (UpdatingDisplay reads true inside it), then clears the flag.
    void OpenPanel();
    void ClosePanel();
    // The negation of the panel's CancelSave hook (a panel without one never refuses).
    bool CanSave();
    // With a meter: the display hook with UpdatingDisplay set around it; a failure of the hook
    // is dropped so that the window goes on filling its other panels. Null does nothing.
    void DisplayMeterInformation(const MeterPtr& meter);
    // With a meter: the save hook; its failures reach the caller. Null does nothing.
    void SaveMeterInformation(const MeterPtr& meter);
    // Called by the window just before it hides (false) or shows (true) the panel.
    virtual void PreVisibleChangeSetup(bool showing, const QVariantList& values);
    // True when the window edits an existing meter.
    bool IsEditing() const;
    bool UpdatingDisplay() const { return mUpdatingDisplay; }

signals:
    // Raised by the opening hook; the window parks the panel.
    void Opening();

protected:
    // The hooks; a hook a panel does not implement does nothing (CancelSave: false).
    virtual void Event_Opening() { emit Opening(); }
    virtual void Event_Closing() {}
    virtual void Event_DisplayMeterInformation(const MeterPtr&) {}
    virtual void Event_SaveMeterInformation(const MeterPtr&) {}
    virtual bool Event_CancelSave() { return false; }

    WindowMeterInfo* Owner() const;
    MeterPtr MyMeter() const;
    // A window-modal message with an action and a visible cancel button; true for the action.
    bool ShowConfirmationDialog(const QString& message, const QString& explanation,
                                const QString& actionCaption, const QString& cancelCaption);
    // "Cancel" (true) and, when offered, "Continue Without Changes" (false).
    bool ShowValidationDialog(const QString& message, const QString& explanation, bool offerContinue);

private:
    bool mUpdatingDisplay = true;
};

}  // namespace lumo::ui::meterinfo
