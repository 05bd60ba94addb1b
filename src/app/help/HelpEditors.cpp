/*
 * Two dialogs for editing help texts, both writing straight into the items through their change
 * signals rather than collecting values at the end. The first edits all fields of one item:
 * SetParameters() fills the controls, each handler passes its own field on, and CheckButtons()
 * then works out what may be pressed. The second lists a store's items and edits the description
 * of the selected one. Filling a control in code fires the same signals as typing, so the order of
 * selecting, filling and saving matters in both.
 */
#include "app/help/HelpEditors.h"

#include "platform/DialogService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lumo::app::help {

namespace {
QLabel* Caption(const QString& text, QWidget* parent, int top)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(20, top, 90, 20);
    return label;
}
}  // namespace

InfoButtonEditDialog::InfoButtonEditDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InfoButtonEditDialog"));
    setWindowTitle(QStringLiteral("Edit InfoButton Description"));
    setFixedSize(600, 400);

    Caption(QStringLiteral("ID:"), this, 20)->setObjectName(QStringLiteral("Label1"));
    mIdLabel = new QLabel(QStringLiteral("ID:"), this);
    mIdLabel->setObjectName(QStringLiteral("idLabel"));
    mIdLabel->setStyleSheet(QStringLiteral("color: #0000FF"));
    mIdLabel->setGeometry(122, 20, 371, 20);
    mIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    mEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
    mEnabled->setObjectName(QStringLiteral("isEnabled"));
    mEnabled->setGeometry(505, 20, 75, 20);

    auto* subjectLabel = Caption(QStringLiteral("Subject:"), this, 52);
    mSubject = new QLineEdit(this);
    mSubject->setObjectName(QStringLiteral("subject"));
    mSubject->setPlaceholderText(QStringLiteral("The subject of this help item (required)"));
    mSubject->setAccessibleName(QStringLiteral("Subject"));
    mSubject->setGeometry(122, 51, 458, 22);
    subjectLabel->setBuddy(mSubject);

    auto* descriptionLabel = Caption(QStringLiteral("Description:"), this, 85);
    mDescription = new QPlainTextEdit(this);
    mDescription->setObjectName(QStringLiteral("description"));
    mDescription->setAccessibleName(QStringLiteral("Description"));
    mDescription->setTabChangesFocus(true);
    mDescription->setGeometry(122, 84, 458, 264);
    descriptionLabel->setBuddy(mDescription);

    auto* sizeLabel = Caption(QStringLiteral("Window Size:"), this, 360);
    mWindowSize = new QComboBox(this);
    mWindowSize->setObjectName(QStringLiteral("windowSize"));
    mWindowSize->setAccessibleName(QStringLiteral("Window Size"));
    mWindowSize->addItems({QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")});
    mWindowSize->setGeometry(122, 360, 120, 20);
    sizeLabel->setBuddy(mWindowSize);

    mReset = new QPushButton(QStringLiteral("Reset"), this);
    mReset->setObjectName(QStringLiteral("ResetBtn"));
    mReset->setGeometry(284, 360, 80, 20);
    mReset->setEnabled(false);
    mCancel = new QPushButton(QStringLiteral("Cancel"), this);
    mCancel->setObjectName(QStringLiteral("CancelBtn"));
    mCancel->setGeometry(408, 360, 80, 20);
    mOK = new QPushButton(QStringLiteral("Save"), this);
    mOK->setObjectName(QStringLiteral("OKBtn"));
    mOK->setGeometry(500, 360, 80, 20);
    mOK->setEnabled(false);
    // With auto-default off, pressing Enter in the subject field does not set off one of these
    // buttons.
    for (QPushButton* button : {mReset, mCancel, mOK})
        button->setAutoDefault(false);

    // The handlers are connected only after the controls are built, so adding the window sizes
    // above does not trigger them. Each one tests mParameters because a control can change before
    // SetParameters() has supplied an item. Texts are trimmed on the way into the item, while the
    // field keeps what was typed.
    connect(mDescription, &QPlainTextEdit::textChanged, this, [this] {
        if (mParameters)
            mParameters->SetDescription(mDescription->toPlainText().trimmed());
        CheckButtons();
    });
    connect(mSubject, &QLineEdit::textChanged, this, [this] {
        if (mParameters)
            mParameters->SetSubject(mSubject->text().trimmed());
        CheckButtons();
    });
    connect(mWindowSize, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (mParameters)
            mParameters->SetWindowSize(index);
        CheckButtons();
    });
    connect(mEnabled, &QCheckBox::toggled, this, [this](bool on) {
        if (mParameters)
            mParameters->SetEnabled(on);
        CheckButtons();
    });
    connect(mReset, &QPushButton::clicked, this, [this] { Reset(); });
    connect(mOK, &QPushButton::clicked, this, [this] {
        mButtonPressed = QStringLiteral("OK");
        accept();
    });
    connect(mCancel, &QPushButton::clicked, this, [this] {
        mButtonPressed = QStringLiteral("Cancel");
        reject();
    });
}

// The item is not owned and must outlive its use by the dialog. It is set before the controls are
// filled, so the handlers already write back to it; each writes only the field of its own control,
// so fields not yet shown are not overwritten.
void InfoButtonEditDialog::SetParameters(InfoButtonParameters* item)
{
    mParameters = item;
    mIdLabel->setText(item->ID());
    if (mDescription->toPlainText() != item->Description())
        mDescription->setPlainText(item->Description());
    if (mSubject->text() != item->Subject())
        mSubject->setText(item->Subject());
    // A size outside 0 to 2 selects no entry, index -1, and CheckButtons() then holds Save back
    // for an enabled item until a size is chosen.
    mWindowSize->setCurrentIndex(item->WindowSize() >= 0 && item->WindowSize() <= 2 ? int(item->WindowSize()) : -1);
    mEnabled->setChecked(item->Enabled());
    // Needed even after the handlers: when the item's values equal what the controls already show,
    // no signal fires and the buttons would keep their initial state.
    CheckButtons();
}

