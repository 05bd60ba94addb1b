#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QWidget;

namespace lumo::app {

// Return, Enter and Escape for a window or a part of one (the scope). A key that the control
// with the focus leaves unused, and that reaches the scope with no modifier but the keypad's,
// presses the confirming button (Return, Enter) or the cancelling one (Escape) while that button
// is enabled and not hidden in the scope. The focused control keeps a key it has a use for:
// Return in a multi-line field or on a list row that it edits, Return on a help button, every key
// of an open drop-down list (which has the keyboard to itself). A key whose button is missing,
// disabled or hidden goes on to the scope's parents. Several sets of keys may watch one window.
// Main thread.
class DialogKeys final : public QObject {
    Q_OBJECT
public:
    // Watches the keys that reach `scope`; goes with `scope`.
    DialogKeys(QWidget& scope, QAbstractButton* confirm, QAbstractButton* cancel);
    // Watches the keys that reach the window `part` is in, from the first showing of `part` on
    // (when it has found its window); goes with `part`.
    static DialogKeys* InWindowOf(QWidget& part, QAbstractButton* confirm, QAbstractButton* cancel);

    // Null leaves the key to the scope's parents.
    void SetButtons(QAbstractButton* confirm, QAbstractButton* cancel);

    // Asked before Escape presses the cancelling button; false leaves everything as it is (the
    // key is used). Unset: Escape always presses it.
    std::function<bool()> EscapeMayCancel;
    // Return on a focused push button in the scope presses that button instead of the
    // confirming one (while there is a confirming one).
    bool FocusedButtonConfirms = false;
    // Escape without a cancelling button closes the scope (QWidget::close, so a window that asks
    // before closing asks): a tool or help window that has no Cancel.
    bool EscapeCloses = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DialogKeys(QObject* owner, QAbstractButton* confirm, QAbstractButton* cancel);
    bool KeyPressed(int key);
    // Enabled, and not hidden in the scope.
    bool Usable(const QAbstractButton* button) const;

    QPointer<QWidget> mScope;
    QPointer<QWidget> mPart; // waiting for its first showing
    QPointer<QAbstractButton> mConfirm;
    QPointer<QAbstractButton> mCancel;
};

} // namespace lumo::app
