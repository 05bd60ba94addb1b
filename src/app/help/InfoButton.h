#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QWidget>

namespace lumo::app::help {

// The small round help button beside a setting. Its control name ("info_" and a topic) is its
// help ID. A click shows the help item; the colour shows its state (blue complete, orange
// incomplete, white switched off, grey disabled, red without ID). Authoring clicks in a
// pre-release version: Ctrl+Alt (Command-Option) edits the item, Ctrl+Alt+Shift
// (Command-Option-Control) opens the editor of all help texts. It never takes the keyboard focus;
// assistive technology presses it through its accessible action.
class InfoButton final : public QWidget {
    Q_OBJECT
public:
    explicit InfoButton(const QString& name, QWidget* parent, bool isModal = false);

    QString ID() const;
    bool IsModal() const { return mIsModal; }
    // The colour the button draws in; invalid when it draws nothing.
    QColor Colour() const;
    // The click, with the authoring keys held as `modifiers`.
    void Click(Qt::KeyboardModifiers modifiers);

    // Closes the help windows and writes the help data when changed (quit path): the write's
    // work, or none.
    static core::WorkHandle SaveAndRelease();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateAccessibleName();
    bool mIsModal;
};

}  // namespace lumo::app::help
