#pragma once

#include <QDialog>

#include <functional>

namespace lumo::ui::controls {

namespace CrossPlatformControls {
class CrossPlatformLabel;
class CrossPlatformPushButton;
class CrossPlatformTextField;
}  // namespace CrossPlatformControls

// Asks for a meter group's name in a sheet over a parent window (400 x 120, title "Group").
// Present hands the edited name back only when the user confirms; the text comes back as typed.
class WindowRenameGroup final : public QDialog {
    Q_OBJECT
public:
    // Shows the sheet through the dialog service and returns once it is closed.
    static void Present(QWidget* parentWindow, QString& name);
    // Stores the name the user confirms: `store` is handed the name and the sheet (the context whose
    // end drops `ended`), and calls its `ended` once, on the main thread, with the failure (empty
    // when stored or when nothing was to be stored). The
    // sheet stays open until then; after a failure, told over it with its reason, it stays open with
    // the name as typed, for another OK or Cancel. Cancel and Escape wait for the store's end.
    using Ended = std::function<void(const QString& failure)>;
    using Store = std::function<void(const QString& name, QObject* sheet, Ended ended)>;
    static void Present(QWidget* parentWindow, QString& name, Store store);

    CrossPlatformControls::CrossPlatformLabel* Label1;
    CrossPlatformControls::CrossPlatformTextField* NameField;
    CrossPlatformControls::CrossPlatformPushButton* ActionButton;
    CrossPlatformControls::CrossPlatformPushButton* CancelButton;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit WindowRenameGroup(QWidget* parentWindow);
    void Confirm();
    void StoreEnded(const QString& failure);
    bool mCancelled = false;
    Store mStore;
    bool mStoring = false;
};

}  // namespace lumo::ui::controls
