#pragma once

#include "ui/controls/ActivityMessages.h"
#include "ui/controls/Listbox.h"

#include "core/notify/NotificationReceiver.h"

namespace lumo::ui::controls {

// The activity log of the main window: one line per meter, e-mail, report, trigger and leak
// event, newest at the top, the meter's number in column 0 and the message in column 1 (errors
// red, notices blue, each with its text as tooltip; a message wider than its column wraps onto
// more lines of its row). It keeps only as many lines as its height shows, a wrapped message
// counting for the lines it takes, and its contextual menu copies the selected line. Lines live
// only in the list.
// Registered with the notification centre from its opening until Close. Main thread.
class ActivityListbox final : public Listbox, public core::NotificationReceiver {
    Q_OBJECT
public:
    explicit ActivityListbox(std::weak_ptr<readings::MeterLookup> meters = {}, QWidget* parent = nullptr);
    ~ActivityListbox() override;

    // The main window's design: 2 columns "35%, 65%", headings " " and "Activity".
    void ApplyMainWindowDesign();
    void Notify(const core::Notification& notification) override;
    // Removes every registration; nothing is added afterwards.
    void Close();
    // The most lines the list keeps at its present height.
    qint64 Capacity() const;

    static const QStringList& SubscribedNames();

signals:
    void Open();
    void Closed();

protected:
    void OpenEvent() override;
    bool CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int x, int y) override;
    bool ConstructContextualMenu(QMenu& menu, int x, int y) override;
    bool ContextualMenuAction(const QString& name) override;
    int RowHeightOf(int row) const override;

private:
    // Where a row `height` high draws its message, in cell coordinates.
    QRect MessageBox(int row, int height) const;
    bool MessageFits(int row) const;

    ActivityMessages mMessages;
    bool mRegistered = false;
};

}  // namespace lumo::ui::controls
