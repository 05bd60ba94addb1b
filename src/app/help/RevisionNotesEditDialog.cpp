/*
 * Edits a working copy of a set of notes in a list with a detail panel beside it. SetIssues fills
 * the list with copies, LoadIssue puts the selected note into the controls, and a change in a
 * control runs SaveIssue, which writes the note and refreshes its row. The loading flag keeps
 * those two from feeding each other. Code that changes the selection blocks the list's signals and
 * ends with one SelectionChanged call. Layout places the controls by hand as offsets from a fixed
 * design size. A second, smaller sheet asks for the two texts of a version change.
 */
#include "app/help/RevisionNotesEditDialog.h"

#include "app/help/HelpButton.h"
#include "app/help/HelpData.h"
#include "app/help/InfoButton.h"
#include "app/help/RevisionNoteRow.h"
#include "app/help/RevisionNotesRules.h"
#include "app/shell/DialogKeys.h"
#include "app/shell/FileSave.h"
#include "app/shell/FileTypes.h"
#include "platform/DialogService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

namespace lumo::app::help {

namespace {
// The coordinates in Layout are written for this window size; changing it without changing them
// shifts every control that follows the right or bottom edge.
constexpr int kDesignWidth = 1000;
constexpr int kDesignHeight = 550;
constexpr int kTextPixels = 13;
constexpr int kRowHeight = 22;
// With the year first and fixed widths, comparing these texts as plain strings gives date order,
// which the displayed local format would not.
const QString kSqlDate = QStringLiteral("yyyy-MM-dd");

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them while a field is being edited.
    button->setAutoDefault(false);
    return button;
}

QComboBox* Popup(const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* popup = new QComboBox(parent);
    popup->setObjectName(name);
    popup->setAccessibleName(accessibleName);
    return popup;
}

QLineEdit* Field(const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setAccessibleName(accessibleName);
    return field;
}

// Selects the first row whose text equals `value`, letter case ignored; no row when none does.
void SelectByValue(QComboBox* popup, const QString& value)
{
    popup->setCurrentIndex(popup->findText(value, Qt::MatchFixedString));
}
} // namespace

