#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace lumo::ui::eventmanager {

// The base of the event manager's pages: a container with an unsaved-changes flag. A page that
// keeps nothing unsaved never overrides CancelClose and never holds up the closing of its window.
// Main thread.
class EventManagerContainer : public QWidget {
    Q_OBJECT
public:
    explicit EventManagerContainer(QWidget* parent = nullptr);

    bool Modified() const { return mModified; }
    // Raises ModificationStateChanged when the value changes.
    void SetModified(bool modified);
    // False when the page refuses to close (CancelClose answered true).
    bool CanClose();
    // Asks the host window to close (ShouldClose) when the page agrees.
    void Close();
    // The window that holds the page, or null.
    QWidget* GetWindow() const;

signals:
    void ModificationStateChanged();
    void ShouldClose();

protected:
    // True refuses closing; the page may ask the user first (as a sheet on GetWindow()).
    virtual bool CancelClose() { return false; }
    // The page's save and revert buttons: Return presses `save` and Escape presses `revert`, each
    // only while that button is enabled and only when the control with the focus has no use for
    // the key (a key it takes never reaches the page).
    void SetSaveAndRevertButtons(QAbstractButton* save, QAbstractButton* revert);
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool mModified = false;
    QPointer<QAbstractButton> mSaveButton;
    QPointer<QAbstractButton> mRevertButton;
};

}  // namespace lumo::ui::eventmanager
