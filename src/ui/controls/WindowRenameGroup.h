#pragma once

#include <QDialog>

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

    CrossPlatformControls::CrossPlatformLabel* Label1;
    CrossPlatformControls::CrossPlatformTextField* NameField;
    CrossPlatformControls::CrossPlatformPushButton* ActionButton;
    CrossPlatformControls::CrossPlatformPushButton* CancelButton;

private:
    explicit WindowRenameGroup(QWidget* parentWindow);
    bool mCancelled = false;
};

}  // namespace lumo::ui::controls