RevisionNotesEditDialog::RevisionNotesEditDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RevisionNotesEditDialog"));
    setWindowTitle(QStringLiteral("Edit Revision Notes"));

    CancelBtn = Button(QStringLiteral("CancelBtn"), QStringLiteral("Cancel"), this);
    OKBtn = Button(QStringLiteral("OKBtn"), QStringLiteral("Save"), this);
    // Escape cancels; with no default button, Return does not leave the sheet.
    new DialogKeys(*this, nullptr, CancelBtn);

    issueList = new QTreeWidget(this);
    issueList->setObjectName(QStringLiteral("issueList"));
    issueList->setAccessibleName(QStringLiteral("Revision notes"));
    issueList->setRootIsDecorated(false);
    issueList->setUniformRowHeights(true);
    issueList->setSelectionMode(QAbstractItemView::SingleSelection);
    issueList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    issueList->setDragEnabled(false);
    QFont listFont = issueList->font();
    listFont.setPixelSize(kTextPixels);
    issueList->setFont(listFont);
    issueList->setHeaderLabels(
        {QStringLiteral("Version"), QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Title")});
    // The first three columns take 70 + 50 + 85 = 205 pixels, and the stretched last section gives
    // Title what remains of the list's width, so no horizontal scrolling is needed.
    issueList->header()->setSectionResizeMode(QHeaderView::Fixed);
    issueList->header()->setStretchLastSection(true);
    issueList->setColumnWidth(0, 70);
    issueList->setColumnWidth(1, 50);
    issueList->setColumnWidth(2, 85);
    // Qt's own setSortingEnabled is not used: it would move a row as soon as its text changed, in
    // the middle of typing. Rows move only on a heading click.
    RevisionNoteRow::SortByHeadings(issueList);

    NewBtn = Button(QStringLiteral("NewBtn"), QStringLiteral("New"), this);
    DuplicateBtn = Button(QStringLiteral("DuplicateBtn"), QStringLiteral("Duplicate"), this);
    DuplicateBtn->setEnabled(false);
    DeleteBtn = Button(QStringLiteral("DeleteBtn"), QStringLiteral("Delete"), this);
    DeleteBtn->setEnabled(false);

    // Labels are collected in the order of creation, and Layout finds each one's position by that
    // index. A label added or moved here needs the same change in both position arrays there.
    auto label = [this](const QString& name, const QString& text) {
        auto* caption = new QLabel(text, this);
        caption->setObjectName(name);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mLabels << caption;
        return caption;
    };
    QLabel* versionLabel = label(QStringLiteral("CrossPlatformLabel1"), QStringLiteral("Version:"));
    issueVersion = Popup(QStringLiteral("issueVersion"), QStringLiteral("Version"), this);
    versionLabel->setBuddy(issueVersion);
    issueID = Field(QStringLiteral("issueID"), QStringLiteral("ID"), this);
    issueDate = new QDateEdit(this);
    issueDate->setObjectName(QStringLiteral("issueDate"));
    issueDate->setAccessibleName(QStringLiteral("Date"));
    issueDate->setToolTip(QStringLiteral("Fixed Date"));
    issueDate->setCalendarPopup(true);
    // The user's short date, with the year in full so that a typed year is never read in another century.
    QString dateFormat = QLocale().dateFormat(QLocale::ShortFormat);
    // A short format such as M/d/yy becomes M/d/yyyy. The check comes first because a four-letter
    // year also contains the two-letter one twice and would grow to eight letters.
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    issueDate->setDisplayFormat(dateFormat);
    issueDescription = new QPlainTextEdit(this);
    issueDescription->setObjectName(QStringLiteral("issueDescription"));
    issueDescription->setAccessibleName(QStringLiteral("Description"));
    // Without this, Tab would insert a tab character and the keyboard could not move on from the
    // description to the buttons.
    issueDescription->setTabChangesFocus(true);
    issueDescription->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QLabel* typeLabel = label(QStringLiteral("CrossPlatformLabel2"), QStringLiteral("Type:"));
    issueType = Popup(QStringLiteral("issueType"), QStringLiteral("Type"), this);
    issueType->addItems({QStringLiteral("Bug Fix"), QStringLiteral("Enhancement")});
    typeLabel->setBuddy(issueType);
    label(QStringLiteral("CrossPlatformLabel3"), QStringLiteral("ID:"))->setBuddy(issueID);
    label(QStringLiteral("CrossPlatformLabel4"), QStringLiteral("Date:"))->setBuddy(issueDate);
    QLabel* platformLabel = label(QStringLiteral("CrossPlatformLabel5"), QStringLiteral("Platform/s:"));
    issuePlatform = Popup(QStringLiteral("issuePlatform"), QStringLiteral("Platform"), this);
    issuePlatform->addItems(
        {QStringLiteral("All"), QStringLiteral("macOS"), QStringLiteral("Windows"), QStringLiteral("Linux")});
    platformLabel->setBuddy(issuePlatform);
    QLabel* titleLabel = label(QStringLiteral("CrossPlatformLabel6"), QStringLiteral("Title:"));
    issueTitle = Field(QStringLiteral("issueTitle"), QStringLiteral("Title"), this);
    titleLabel->setBuddy(issueTitle);
    label(QStringLiteral("CrossPlatformLabel7"), QStringLiteral("Description:"))->setBuddy(issueDescription);
    includeInFinal = new QCheckBox(QStringLiteral("Include in final release"), this);
    includeInFinal->setObjectName(QStringLiteral("includeInFinal"));
    QLabel* urlLabel = label(QStringLiteral("CrossPlatformLabel8"), QStringLiteral("URL:"));
    issueURL = Field(QStringLiteral("issueURL"), QStringLiteral("URL"), this);
    urlLabel->setBuddy(issueURL);
    info_rev_notes_edit = HelpButton(this, QStringLiteral("info_rev_notes_edit"));
    ExportBtn = Button(QStringLiteral("ExportBtn"), QStringLiteral("Export..."), this);
    ChangeVersionBtn = Button(QStringLiteral("ChangeVersionBtn"), QStringLiteral("Version..."), this);

    // Tab order: the list, its buttons, the details top to bottom, then the dialog's buttons (the
    // help button takes no focus).
    const QList<QWidget*> order = {
        issueList,    NewBtn,    DuplicateBtn,     DeleteBtn,           ChangeVersionBtn, ExportBtn,
        issueVersion, issueType, issueDate,        issuePlatform,       issueID,          includeInFinal,
        issueTitle,   issueURL,  issueDescription, CancelBtn,        OKBtn};
    // setTabOrder links just two widgets, so the chain is built pair by pair from the front.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(issueList, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(NewBtn, &QPushButton::clicked, this, [this] { NewIssue(); });
    connect(DuplicateBtn, &QPushButton::clicked, this, [this] {
        const int row = SelectedRow();
        if (row >= 0)
            DuplicateIssue(*static_cast<RevisionNoteRow*>(issueList->topLevelItem(row))->Note());
    });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteIssue(); });
    // These signals also fire when code sets a value, not just on user input. They are connected
    // after the fixed choices were added, and LoadIssue holds SaveIssue off with the loading flag.
    for (QComboBox* popup : {issueVersion, issueType, issuePlatform})
        connect(popup, &QComboBox::currentIndexChanged, this, [this] { SaveIssue(); });
    for (QLineEdit* field : {issueID, issueTitle, issueURL})
        connect(field, &QLineEdit::textChanged, this, [this] { SaveIssue(); });
    connect(issueDescription, &QPlainTextEdit::textChanged, this, [this] { SaveIssue(); });
    connect(issueDate, &QDateEdit::dateChanged, this, [this] { SaveIssue(); });
    connect(includeInFinal, &QCheckBox::toggled, this, [this] { SaveIssue(); });
    connect(ExportBtn, &QPushButton::clicked, this, [this] { Export(); });
    connect(ChangeVersionBtn, &QPushButton::clicked, this, [this] { ChangeVersion(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // The button name is set before accept, because closing emits signals whose receivers may
        // already ask for ButtonPressed. Cancel keeps the same order.
        mButtonPressed = QStringLiteral("OK");
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        mButtonPressed = QStringLiteral("Cancel");
        reject();
    });

    setMinimumSize(985, 350);
    setMaximumSize(32000, 32000);
    resize(kDesignWidth, kDesignHeight);
    // Nothing is selected yet, so the detail controls start disabled.
    LoadIssue(nullptr);
    // A hidden widget gets its resize event only when it is shown, so the controls are placed here
    // once directly.
    Layout();
}

void RevisionNotesEditDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Layout();
}

void RevisionNotesEditDialog::Layout()
{
    // Both differences may be negative. At 1100 x 600 they are 100 and 50: the list grows to 560 x
    // 528, the detail panel moves right by 100 and the description becomes 362 high. At the
    // minimum height of 350 the second is -200, which leaves the description 112 high.
    const int dw = width() - kDesignWidth;
    const int dh = height() - kDesignHeight;
    CancelBtn->setGeometry(808 + dw, 510 + dh, 80, 20);
    OKBtn->setGeometry(900 + dw, 510 + dh, 80, 20);
    issueList->setGeometry(20, 20, 460 + dw, 478 + dh);
    NewBtn->setGeometry(20, 510 + dh, 80, 20);
    DuplicateBtn->setGeometry(112, 510 + dh, 80, 20);
    DeleteBtn->setGeometry(204, 510 + dh, 80, 20);
    // Entry i belongs to the i-th label created in the constructor: Version, Type, ID, Date,
    // Platform, Title, Description, URL. Both arrays must have at least as many entries as there
    // are labels, since the loop runs over the labels.
    const int tops[] = {20, 20, 88, 52, 53, 121, 186, 153};
    const int lefts[] = {492, 699, 492, 492, 699, 492, 492, 492};
    for (int i = 0; i < mLabels.size(); ++i)
        mLabels[i]->setGeometry(lefts[i] + dw, tops[i], 76, 20);
    issueVersion->setGeometry(580 + dw, 19, 115, 22);
    issueID->setGeometry(580 + dw, 87, 115, 22);
    issueDate->setGeometry(580 + dw, 52, 115, 32);
    issueDescription->setGeometry(580 + dw, 186, 400, 312 + dh);
    issueType->setGeometry(784 + dw, 19, 153, 22);
    issuePlatform->setGeometry(784 + dw, 51, 153, 22);
    issueTitle->setGeometry(580 + dw, 120, 400, 22);
    includeInFinal->setGeometry(707 + dw, 88, 230, 20);
    issueURL->setGeometry(580 + dw, 152, 400, 22);
    info_rev_notes_edit->move(960 + dw, 20);
    ExportBtn->setGeometry(400 + dw, 510 + dh, 80, 20);
    ChangeVersionBtn->setGeometry(313 + dw, 510 + dh, 75, 20);
}

