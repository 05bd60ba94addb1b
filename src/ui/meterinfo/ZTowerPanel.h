#pragma once

#include "core/notify/NotificationReceiver.h"
#include "ui/meterinfo/MeterCommandPanel.h"

#include <QStringList>
#include <QVariantList>

class QLabel;
class QTimer;
class QToolButton;

namespace lumo::meters {
class MeterProtocol;
}
namespace lumo::ui::controls {
class NumberField;
namespace CrossPlatformControls {
class CrossPlatformPopupMenu;
class CrossPlatformPushButton;
}
}
namespace lumo::ztower {
class NameAndScaleSubstitution;
}

namespace lumo::ui::meterinfo {

// What the zTower panels of the meter settings window share: the command cycle. A starting
// operation puts the window into its processing state and switches on a 1 ms timer; each tick
// waits for the meter to be idle, then binds one protocol object and sends one command. The
// protocol's one ending is stopped, unbound and handed to the panel's HandleSocketEvent as a
// result record (ZTowerPanelRules::SuccessRecord / FailureRecord). No panel asks for a password:
// the zTower protocols send the stored one. Main thread.
class ZTowerPanel : public MeterCommandPanel {
    Q_OBJECT
public:
    explicit ZTowerPanel(QWidget* parent = nullptr);

    // The window calls it each time the user chooses the panel's toolbar item.
    virtual void Startup() {}

    // Handles one result record (the panels' own dispatch); public so that the window's
    // objects can drive it as the protocols do.
    virtual void HandleSocketEvent(const QVariantList& args) = 0;

protected:
    // Wires a protocol object's ending (Success or ReadSuccess, and Error) to the result record
    // of `source`: the protocol is stopped and unbound first.
    void WireProtocol(meters::MeterProtocol* protocol, const QString& source);
    // The common first steps of a result: false when the caller has nothing more to do (no
    // window, no meter, a short record or a failure, whose message has been shown). Closes the
    // meter's connection.
    bool TakeResult(const QVariantList& args);
    // A label in the zTower panels' look: a blue value.
    QLabel* ValueLabel(const QString& name, const QString& text, const QRect& place);
    // Controls of the panels' forms, placed on this panel: a push button that is never the
    // default, a popup holding `rows` with `selected` chosen, and a field of whole numbers only.
    controls::CrossPlatformControls::CrossPlatformPushButton* FormButton(const QString& name, const QString& caption,
                                                                         const QRect& place);
    controls::CrossPlatformControls::CrossPlatformPopupMenu* FormPopup(const QString& name, const QString& accessible,
                                                                       const QStringList& rows, int selected,
                                                                       const QRect& place);
    controls::NumberField* FormWholeNumberField(const QString& name, const QString& accessible, const QString& text,
                                                const QRect& place);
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
