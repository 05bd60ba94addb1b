#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;

namespace lumo::storage {
class LumoDatabase;
}
namespace lumo::ui::controls {
class NumberField;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformPushButton;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::tools {

// "Optimize Database": asks the user to quit now and optimise the database at the next launch,
// optionally removing readings older than some days then (and at every later launch). Ends
// with ButtonPressed "OK" (Continue) or "Cancel". Main thread.
class OptimizeDatabaseDialog final : public QDialog {
    Q_OBJECT
public:
    using CheckBox = controls::CrossPlatformControls::CrossPlatformCheckBox;
    using PushButton = controls::CrossPlatformControls::CrossPlatformPushButton;

    OptimizeDatabaseDialog();

    // Help > "Optimize Database…": fills the dialog from `database`, runs it, and after
    // Continue stores the choices and the optimisation request beside the window; `quit` is
    // called once they are stored, and a refusal is told with the database's reason instead.
    static void Present(storage::LumoDatabase& database, const std::function<void()>& quit);
    // Fills the controls from the database's stored choices.
    void Fill(storage::LumoDatabase& database);
    // Stores the choices and asks for the optimisation, on the database's write lane after the
    // writes handed in before; `done` comes on the main thread with the engine's reason when
    // refused, else empty.
    void Store(storage::LumoDatabase& database, std::function<void(const QString& failure)> done) const;

    QString ButtonPressed;
    QLabel* CrossPlatformLabel1;
    QLabel* CrossPlatformLabel2;
    CheckBox* RemoveMeterData;
    controls::NumberField* RemoveMeterDataDays;
    QLabel* CrossPlatformLabel3;
    CheckBox* RemoveMeterDataAtStartup;
    PushButton* CancelBtn;
    PushButton* OKBtn;

protected:
    void reject() override;

private:
    void RemoveMeterData_Action();
    void RemoveMeterDataDays_TextChange();
    qint64 Days() const;
};

}  // namespace lumo::ui::tools
