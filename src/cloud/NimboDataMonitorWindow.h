#pragma once

#include "core/notify/NotificationReceiver.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <memory>

class QPushButton;

namespace lumo::meters {
class Meter;
}
namespace lumo::ui::controls {
class Listbox;
}

namespace lumo::cloud {

class MonitorListbox;

// The cloud meter a monitor line names: its number and name, or none.
struct MonitorMeter {
    bool Known = false;
    qint64 Number = 0;
    QString Name;
};

// "Nimbo Data Monitor": lists the traffic with the Nimbo gateway while it is open, one row per
// request, reply or error, rows of one transaction together, shaded by the transaction number's
// parity. The list can be copied (Edit > Copy), cleared and exported ("NimboData.txt"). Keys in
// the event texts are masked. One window at most (Reveal); closing it discards its rows.
// Main thread only.
class NimboDataMonitorWindow final : public QMainWindow, public core::NotificationReceiver {
    Q_OBJECT
public:
    static constexpr const char* NotificationName = "NimboDataMonitorWindow.MonitorData";

    // Reports one event: a transaction of 0 is given the next number (written back). Posts the
    // notification [now, elapsed microseconds, text, MonitorMeter, transaction] whether or not
    // a window is open.
    static void MonitorData(qint64& transaction, const std::shared_ptr<meters::Meter>& meter, const QString& text,
                            double elapsedMicroseconds);
    // Creates the window on first use, shows it and brings it to the front.
    static NimboDataMonitorWindow* Reveal();
    static NimboDataMonitorWindow* Instance();
    // The last transaction number handed out.
    static qint64 LastTransactionNumber();

    ~NimboDataMonitorWindow() override;

    void Notify(const core::Notification& notification) override;

    // The list as copied: headings, then one line per row, cells joined by tabs, line breaks
    // inside cells removed, lines joined by the platform's line ending.
    QString CopyText() const;
    void CopyTheData();
    // The export file's text: an optional version line (beta versions), headings and rows,
    // cells as they are, each line ended.
    QString ExportText() const;
    void ExportList();
    void ClearData();

    ui::controls::Listbox& List();
    QPushButton* ExportButton() const { return mExportDataBtn; }
    QPushButton* ClearButton() const { return mClearDataBtn; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    NimboDataMonitorWindow();
    void SetButtonsEnabled(bool enabled);

    MonitorListbox* mList = nullptr;
    QPushButton* mExportDataBtn = nullptr;
    QPushButton* mClearDataBtn = nullptr;
};

}  // namespace lumo::cloud

Q_DECLARE_METATYPE(lumo::cloud::MonitorMeter)