// The controls that are enabled and disabled together with the selection. A new detail control
// belongs here and also in LoadIssue, SaveIssue and the constructor's connections.
QList<QWidget*> RevisionNotesEditDialog::DetailControls() const
{
    return {issueVersion, issueType, issuePlatform,    issueDate,     issueID,
            issueTitle,   issueURL,  issueDescription, includeInFinal};
}

void RevisionNotesEditDialog::SetIssues(const std::vector<RevisionNoteRef>& notes)
{
    {
        // Blocked so that no selection handling runs while the rows are being removed; the call at
        // the end does it once for the finished list.
        const QSignalBlocker blocker(issueList);
        issueList->clear();
    }
    // Each row gets its own copy, so edits do not reach the caller's notes. This also lets
    // ChangeVersion pass in the list's own notes: the caller's vector keeps them alive after clear
    // has deleted their rows.
    for (const RevisionNoteRef& note : notes)
        AddIssueToList(std::make_shared<RevisionNote>(*note));
    {
        const QSignalBlocker blocker(issueVersion);
        issueVersion->clear();
        issueVersion->addItems(RevisionNotesRules::EditorVersionChoices(notes, Build().version));
        // Adding items to an empty pop-up selects the first one. Index -1 undoes that, and the
        // blocker keeps either change from reaching SaveIssue.
        issueVersion->setCurrentIndex(-1);
    }
    RevisionNoteRow::ClearSortHeading(issueList);
    SelectionChanged();
}

std::vector<RevisionNoteRef> RevisionNotesEditDialog::Issues() const
{
    std::vector<RevisionNoteRef> notes;
    // Rows are read from top to bottom, so a sort by heading also changes the order of the notes
    // handed back and exported.
    for (int row = 0; row < issueList->topLevelItemCount(); ++row)
        notes.push_back(static_cast<RevisionNoteRow*>(issueList->topLevelItem(row))->Note());
    return notes;
}

void RevisionNotesEditDialog::AddIssueToList(const RevisionNoteRef& note)
{
    auto* row = new RevisionNoteRow(note);
    // SetListRow writes a cell, and with it the sort tag, only where the text differs. The
    // placeholder makes the version cell differ even for an empty version, so that its tag is
    // written too.
    row->setText(0, QStringLiteral("*"));
    row->setSizeHint(0, QSize(0, kRowHeight));
    issueList->addTopLevelItem(row);
    // The row must already be in the list, because SetListRow looks it up by index.
    SetListRow(issueList->topLevelItemCount() - 1, note);
}

void RevisionNotesEditDialog::SetListRow(int index, const RevisionNoteRef& note)
{
    auto* row = static_cast<RevisionNoteRow*>(issueList->topLevelItem(index));
    // topLevelItem gives null for an index outside the list, and the call then does nothing.
    if (!row)
        return;
    row->SetNote(note);
    const QDate date = note->ResolutionDate();
    // Each pair is the text shown and the text sorted by. ID and Title use the same text for both,
    // while version and date have a separate sortable form.
    const std::pair<QString, QString> cells[] = {
        {note->Version(), note->SortVersion()},
        {note->ID, note->ID},
        {QLocale().toString(date, QLocale::ShortFormat), date.toString(kSqlDate)},
        {note->Title, note->Title},
    };
    for (int column = 0; column < 4; ++column)
        if (row->text(column) != cells[column].first)
            row->SetCell(column, cells[column].first, cells[column].second);
    // Only the version of a note left out of the final release is bold.
    QFont font = issueList->font();
    font.setBold(RevisionNotesRules::LeftOutOfFinal(*note));
    row->setFont(0, font);
}

