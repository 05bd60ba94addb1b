#pragma once

#include "app/help/InfoButton.h"
#include "ui/controls/ControlsForward.h"
#include "ui/controls/Handler.h"
#include "ui/controls/OpensOnce.h"

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

namespace lumo::meters {
class Meter;
}

namespace lumo::ui::eventmanager {

// The "Insert Value" box beside a message body: a value, and for energy and pulse values a period
// (today, the last N days, a period between two month/day bounds), written into the body at the
// caret as a placeholder between percent signs ("%tkWh:lastdays:30%"), filled when the message
// is sent. It keeps no data: the host answers which control holds the body, which meter the
// message is about and whether it is a report's, and hears when the box changes its height
// (108, 140 or 204 pixels). Main thread.
class ActionInsertWidget final : public controls::OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit ActionInsertWidget(QWidget* parent = nullptr);

    // ---- the host's answers
    // The body: a QLineEdit or a QPlainTextEdit.
    controls::Handler<QWidget*()> BodyText;
    controls::Handler<std::shared_ptr<meters::Meter>()> GetMeter;
    controls::Handler<bool()> IsReport;

    // ---- rules
    // True for the 22 energy and pulse keys that can be taken over a period.
    static bool IsPeriodKey(const QString& key);
    // The placeholder's inner text for a key and period (0 current, 1-8 today ... last year,
    // 9 the last `days` days, 10 between the two bound codes, month code x 100 + day code).
    static QString Shorthand(const QString& key, int period, qint64 days, int fromCode, int toCode);
    // Writes `insertion` over the selection [start, start + length) of `text`, between percent
    // signs unless the neighbouring character already is one; `caret` receives the position
    // after the insertion.
    static QString InsertInto(const QString& text, int start, int length, QString insertion, int& caret);

    void AdjustUI();
    void InsertShorthand(const QString& key, int period);

    controls::LumoGroupBox* InsertGroup;
    controls::CrossPlatformControls::CrossPlatformLabel* ValueLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* ValueMenu;
    app::help::InfoButton* info_insert_value;
    controls::CrossPlatformControls::CrossPlatformLabel* PeriodLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* PeriodMenu;
    controls::NumberField* lastdays;
    QLabel* lastdayslabel;
    controls::CrossPlatformControls::CrossPlatformLabel* PeriodFromLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* PeriodFromMonth;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* PeriodFromDay;
    controls::CrossPlatformControls::CrossPlatformLabel* PeriodToLabel;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* PeriodToMonth;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* PeriodToDay;
    controls::CrossPlatformControls::CrossPlatformPushButton* InsertButton;

signals:
    void HeightChanged();

protected:
    void OnFirstShow() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ValueMenu_Open();
    void InsertButton_Action();
    void ShowPeriodMenu(bool show);
    void ShowLastDays(bool show);
    void ShowPeriodStuff(bool show);
    void PlaceControls();

    bool changing = false;
};

} // namespace lumo::ui::eventmanager
