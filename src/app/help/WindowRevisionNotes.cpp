#include "app/help/WindowRevisionNotes.h"

#include "app/help/HelpButton.h"
#include "app/help/HelpData.h"
#include "app/help/InfoButton.h"
#include "app/help/RevisionNoteRow.h"
#include "app/help/RevisionNotesEditDialog.h"
#include "app/help/RevisionNotesRules.h"
#include "app/shell/CloseKeys.h"
#include "app/shell/FileSave.h"
#include "app/shell/MenuBars.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/gui/WindowPlacement.h"

#include <algorithm>

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

namespace lumo::app::help {

QPointer<WindowRevisionNotes> WindowRevisionNotes::sInstance;

namespace {
// The design's sizes are points of a 72-dpi grid: one point is one pixel.
constexpr int kDesignWidth = 804;
constexpr int kDesignHeight = 500;
constexpr int kTextPixels = 13;
constexpr int kRowHeight = 22;

QLabel* Label(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFont ListFont(const QWidget* widget, bool bold)
{
    QFont font = widget->font();
    font.setPixelSize(kTextPixels);
    font.setBold(bold);
    return font;
}
} // namespace

WindowRevisionNotes* WindowRevisionNotes::Instance()
{
    if (!sInstance) {
        sInstance = new WindowRevisionNotes();
        platform::CenterOnMainScreen(*sInstance);
        sInstance->show();
        sInstance->LoadData();
        sInstance->LoadUI();
    }
    return sInstance;
}

void WindowRevisionNotes::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // A closed window is deleted later: the next Reveal makes a new one rather than showing this
    // one again just before it goes.
    if (event->isAccepted() && sInstance == this)
        sInstance = nullptr;
}

WindowRevisionNotes* WindowRevisionNotes::Existing()
{
    return sInstance;
}

void WindowRevisionNotes::Reveal()
{
    WindowRevisionNotes* window = Instance();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

WindowRevisionNotes::WindowRevisionNotes()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowRevisionNotes"));
    CommonMenuBar::Instance().InstallOn(this);
    setWindowTitle(QStringLiteral("Revision Notes"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("body"));
    setCentralWidget(body);
    const bool final = Build().IsFinal();

    EditButton = new QPushButton(QStringLiteral("Edit..."), body);
    EditButton->setObjectName(QStringLiteral("EditButton"));
    EditButton->setAutoDefault(false);
    EditButton->hide();
    connect(EditButton, &QPushButton::clicked, this, [this] { Edit(); });

    CrossPlatformLabel1 = Label(QStringLiteral("CrossPlatformLabel1"), QStringLiteral("Show:"), body);
    version = new QComboBox(body);
    version->setObjectName(QStringLiteral("version"));
    version->setAccessibleName(QStringLiteral("Show version"));
    CrossPlatformLabel1->setBuddy(version);
    issueType = new QComboBox(body);
    issueType->setObjectName(QStringLiteral("issueType"));
    issueType->setAccessibleName(QStringLiteral("Show type"));
    issueType->addItems(
        {QStringLiteral("All Types"), QStringLiteral("Bug Fix"), QStringLiteral("Enhancement")});
    issueType->setCurrentIndex(0);

    CrossPlatformLabel3 = Label(QStringLiteral("CrossPlatformLabel3"),
                                QStringLiteral("This version: ") + Build().version, body);
    CrossPlatformLabel3->setStyleSheet(QStringLiteral("color: #808080"));

    CrossPlatformLabel4 = Label(QStringLiteral("CrossPlatformLabel4"), QStringLiteral("Items:"), body);
    items = new QTreeWidget(body);
    items->setObjectName(QStringLiteral("items"));
    items->setAccessibleName(QStringLiteral("Items"));
    items->setRootIsDecorated(false);
    items->setUniformRowHeights(true);
    items->setSelectionMode(QAbstractItemView::SingleSelection);
    items->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    items->setAlternatingRowColors(true);
    QPalette shading = items->palette();
    shading.setColor(QPalette::Base, QColor(0xFFFFFF));
    shading.setColor(QPalette::AlternateBase, QColor(0xF7F9FC));
    items->setPalette(shading);
    items->setFont(ListFont(items, false));
    const QList<int> widths = final ? QList<int>{60, 95} : QList<int>{70, 50, 85};
    items->setHeaderLabels(
        final ? QStringList{QStringLiteral("Version"), QStringLiteral("Type"), QStringLiteral("Title")}
              : QStringList{QStringLiteral("Version"), QStringLiteral("ID"), QStringLiteral("Date"),
                            QStringLiteral("Title")});
    for (int column = 0; column < widths.size(); ++column)
        items->setColumnWidth(column, widths[column]);
    items->header()->setStretchLastSection(true);
    RevisionNoteRow::SortByHeadings(items);
    CrossPlatformLabel4->setBuddy(items);

    CrossPlatformLabel5 = Label(QStringLiteral("CrossPlatformLabel5"), QStringLiteral("Details:"), body);
    description = new QTextEdit(body);
    description->setObjectName(QStringLiteral("description"));
    description->setAccessibleName(QStringLiteral("Details"));
    description->setReadOnly(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description->setTabChangesFocus(true);
    CrossPlatformLabel5->setBuddy(description);

    CrossPlatformLabel6 =
        new QLabel(QStringLiteral("Items in bold face will not be included in the final release"), body);
    CrossPlatformLabel6->setObjectName(QStringLiteral("CrossPlatformLabel6"));
    CrossPlatformLabel6->setAlignment(Qt::AlignCenter);
    QFont bold = CrossPlatformLabel6->font();
    bold.setBold(true);
    CrossPlatformLabel6->setFont(bold);
    CrossPlatformLabel6->setVisible(!final);

    MoreInfoBtn = new QPushButton(QStringLiteral("More Info"), body);
    MoreInfoBtn->setObjectName(QStringLiteral("MoreInfoBtn"));
    MoreInfoBtn->setAutoDefault(false);
    MoreInfoBtn->hide();
    connect(MoreInfoBtn, &QPushButton::clicked, this, [this] { MoreInfoBtn_Action(); });

    info_rev_notes = HelpButton(body, QStringLiteral("info_rev_notes"));

    connect(version, &QComboBox::currentIndexChanged, this, [this] { LoadList(); });
    connect(issueType, &QComboBox::currentIndexChanged, this, [this] { LoadList(); });
    connect(items, &QTreeWidget::itemSelectionChanged, this, [this] {
        const RevisionNoteRef note = SelectedNote();
        LoadIssue(note.get());
    });

    setMinimumSize(700, 400);
    setMaximumSize(32000, 32000);
    resize(kDesignWidth, kDesignHeight + (menuWidget() ? menuWidget()->sizeHint().height() : 0));
    Layout();
    InstallCloseKeys(*this, true);
}

void WindowRevisionNotes::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Layout();
}

void WindowRevisionNotes::Layout()
{
    const QWidget* body = centralWidget();
    const int dw = body->width() - kDesignWidth;
    const int dh = body->height() - kDesignHeight;
    EditButton->setGeometry(704 + dw, 460 + dh, 80, 20);
    CrossPlatformLabel1->setGeometry(20, 20, 58, 20);
    version->setGeometry(90, 20, 189, 22);
    issueType->setGeometry(291, 20, 154, 22);
    CrossPlatformLabel3->setGeometry(472, 21, 265 + dw, 20);
    CrossPlatformLabel4->setGeometry(20, 50, 58, 20);
    items->setGeometry(90, 52, 694 + dw, 200);
    CrossPlatformLabel5->setGeometry(20, 261, 58, 20);
    description->setGeometry(90, 263, 694 + dw, 188 + dh);
    CrossPlatformLabel6->setGeometry(182, 460 + dh, 510 + dw, 20);
    MoreInfoBtn->setGeometry(90, 460 + dh, 80, 20);
    info_rev_notes->move(764 + dw, 20);
}

void WindowRevisionNotes::LoadData()
{
    issues = RevisionNotesFile::Load(RevisionNotesFile::ResourceFile());
}

void WindowRevisionNotes::SaveData()
{
    platform::MessageRequest failure;
    failure.icon = platform::DialogIcon::Caution;
    failure.message = QStringLiteral("The release notes could not be saved.");
    failure.parent = this;
    failure.sheet = true;
    SaveFileBesideWindow(RevisionNotesFile::SavedFile(), RevisionNotesFile::Contents(issues), failure);
}

void WindowRevisionNotes::LoadUI()
{
    const QSignalBlocker blocker(version);
    version->clear();
    version->addItems(RevisionNotesRules::VersionChoices(issues));
    version->setCurrentIndex(version->count() > 1 ? 1 : 0);
    LoadList();
}

void WindowRevisionNotes::LoadList()
{
    items->clear(); // a selected row goes with it, and the details empty
    LoadIssue(nullptr);
    RevisionNoteRow::ClearSortHeading(items);
    const bool final = Build().IsFinal();
    const QFont regular = ListFont(items, false);
    const QFont bold = ListFont(items, true);
    for (const RevisionNoteRef& note :
         RevisionNotesRules::ListedNotes(issues, version->currentText(), issueType->currentText())) {
        auto* row = new RevisionNoteRow(note);
        row->setSizeHint(0, QSize(0, kRowHeight));
        if (final) {
            row->SetCell(0, note->Version(), note->SortVersion());
            row->SetCell(1, note->IssueType, note->IssueType);
            row->SetCell(2, note->Title, note->Title);
        } else {
            row->SetCell(0, note->Version(), note->SortVersion());
            row->SetCell(1, note->ID, note->ID);
            row->SetCell(2, QLocale().toString(note->ResolutionDate(), QLocale::ShortFormat),
                         note->ResolutionDate().toString(QStringLiteral("yyyy-MM-dd")));
            row->SetCell(3, note->Title, note->Title);
        }
        const bool boldRow = RevisionNotesRules::LeftOutOfFinal(*note);
        for (int column = 0; column < items->columnCount(); ++column)
            row->setFont(column, boldRow ? bold : regular);
        items->addTopLevelItem(row);
    }
    // The columns left of the title grow to their widest text ("Enhancement", a long date form).
    const QAbstractItemView* view = items;
    for (int column = 0; column + 1 < items->columnCount(); ++column)
        items->setColumnWidth(column, std::max(items->columnWidth(column), view->sizeHintForColumn(column)));
    items->clearSelection();
    items->setCurrentItem(nullptr);
}

void WindowRevisionNotes::LoadIssue(const RevisionNote* note)
{
    if (!note) {
        description->setPlainText(QString());
        MoreInfoBtn->hide();
        return;
    }
    const RevisionNotesRules::NoteDetail detail = RevisionNotesRules::Render(*note);
    description->setPlainText(detail.text);
    QTextCursor cursor(description->document());
    QTextCharFormat marked;
    marked.setFontWeight(QFont::Bold);
    marked.setForeground(QColor(0, 0, 255));
    for (const auto& [start, length] : detail.runs) {
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(marked);
    }
    QTextCharFormat size;
    size.setProperty(QTextFormat::FontPixelSize, kTextPixels);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(size);
    const platform::DesktopServices::NetworkState network = platform::DesktopServices::Network();
    MoreInfoBtn->setVisible(RevisionNotesRules::MoreInfoShown(note, network.connected, network.interfaces));
}

RevisionNoteRef WindowRevisionNotes::SelectedNote() const
{
    const QList<QTreeWidgetItem*> selected = items->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return static_cast<RevisionNoteRow*>(selected.first())->Note();
}

void WindowRevisionNotes::MoreInfoBtn_Action()
{
    const RevisionNoteRef note = SelectedNote();
    if (note && !note->URL.isEmpty())
        platform::DesktopServices::OpenLink(note->URL);
}

void WindowRevisionNotes::Edit()
{
    RevisionNotesEditDialog dialog(this);
    dialog.SetIssues(issues);
    platform::Dialogs().RunSheet(&dialog);
    if (dialog.ButtonPressed() != QLatin1String("OK"))
        return;
    issues = dialog.Issues();
    SaveData();
    LoadUI();
}

} // namespace lumo::app::help