void RevisionNotesEditDialog::LoadIssue(const RevisionNote* note)
{
    // Every setter below can emit a change signal that leads to SaveIssue. Without the flag,
    // setting the date would at once write the previous note's description, title and other
    // values, still in the controls, into the newly selected note.
    loading = true;
    for (QWidget* control : DetailControls())
        control->setEnabled(note != nullptr);
    if (note) {
        issueDate->setDate(note->ResolutionDate());
        issueDescription->setPlainText(note->Description);
        issueID->setText(note->ID);
        SelectByValue(issuePlatform, note->Platform);
        issueTitle->setText(note->Title);
        SelectByValue(issueType, note->IssueType);
        SelectByValue(issueVersion, note->Version());
        // Any value other than Yes shows as unchecked. SaveIssue writes back a plain Yes or No, so
        // the first edit of a note with another value there turns it into No, unless the box is
        // ticked.
        includeInFinal->setChecked(!RevisionNotesRules::LeftOutOfFinal(*note));
        issueURL->setText(note->URL);
    }
    loading = false;
}

void RevisionNotesEditDialog::SaveIssue()
{
    // Leaves without writing while LoadIssue is filling the controls, and when no row is selected
    // and there is no note to write to.
    const int row = SelectedRow();
    if (loading || row < 0)
        return;
    const RevisionNoteRef note = static_cast<RevisionNoteRow*>(issueList->topLevelItem(row))->Note();
    note->SetResolutionDate(issueDate->date());
    note->Description = issueDescription->toPlainText();
    note->ID = issueID->text();
    // A pop-up showing no row (the note's text is none of its rows) keeps the note's text.
    if (issuePlatform->currentIndex() >= 0)
        note->Platform = issuePlatform->currentText();
    note->Title = issueTitle->text();
    if (issueType->currentIndex() >= 0)
        note->IssueType = issueType->currentText();
    if (issueVersion->currentIndex() >= 0)
        note->SetVersion(issueVersion->currentText());
    note->IncludeInFinal = includeInFinal->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No");
    note->URL = issueURL->text();
    // The row is refreshed in place and not sorted again, so its index and the selection stay
    // valid from one keystroke to the next.
    SetListRow(row, note);
}

void RevisionNotesEditDialog::NewIssue()
{
    // The new note goes to the end even in a sorted list, which is why the last index is the one
    // to select.
    AddIssueToList(std::make_shared<RevisionNote>());
    SelectRow(issueList->topLevelItemCount() - 1);
}

void RevisionNotesEditDialog::DuplicateIssue(const RevisionNote& note)
{
    // The copy is a separate object, so later edits to it leave the source note alone. It starts
    // with all the source's values, its ID included.
    AddIssueToList(std::make_shared<RevisionNote>(note));
    SelectRow(issueList->topLevelItemCount() - 1);
}

void RevisionNotesEditDialog::DeleteIssue()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    {
        const QSignalBlocker blocker(issueList);
        // takeTopLevelItem removes the row from the list and passes its ownership to the caller,
        // so it has to be deleted here.
        delete issueList->takeTopLevelItem(row);
    }
    // The row that moved up is selected, or the new last one. With three rows, deleting row 0
    // selects row 0 again; deleting row 2 leaves two rows, so row 1 is selected. Deleting the only
    // row gives -1, which selects nothing.
    SelectRow(row >= issueList->topLevelItemCount() ? row - 1 : row);
}

void RevisionNotesEditDialog::SelectRow(int row)
{
    QTreeWidgetItem* item = row >= 0 ? issueList->topLevelItem(row) : nullptr;
    {
        // Clearing, setting the current item and selecting it could each report a change and load
        // the details again. Blocked, they count as one change, handled by the call at the end.
        const QSignalBlocker blocker(issueList);
        issueList->clearSelection();
        issueList->setCurrentItem(item);
        if (item)
            item->setSelected(true);
    }
    if (item)
        issueList->scrollToItem(item);
    SelectionChanged();
}

int RevisionNotesEditDialog::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = issueList->selectedItems();
    // The list allows a single selection, so the first item is the only one; -1 stands for none
    // throughout this class.
    return selected.isEmpty() ? -1 : issueList->indexOfTopLevelItem(selected.first());
}

