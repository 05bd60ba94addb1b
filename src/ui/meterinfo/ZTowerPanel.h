#pragma once

#include "core/notify/NotificationReceiver.h"
#include "ui/meterinfo/MeterCommandPanel.h"

#include <QStringList>

class QLabel;
class QTimer;
class QToolButton;

namespace lumo::meters {
class MeterProtocol;
}
namespace lumo::ui::controls {
class AlternatingListBox;
class NumberField;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformPopupMenu;
class CrossPlatformPushButton;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls
namespace lumo::ztower {
class NameAndScaleSubstitution;
class PinCommand;
class ReadZTowerDataProtocol;
class WriteZTowerDataProtocol;
}  // namespace lumo::ztower

namespace lumo::ui::meterinfo {

// What the zTower panels of the meter settings window share: the command cycle. A starting
// operation puts the window into its processing state and switches on a 1 ms timer; each tick
// waits for the meter to be idle, then binds one protocol object and sends one command. The
// protocol's one ending is stopped, unbound and handed to the panel's HandleSocketEvent as a
// result (a Success, or ZTowerPanelRules::FailureRecord). No panel asks for a password:
// the zTower protocols send the stored one. Main thread.
class ZTowerPanel : public MeterCommandPanel {
    Q_OBJECT
public:
    explicit ZTowerPanel(QWidget* parent = nullptr);

    // The window calls it each time the user chooses the panel's toolbar item.
    virtual void Startup() {}

    // Handles one result (the panels' own dispatch); public so that the window's
    // objects can drive it as the protocols do.
    virtual void HandleSocketEvent(const SocketEvent& event) = 0;

protected:
    // Wires a protocol object's ending (Success or ReadSuccess, and Error) to the result of
    // `source`: the protocol is stopped and unbound first.
    void WireProtocol(meters::MeterProtocol* protocol, const QString& source);
    // The common first steps of a result, BeginResult's and then its outcome's: false when the
    // caller has nothing more to do (no window, no meter, or a failure, whose message has been
    // shown). Closes the meter's connection.
    bool TakeResult(const SocketEvent& event);
    // A label in the zTower panels' look: a blue value.
    QLabel* ValueLabel(const QString& name, const QString& text, const QRect& place);
    // Controls of the panels' forms, placed on `on` (null: this panel): a push button that is never
    // the default, a popup holding `rows` with `selected` chosen, a field of whole numbers only, a
    // check box, and a two-column "Parameter / Current Value" list of small rows whose first
    // column is `firstColumnWidth` wide.
    controls::CrossPlatformControls::CrossPlatformPushButton* FormButton(const QString& name, const QString& caption,
                                                                         const QRect& place, QWidget* on = nullptr);
    controls::CrossPlatformControls::CrossPlatformPopupMenu* FormPopup(const QString& name, const QString& accessible,
                                                                       const QStringList& rows, int selected,
                                                                       const QRect& place, QWidget* on = nullptr);
    controls::NumberField* FormWholeNumberField(const QString& name, const QString& accessible, const QString& text,
                                                const QRect& place, QWidget* on = nullptr);
    controls::CrossPlatformControls::CrossPlatformCheckBox* FormCheckBox(const QString& name, const QString& caption,
                                                                         const QString& accessible, const QRect& place,
                                                                         QWidget* on = nullptr);
    controls::AlternatingListBox* FormSettingsList(const QString& name, const QString& accessible, const QRect& place,
                                                   int firstColumnWidth, QWidget* on = nullptr);
    // A number field's text in black when its value is valid, else in red.
    static void MarkValid(controls::NumberField* field, bool valid);
    // A bold caption centred over a list.
    QLabel* FormHeading(const QString& name, const QString& text, const QRect& place);

    // The waveform a watch sets going on its digital output: the output's row, High and Low
    // seconds, Cycles and the initial, interim and final levels.
    struct WatchAction {
        controls::CrossPlatformControls::CrossPlatformPopupMenu* DoutPin;
        controls::NumberField *High, *Low, *Cycles;
        controls::CrossPlatformControls::CrossPlatformCheckBox *Initial, *Interim, *Final;
    };
    // Shows a watch reply's output and waveform in the editor's controls.
    static void ShowWatchAction(const WatchAction& action, const ztower::PinCommand& reply);
    // Shows a watch reply's restart mode; a mode the popup has no row for keeps the row shown
    // ("Unknown" in the list).
    static void ShowRestart(controls::CrossPlatformControls::CrossPlatformPopupMenu* menu,
                            const ztower::PinCommand& reply);
};

// A zTower panel that names pins: it takes the meter's pin names when the window displays the
// meter, and the translation panel's names from "zTowerTranslationChange" while it is open.
// Names already on screen follow at the panel's next read or selection. Main thread.
class ZTowerNamedPanel : public ZTowerPanel, public core::NotificationReceiver {
    Q_OBJECT
public:
    using ZTowerPanel::ZTowerPanel;

    void Notify(const core::Notification& notification) override;
    // The name of a digital output 0-3: the user's, else its key; empty for any other output.
    QString NameForDoutPin(qint64 output) const;
    // Fills a watch's Dout pin popup: "None", then the four outputs as "1 (name)".
    void FillDoutPinMenu(controls::CrossPlatformControls::CrossPlatformPopupMenu* menu) const;

    std::shared_ptr<const ztower::NameAndScaleSubstitution> subs;

protected:
    // The name of pin `index` (0 to count - 1) under the keys "<keyPrefix>1" ...; without a set
    // of names the key itself.
    QString PinName(const QString& keyPrefix, qint64 index, qint64 count) const;
    void Event_Opening() override;
    void Event_Closing() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    // Runs at the end of the panel's opening.
    virtual void Opened() {}
};

}  // namespace lumo::ui::meterinfo
