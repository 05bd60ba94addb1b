#pragma once

#include "core/notify/NotificationReceiver.h"
#include "ui/controls/ControlsForward.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace lumo::events {
class DataTriggerCriteria;
}
namespace lumo::meters {
class Meter;
}
namespace lumo::ui::eventmanager {

// One rule row of a rules trigger: a reading-key menu, an operator menu, a value (a number field,
// or for a key with named values a menu of "is <value>" rows) and a Remove button. The row edits
// its own copy of the rule and never stores anything; its owner takes the edited rule with
// GetCriteria. The key menu is filled for the trigger's meter a moment after the row is made, and
// again whenever the page posts "TriggerMeterChange". Main thread.
class DataTriggerCriteriaEditor final : public QWidget, public core::NotificationReceiver {
    Q_OBJECT
public:
    static constexpr int kDesignedWidth = 652;
    static constexpr int kHeight = 34;

    // A new row for a copy of `criterion`, not yet embedded. `meter` may be null (a trigger whose
    // meter is gone): the key menu then stays empty until a meter is chosen, and the rule is kept.
    static DataTriggerCriteriaEditor* Create(const std::shared_ptr<meters::Meter>& meter,
                                             const events::DataTriggerCriteria& criterion);
    ~DataTriggerCriteriaEditor() override;

    // A new copy of the edited rule (row Id included).
    std::shared_ptr<events::DataTriggerCriteria> GetCriteria() const;
    void Notify(const core::Notification& notification) override;

    void SetupKeysForMeter(qint64 meterNumber);
    void SetupKeysForMeterDelayed(qint64 meterNumber);
    void BuildOperatorMenu(const QList<qint64>& ops, qint64 selected);
    void DisplayAsEnum();
    void DisplayAsFreeform();
    // The row's key filter for the value field: true lets the key through.
    bool ValueKeyAccepted(const QString& text, int cursor, const QString& typed, int key) const;
    // The same filter for text typed or pasted into the value field as it stands: the text
    // replaces the selection, else goes in at the cursor.
    bool ValueFieldTakes(const QString& inserted, int key) const;
    // A paste (Ctrl+V, Shift+Insert, the field's menu) is refused unless the field then reads as a
    // number; an empty clipboard passes.
    bool ValuePasteRefused() const;
    // The value as the field shows it: two decimals when it has a fraction, else a whole number.
    static QString ValueText(double value);
    static QString OperatorLabel(qint64 op);

    controls::PopupMenuBase* KeyMenu;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* OperatorMenu;
    controls::CrossPlatformControls::CrossPlatformTextField* ValueField;
    controls::CrossPlatformControls::CrossPlatformPushButton* RemoveButton;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* ValueMenu;
    QTimer SetupTimer;

signals:
    void Modified();
    void RemovePressed();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DataTriggerCriteriaEditor();
    void Open();
    void KeyMenu_Change();
    void OperatorMenu_Change();
    void ValueField_TextChange();
    void ValueMenu_Change();

    std::shared_ptr<events::DataTriggerCriteria> mCriteria;
    bool mLoading = false;
    bool mOpened = false;
    qint64 mDelayed = 0;
};

}  // namespace lumo::ui::eventmanager
