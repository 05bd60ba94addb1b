#pragma once

#include <QDialog>
#include <QList>

#include <memory>
#include <vector>

class QPushButton;

namespace lumo::meters {
class Meter;
class NimboMeter;
}

namespace lumo::cloud {

class BulkMeterList;
}
namespace lumo::ui::controls {
class AlternatingListBox;
}

namespace lumo::cloud {

// "Add Multiple Nimbo Meters": offers the cloud meters a key's lookup found whose numbers are not
// configured yet, one ticked row per meter to add, sorted by name. OK (only while a row is ticked)
// returns the ticked meters, the very objects given, in the order shown; Cancel or Escape returns
// none. The meters are never changed here. Main thread only.
class WindowBulkMeters final : public QDialog {
    Q_OBJECT
public:
    // Shows the window as a sheet of `parent` and returns the meters chosen; when nothing is left
    // to offer, tells the user so ("No Meters") instead and returns none.
    static QList<std::shared_ptr<meters::Meter>> ShowNimboMeters(QWidget* parent,
                                                                 const QList<std::shared_ptr<meters::NimboMeter>>& meters);

    explicit WindowBulkMeters(QWidget* parent = nullptr);
    ~WindowBulkMeters() override;

    // Fills the list with the meters whose numbers no configured meter has; true when a row was added.
    bool Setup(const QList<std::shared_ptr<meters::Meter>>& meters);
    // The meters of the ticked rows, top row first.
    QList<std::shared_ptr<meters::Meter>> SelectedMeters() const;
    void SelectItems(bool tick);
    void UpdateActionButton();

    bool Cancelled = false;

    // The row texts of a meter: version, kind and interval columns.
    static QString VersionText(const meters::Meter& meter);
    static QString KindText(const meters::Meter& meter);

    ui::controls::AlternatingListBox& MeterList() const;
    QPushButton* ActionButton() const { return mActionButton; }
    QPushButton* CancelButton() const { return mCancelButton; }
    QPushButton* AllButton() const { return mAllButton; }
    QPushButton* NoneButton() const { return mNoneButton; }

private:
    BulkMeterList* mMeterList = nullptr;
    QPushButton* mAllButton = nullptr;
    QPushButton* mNoneButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mActionButton = nullptr;
    std::vector<std::shared_ptr<meters::Meter>> mOffered;  // row tag = index here
};

}  // namespace lumo::cloud
