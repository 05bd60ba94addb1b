#pragma once

#include "app/help/InfoButton.h"
#include "core/notify/NotificationReceiver.h"
#include "protocol/HexFrameInterpreter.h"
#include "ui/controls/WindowMenuWindow.h"

#include <QLabel>

#include <functional>
#include <memory>
#include <vector>

class QToolButton;

namespace lumo::meters {
class Meter;
class MeterManager;
} // namespace lumo::meters

namespace lumo::ui::controls {
class AlternatingListBox;
}
namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformPushButton;
class CrossPlatformTextArea;
} // namespace lumo::ui::controls::CrossPlatformControls

namespace lumo::ui::tools {

// "Hex Inspector": for the meter chosen in its list, logs every frame the program writes to the
// meter and every reply it receives ("Notification_Meter_RawCommand"), as hexadecimal text and,
// for local v.3, v.4 and v.5 meters and the zTower device, with a one-line explanation. The log
// can be cleared, copied, exported to a text file and sent with a problem report. One window at
// most (Show); closing it releases it, and the next Show starts afresh. Main thread only.
//
// The list holds the meters it was opened with. It follows what the meter manager does to them
// meanwhile: a row shows its meter as the manager holds it now (its number and name after a
// renumbering by any road, the object a save put in its place), and a meter removed leaves it; the
// log of the selected meter goes on under its new number.
class WindowHexInspector final : public controls::WindowMenuWindow, public core::NotificationReceiver {
    Q_OBJECT
public:
    // What the window needs of the program: the meters to list (those held when the window is
    // made; asked again as the manager's signals come), the manager whose renumberings, removals
    // and saves the list follows (none: it follows nothing), and the diagnostic upload window (none
    // when the program has no such window: the report button is then disabled).
    struct Services {
        std::function<std::vector<std::shared_ptr<meters::Meter>>()> meters;
        std::weak_ptr<meters::MeterManager> manager;
        std::function<bool()> canReportProblem;
        std::function<void(const QString& text)> reportProblem;
    };
    static void InstallServices(Services services);

    // Makes the shared window on first use, selects the meter's row when the list holds that very
    // meter, and brings the window to the front. A null meter leaves the selection.
    static WindowHexInspector* Show(const std::shared_ptr<meters::Meter>& meter);
    static WindowHexInspector* Existing();

    ~WindowHexInspector() override;

    // The window's size for a screen whose usable area is `available`: its design size where that
    // holds it with its frame; else as tall as the area less the frame (no less than its least
    // size), the frames' log shorter and the buttons below it in the window.
    void FitTo(const QRect& available);

    bool IsMeterSelected() const;
    std::shared_ptr<meters::Meter> ReturnSelectedMeter() const;
    void DisplayMeterInformation(const std::shared_ptr<meters::Meter>& meter);
    void Notify(const core::Notification& notification) override;
    QString Interpret(bool sending, const QString& frame, const meters::Meter& meter);

    // The buttons' actions.
    void ClearLog();
    void CopyLog();
    void ToggleRecording();
    void ButtonExport_Action();
    void RunExport();
    void ButtonReportAProblem_Action();

    bool IsRecording() const { return mShowIncomingData; }
    QString Log() const;
    const protocol::HexFrameInterpreter& Interpreter() const { return mInterpreter; }

    controls::AlternatingListBox* ListboxMeters = nullptr;
    QLabel* LabelMeterNumber = nullptr;
    QLabel* LabelMeterNumberValue = nullptr;
    QLabel* LabelMeterModel = nullptr;
    QLabel* LabelMeterModelValue = nullptr;
    QLabel* LabelPort = nullptr;
    QLabel* LabelPortValue = nullptr;
    QLabel* LabelAddressOrBaud = nullptr;
    QLabel* LabelAddressOrBaudValue = nullptr;
    QLabel* LabelAddressOrBaud1 = nullptr;
    QLabel* LabelReadInterval = nullptr;
    app::help::InfoButton* info_hex_inspector = nullptr;
    controls::CrossPlatformControls::CrossPlatformTextArea* TextAreaHexData = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* PushButtonClear = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* PushButtonCopy = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* PushButtonToggleRecording = nullptr;
    controls::CrossPlatformControls::CrossPlatformCheckBox* InterpretData = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonReportAProblem = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonExport = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WindowHexInspector();
    void BuildForm();
    void FillMeterList();
    // Lists `meters` by name in place of the rows before, `selected` (may be null) chosen, without
    // the selection's change running.
    void ListMeters(std::vector<std::shared_ptr<meters::Meter>> meters,
                    const std::shared_ptr<meters::Meter>& selected);
    // The rows take their meters as the manager holds them now; a meter no longer held leaves the
    // list. The selected meter stays selected, its log kept.
    void FollowMeters();
    void ListboxMeters_Change();
    // The interpret check box as the meter's kind offers it: enabled and checked, or neither.
    void OfferInterpretation(const meters::Meter* meter);
    void ClearMeterInformation();
    void AppendToLog(const QString& text);
    void PlaceAnchoredControls();

    // A row's meter: by its row Id once stored (a save or a renumbering may put another object in
    // its place), else by the object itself.
    struct RowMeter {
        qint64 id = 0;
        std::weak_ptr<meters::Meter> meter;
    };
    // The row's meter among those held now; null when it is no longer held.
    static std::shared_ptr<meters::Meter> HeldNow(const RowMeter& row,
                                                  const std::vector<std::shared_ptr<meters::Meter>>& held);
    std::vector<RowMeter> mRowMeters; // the row tag is the index
    bool mListing = false;            // the rows are being made again: no selection change runs
    protocol::HexFrameInterpreter mInterpreter;
    bool mShowIncomingData = true;
};

} // namespace lumo::ui::tools
