#pragma once

class QWidget;

namespace lumo::app {

// Lets the keyboard close `window` as the platform expects of a document or tool window:
// Ctrl+W anywhere in it (through the File menu's Close where the window carries the common menu
// bar, else a shortcut of its own), and, with `escapeCloses`, an Escape that no control in the
// window has used. Both go through QWidget::close(), so a window that asks before closing asks.
// Main thread.
void InstallCloseKeys(QWidget& window, bool escapeCloses);

}  // namespace lumo::app