void InfoButtonEditDialog::CheckButtons()
{
    const QString subject = mSubject->text().trimmed();
    const QString description = mDescription->toPlainText().trimmed();
    const bool enabled = mEnabled->isChecked();
    // A disabled item can always be saved. An enabled one needs a size, and subject and
    // description must be both filled or both empty: a subject "Relay" with an empty description
    // keeps Save off, while two empty fields allow it.
    mOK->setEnabled(!enabled || (subject.isEmpty() == description.isEmpty() && mWindowSize->currentIndex() >= 0));
    mDescription->setEnabled(enabled);
    mSubject->setEnabled(enabled);
    mWindowSize->setEnabled(enabled);
    // Reset is offered once something differs from the state Reset() produces: enabled, no texts,
    // first size. The texts are not trimmed here, so a single space is enough to offer it, though
    // Save counts that field as empty.
    mReset->setEnabled(!enabled || !mSubject->text().isEmpty() || !mDescription->toPlainText().isEmpty() ||
                       mWindowSize->currentIndex() > 0);
}

// The changes run through the handlers, so the item itself is emptied at once and not only on
// Save.
void InfoButtonEditDialog::Reset()
{
    mEnabled->setChecked(true);
    mSubject->clear();
    if (!mDescription->toPlainText().isEmpty())
        mDescription->clear();
    mWindowSize->setCurrentIndex(0);
    CheckButtons();
}

// The item is altered while the dialog is open, and Cancel only affects the result; a caller that
// wants the old values afterwards must pass a copy. WasChanged() also counts marks set before the
// call, so an item that should report this edit alone has to arrive unmarked, as a fresh copy
// does.
bool InfoButtonEditDialog::Edit(InfoButtonParameters& item, QWidget* parent)
{
    InfoButtonEditDialog dialog(parent);
    dialog.SetParameters(&item);
    platform::Dialogs().RunSheet(&dialog);
    return dialog.ButtonPressed() == QLatin1String("OK") && item.WasChanged();
}

// Both tags match in any letter case but only in their bare form, so an opening tag with
// attributes stays in the text. Empty text becomes just the pair.
QString FixHTMLText(QString text)
{
    text.remove(QStringLiteral("<html>"), Qt::CaseInsensitive);
    text.remove(QStringLiteral("</html>"), Qt::CaseInsensitive);
    return QStringLiteral("<html>") + text + QStringLiteral("</html>");
}

InfoButtonGlobalEditorWindow::InfoButtonGlobalEditorWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InfoButtonGlobalEditorWindow"));
    setWindowTitle(QStringLiteral("InfoButton Editor"));
    resize(600, 400);
    mList = new QListWidget(this);
    mList->setObjectName(QStringLiteral("IDlist"));
    mList->setAccessibleName(QStringLiteral("ID"));
    mList->setGeometry(20, 20, 190, 360);
    mDescription = new QPlainTextEdit(this);
    mDescription->setObjectName(QStringLiteral("description"));
    mDescription->setAccessibleName(QStringLiteral("Description"));
    mDescription->setTabChangesFocus(true);
    mDescription->setGeometry(222, 20, 358, 328);
    mFixHTML = new QPushButton(QStringLiteral("Fix HTML"), this);
    mFixHTML->setObjectName(QStringLiteral("FixHTMLButton"));
    mFixHTML->setGeometry(222, 360, 80, 20);
    mFixHTML->setEnabled(false);
    mFixHTML->setAutoDefault(false);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("DoneButton"));
    done->setGeometry(500, 360, 80, 20);
    done->setAutoDefault(false);

    connect(mList, &QListWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(mDescription, &QPlainTextEdit::textChanged, this, [this] { SaveDescription(); });
    connect(mFixHTML, &QPushButton::clicked, this, [this] { FixHTML(); });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

// Copying the store still shares its items. mRows and the list are filled in step, so a list row
// is also an index into mRows; sorting or removing list rows alone would break that. Call it once
// per window, because rows are appended.
void InfoButtonGlobalEditorWindow::SetData(HelpData store)
{
    mData = std::move(store);
    for (const HelpItemRef& item : mData.Items()) {
        mRows.push_back(item);
        mList->addItem(item->ID());
    }
    mList->clearSelection();
}

void InfoButtonGlobalEditorWindow::SelectionChanged()
{
    const int row = mList->selectedItems().isEmpty() ? -1 : mList->row(mList->selectedItems().first());
    // Setting the text fires SaveDescription(). The selection has already moved by then, so the
    // previous item is not overwritten, and with no selection the clearing of the field is saved
    // nowhere.
    mDescription->setPlainText(row < 0 ? QString() : mRows[size_t(row)]->Description());
    mDescription->setEnabled(row >= 0);
    mFixHTML->setEnabled(row >= 0);
}

// The text is stored as typed, without trimming; blanks at its ends are dropped when the item is
// written to XML.
void InfoButtonGlobalEditorWindow::SaveDescription()
{
    const QList<QListWidgetItem*> selected = mList->selectedItems();
    if (!selected.isEmpty())
        mRows[size_t(mList->row(selected.first()))]->SetDescription(mDescription->toPlainText());
}

void InfoButtonGlobalEditorWindow::FixHTML()
{
    mDescription->setPlainText(FixHTMLText(mDescription->toPlainText()));
    SaveDescription();
}

}  // namespace lumo::app::help
