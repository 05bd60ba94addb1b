#include "ui/controls/ProgressSheet.h"

#include "ui/controls/WorkProgress.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lumo::ui::controls {

ProgressSheet::ProgressSheet(const QString& objectName, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(text, this)),
      ProgressBar1(new QProgressBar(this)),
      CancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      mProgress(new WorkProgress(Label1, ProgressBar1, CancelButton, this))
{
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    setFixedSize(450, 118);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 14, 410, 20);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(20, 46, 410, 20);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(350, 78, 80, 20);
    // Return presses Cancel where it holds the focus, as Space does.
    CancelButton->setAutoDefault(true);
    connect(mProgress, &WorkProgress::Ended, this, [this] {
        if (mAtEnd == AtEnd::StayOpen) {
            emit WorkEnded();
            return;
        }
        // Closed as done, not through reject: that is Cancel's way.
        mEnded = true;
        done(QDialog::Accepted);
        emit WorkEnded();
    });
}

void ProgressSheet::Follow(const core::WorkHandle& work, AtEnd atEnd)
{
    mEnded = false;
    mAtEnd = atEnd;
    mProgress->Follow(work);
}

void ProgressSheet::SetProgressTextLabel(QLabel* label)
{
    mProgress->SetLabel(label);
}

void ProgressSheet::setVisible(bool visible)
{
    // Opened only after its work had ended: nothing to show, and nothing would close it.
    if (visible && mEnded)
        return;
    // A screen reader names the sheet as it comes: by its title, or by its message where it has
    // no title of its own (its title bar then shows the program's name).
    if (visible && accessibleName().isEmpty())
        setAccessibleName(windowTitle().isEmpty() ? Label1->text() : windowTitle());
    QDialog::setVisible(visible);
}

const core::WorkHandle& ProgressSheet::Work() const
{
    return mProgress->Work();
}

// QDialog's close (the close box, a quit closing the windows) goes through reject and is refused
// while the sheet stays up, so every way out is Cancel's.
void ProgressSheet::reject()
{
    if (CancelButton->isEnabled())
        CancelButton->click();
}

void ProgressSheet::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+W, as Escape: a shortcut of a derived sheet for the same key comes first.
    if (event->matches(QKeySequence::Close)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace lumo::ui::controls