void RevisionNotesEditDialog::SelectionChanged()
{
    const int row = SelectedRow();
    DuplicateBtn->setEnabled(row >= 0);
    DeleteBtn->setEnabled(row >= 0);
    // LoadIssue gets a bare pointer to the row's note and uses it only during the call; the row
    // remains the owner.
    LoadIssue(row >= 0 ? static_cast<RevisionNoteRow*>(issueList->topLevelItem(row))->Note().get() : nullptr);
}

void RevisionNotesEditDialog::ChangeVersion()
{
    ChangeRevNotesVersionDialog dialog(this);
    platform::Dialogs().RunSheet(&dialog);
    // Closing the sheet without a button leaves the text empty, which counts as Cancel here.
    if (dialog.ButtonPressed() != QLatin1String("OK"))
        return;
    const std::vector<RevisionNoteRef> notes = Issues();
    RevisionNotesRules::ChangeVersion(notes, dialog.fromText->text(), dialog.toText->text());
    // The notes were changed in place; passing them through SetIssues rebuilds the rows and adds
    // the new version to the pop-up. The current row order is kept, but the selection and the sort
    // heading are dropped.
    SetIssues(notes);
}

void RevisionNotesEditDialog::Export()
{
    platform::FileRequest request;
    request.title = QStringLiteral("Export Revision Notes");
    request.suggestedName = QStringLiteral("revnotes.txt");
    FileTypes1::_Initialize();
    request.filters = {FileTypes1::Text()->NameFilter()};
    request.parent = this;
    request.sheet = true;
    const QString file = platform::Dialogs().ChooseSaveFile(request);
    // An empty name means that no file was chosen, so nothing is written and no message appears.
    if (file.isEmpty())
        return;
    platform::MessageRequest failure;
    failure.icon = platform::DialogIcon::Caution;
    failure.message = QStringLiteral("The release notes could not be exported.");
    failure.parent = this;
    failure.sheet = true;
    // The text comes from the rows' own notes, so edits that have not been saved yet are exported
    // as well.
    SaveFileBesideWindow(file, RevisionNotesFile::ExportText(Issues()), failure);
}

ChangeRevNotesVersionDialog::ChangeRevNotesVersionDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChangeRevNotesVersionDialog"));
    setWindowTitle(QStringLiteral("Untitled"));
    setMinimumSize(64, 64);
    mFromLabel = new QLabel(QStringLiteral("Change all version beginning with"), this);
    mFromLabel->setObjectName(QStringLiteral("CrossPlatformLabel1"));
    mFromLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fromText = new QLineEdit(this);
    fromText->setObjectName(QStringLiteral("fromText"));
    fromText->setAccessibleName(QStringLiteral("Change all version beginning with"));
    mFromLabel->setBuddy(fromText);
    mToLabel = new QLabel(QStringLiteral("to"), this);
    mToLabel->setObjectName(QStringLiteral("CrossPlatformLabel2"));
    mToLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    toText = new QLineEdit(this);
    toText->setObjectName(QStringLiteral("toText"));
    toText->setAccessibleName(QStringLiteral("to"));
    mToLabel->setBuddy(toText);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("ActionButton"));
    // Return presses OK here, unlike in the editor, where it must not close the sheet.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        mButtonPressed = QStringLiteral("OK");
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        mButtonPressed = QStringLiteral("Cancel");
        reject();
    });
    new DialogKeys(*this, OKButton, CancelButton);
    // This is the size that resizeEvent measures from. The controls get their places there, when
    // the first resize event arrives on showing.
    resize(382, 128);
}

void ChangeRevNotesVersionDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int dw = width() - 382;
    const int dh = height() - 128;
    mFromLabel->setGeometry(20, 20, 211, 20);
    // Only the two fields take up extra width: at 482 wide they are 219 instead of 119. The labels
    // stay put, and the buttons keep their 20 pixels from the right edge.
    fromText->setGeometry(243, 20, 119 + dw, 22);
    mToLabel->setGeometry(20, 52, 211, 20);
    toText->setGeometry(243, 51, 119 + dw, 22);
    // The button pair of the design's 212 x 54 area at the bottom right.
    CancelButton->setGeometry(190 + dw, 88 + dh, 80, 20);
    OKButton->setGeometry(282 + dw, 88 + dh, 80, 20);
}

} // namespace lumo::app::help
