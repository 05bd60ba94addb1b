/*
 * Runs the window that picks the database in use and creates, imports, exports, verifies, rebuilds
 * and deletes database files; a second tab passes its settings to DatabaseBackup. The button
 * handlers ask and check first, then start a copy, verify or rebuild on the work carrier, keep its
 * handle in mRunning and show a progress sheet that follows it. When the work ends, the sheet
 * calls the matching PostRun method, which closes the sheet and deals with the result. The rows
 * are built from mDatabases, with mDatabasePaths beside it for comparing. StopTasks has to end
 * running work before the window goes.
 */
#include "ui/tools/WindowDatabaseManager.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "maintenance/DatabaseBackup.h"
#include "maintenance/DatabaseCopyTask.h"
#include "maintenance/DatabaseFiles.h"
#include "maintenance/FileCopier.h"
#include "ui/tools/WindowCopyProgress.h"

#include "app/shell/CloseKeys.h"
#include "app/shell/FileTypes.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/Application.h"
#include "core/util/ByteSizeText.h"
#include "platform/DialogService.h"
#include "platform/OpenDialogs.h"
#include "platform/gui/WidgetDialogService.h"
#include "preferences/AppFolders.h"
#include "storage/PersistentDatabase.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DecimalKeys.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/TabPanelController.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <limits>
#include <utility>

namespace lumo::ui::tools {

using controls::AlternatingListBox;
using controls::LumoTabPanelController;
using namespace controls::CrossPlatformControls;

namespace {

// Suggested for a new database, and the name that the setting falls back to when the database in
// use is deleted.
const QString kDefaultDatabaseName = QStringLiteral("Vantrel Metering Database.db");

// The window that Present is running; null outside it.
QPointer<WindowDatabaseManager> gPresented;

// The database list: sizes and dates sort by the numbers in their cell tags.
class DatabaseListBox final : public AlternatingListBox {
public:
    using AlternatingListBox::AlternatingListBox;

protected:
    // Returns false for the file name column, leaving it without a numeric result, and true once
    // `result` is set. Comparing the cell text would put "900 KB" after "1.2 GB", because 9
    // follows 1; the tags 900000 and 1200000000 give -1, which is the right order.
    bool CompareRows(int row1, int row2, int column, qint64& result) override
    {
        if (column == 0)
            return false;
        const double a = CellTag(row1, column).toDouble();
        const double b = CellTag(row2, column).toDouble();
        result = a > b ? 1 : a < b ? -1 : 0;
        return true;
    }
};

// Returns the widget with the type it was given, so one expression can create, name, place and
// assign a control without a cast.
template <class Widget>
Widget* Place(Widget* widget, const QString& name, const QRect& place)
{
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

// The least width of a date column in pixels; UpdateDatabaseList only ever widens the columns from
// here.
constexpr int kDateColumnWidth = 130;

// An invalid time gives an empty cell, so a file whose date is not known still gets its row.
QString ShortDateTime(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    const QLocale locale;
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time.time(), QLocale::ShortFormat);
}

// Uses the filter of the application's own SQLite file type, or a fixed one when that type is not
// found.
QString SQLiteFilter()
{
    const auto* type = app::FileTypesDatabase::SQLite();
    return type ? type->NameFilter() : QStringLiteral("SQLite (*.db)");
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

// Builds both pages at once but lists no files: the list stays empty until the first showEvent
// calls Event_Open.
WindowDatabaseManager::WindowDatabaseManager()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("WindowDatabaseManager"));
    setWindowTitle(QStringLiteral("Database Manager"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(818, 412);

    // Kept for the life of the window. Its TagFile names the list entry that an import added, from
    // the start of the copy until its end; it is empty for an export.
    mCopier = std::make_unique<maintenance::DatabaseCopyTask>();

    tabs = Place(new LumoTabPanelController(this), QStringLiteral("tabs"), {20, 10, 778, 382});
    tabs->setFocusPolicy(Qt::NoFocus);
    PagePanel1 = Place(new QStackedWidget(this), QStringLiteral("PagePanel1"), {23, 39, 772, 349});
    auto* currentPage = new QWidget(PagePanel1);
    auto* settingsPage = new QWidget(PagePanel1);
    PagePanel1->addWidget(currentPage);
    PagePanel1->addWidget(settingsPage);
    PagePanel1->setCurrentIndex(0);
    tabs->GetPagePanel.Set([this] { return PagePanel1; });
    // The headings follow the order in which the pages were added above: index 0 is the current
    // database, index 1 the backup settings.
    tabs->GetPanelHeadings.Set(
        [] { return std::optional<QStringList>({QStringLiteral("Current Database"), QStringLiteral("Backup Settings")}); });
    BuildCurrentDatabasePage(currentPage);
    BuildBackupSettingsPage(settingsPage);
    // Ctrl+W closes the window as the title bar's close does: Quit's way (reject), not while busy.
    app::InstallCloseKeys(*this, false);
}

// Stops the work before any member is destroyed, because Verifier_Run uses mSelectedDatabase
// through this window.
WindowDatabaseManager::~WindowDatabaseManager()
{
    StopTasks();
}

void WindowDatabaseManager::StopTasks()
{
    // A work stopped here no longer reaches this window (its sheet goes first). It is waited for
    // whole: the verify and rebuild work use the window's fields, and each work removes its
    // partial files as it stops.
    if (mProgress)
        mProgress->disconnect(this);
    mRunning.Cancel();  // the verify's check is interrupted, the copy and the rebuild stop at their next step
    // Cancelling only asks the work to stop. The largest int is passed so that the wait does not
    // give up while the work may still be using the fields of this window.
    mRunning.Wait(std::numeric_limits<int>::max());
}

// Blocks until the window is hidden and then returns it alive, so the caller can look at how it
// ended. gPresented is set only around the loop, which is the time when EndPresented can reach the
// window.
std::unique_ptr<WindowDatabaseManager> WindowDatabaseManager::Present()
{
    auto window = std::make_unique<WindowDatabaseManager>();
    gPresented = window.get();
    platform::RunModalLoop(*window, nullptr);
    gPresented = nullptr;
    return window;
}

// True when a visible window was told to end; false means there was none and nothing was done.
bool WindowDatabaseManager::EndPresented()
{
    if (!gPresented || !gPresented->isVisible())
        return false;
    gPresented->EndForQuit();
    return true;
}

// The order matters. mEnding comes first, so Tell and Ask put up nothing new; StopTasks then cuts
// the sheet's connection and waits for the work, so no PostRun method runs; only after that is the
// sheet removed.
void WindowDatabaseManager::EndForQuit()
{
    mEnding = true;
    mIsQuitting = true;  // whichever way the window ends now, start-up goes no further
    StopTasks();
    CloseProgress();
    // A question or file dialog open over this window is answered as Escape answers it; the window
    // quits once it has returned.
    platform::OpenDialogs::CloseWhenFree(this, [this] { QuitButton_Action(); });
}

void WindowDatabaseManager::BuildCurrentDatabasePage(QWidget* page)
{
    // Places are given in window coordinates; the page sits at the panel's.
    auto onPage = [](const QRect& place) { return place.translated(-23, -39); };
    // onPage turns a place in the window into one on the page by taking off the panel's corner:
    // (35, 42) becomes (12, 3).
    MessageText = Place(new QLabel(QStringLiteral("The selected database will remain active until a different database is chosen"), page),
                        QStringLiteral("MessageText"), onPage({35, 42, 560, 20}));
    auto* list = new DatabaseListBox(page);
    // The base type is named so that the result fits List; the object is still a DatabaseListBox
    // and sorts by its tags.
    List = Place<AlternatingListBox>(list, QStringLiteral("List"), onPage({35, 73, 748, 271}));
    List->setAccessibleName(QStringLiteral("Databases"));
    app::help::HelpButton(page, QStringLiteral("info_current_db"), onPage({763, 42, 20, 20}));
    List->SetColumnCount(4);
    List->SetHasHeading(true);
    List->SetHeadingText(QStringLiteral("File Name\tSize\tCreated\tLast Modified"));
    // Gives "*,80,130,130": the star column takes the width that the fixed ones leave, and both %1
    // get the same number.
    List->SetColumnWidths(QStringLiteral("*,80,%1,%1").arg(kDateColumnWidth));
    List->SetDefaultRowHeight(22);
    List->SetHasBorder(true);
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List->header()->setSectionsMovable(false);
    connect(List, &controls::Listbox::SelectionChanged, this, &WindowDatabaseManager::List_Change);

    auto button = [&](const QString& name, const QString& caption, int left) {
        auto* made = Place(new PushButton(caption, page), name, onPage({left, 354, 80, 20}));
        // Buttons in a QDialog are auto-default unless told otherwise, so Return would press
        // whichever has the focus. Turned off here, it leaves Return to Select, the default
        // button.
        made->setAutoDefault(false);
        return made;
    };
    QuitButton = button(QStringLiteral("QuitButton"), QStringLiteral("Quit"), 35);
    NewButton = button(QStringLiteral("NewButton"), QStringLiteral("New…"), 127);
    RestoreButton = button(QStringLiteral("RestoreButton"), QStringLiteral("Import..."), 219);
    ExportButton = button(QStringLiteral("ExportButton"), QStringLiteral("Export…"), 311);
    RebuildButton = button(QStringLiteral("RebuildButton"), QStringLiteral("Rebuild"), 427);
    VerifyButton = button(QStringLiteral("VerifyButton"), QStringLiteral("Verify"), 519);
    DeleteButton = button(QStringLiteral("DeleteButton"), QStringLiteral("Delete"), 611);
    SelectButton = button(QStringLiteral("SelectButton"), QStringLiteral("Select"), 703);
    SelectButton->setDefault(true);
    // These five act on the selected row and the list is still empty; List_Change switches them
    // together.
    for (auto* disabled : {ExportButton, RebuildButton, VerifyButton, DeleteButton, SelectButton})
        disabled->setEnabled(false);

    connect(QuitButton, &PushButton::Action, this, &WindowDatabaseManager::QuitButton_Action);
    connect(NewButton, &PushButton::Action, this, &WindowDatabaseManager::NewButton_Action);
    connect(RestoreButton, &PushButton::Action, this, &WindowDatabaseManager::RestoreButton_Action);
    connect(ExportButton, &PushButton::Action, this, &WindowDatabaseManager::ExportButton_Action);
    connect(RebuildButton, &PushButton::Action, this, &WindowDatabaseManager::RebuildButton_Action);
    connect(VerifyButton, &PushButton::Action, this, &WindowDatabaseManager::VerifyButton_Action);
    connect(DeleteButton, &PushButton::Action, this, &WindowDatabaseManager::DeleteButton_Action);
    connect(SelectButton, &PushButton::Action, this, &WindowDatabaseManager::SelectButton_Action);

    controls::ChainTabOrder({ExportButton, List, SelectButton, DeleteButton, VerifyButton, RebuildButton,
                             QuitButton, NewButton, RestoreButton});
}

// Builds the settings tab from the values DatabaseBackup holds. There is no button to apply them:
// each handler connected here passes the new value to DatabaseBackup when the control changes.
void WindowDatabaseManager::BuildBackupSettingsPage(QWidget* page)
{
    auto onPage = [](const QRect& place) { return place.translated(-23, -39); };
    QFont font = this->font();
    // The design's 13 points, in pixels of this platform's wider system font.
    font.setPixelSize(12);
    auto label = [&](const QString& name, const QString& text, const QRect& place, Qt::Alignment alignment = Qt::AlignLeft) {
        auto* made = Place(new QLabel(text, page), name, onPage(place));
        made->setFont(font);
        made->setAlignment(alignment | Qt::AlignVCenter);
        return made;
    };
    label(QStringLiteral("Label1"), QStringLiteral("Schedule automatic backup"), {43, 55, 180, 20}, Qt::AlignRight);
    auto* canvas1 = Place(new QWidget(page), QStringLiteral("Canvas1"), onPage({227, 48, 374, 101}));
    canvas1->setAccessibleName(QStringLiteral("Schedule automatic backup"));
    // The schedule buttons and the retention buttons each have their own canvas and group, so
    // choosing in one set does not clear the other.
    mScheduleGroup = new CrossPlatformRadioGroup(canvas1);
    const QStringList schedules = {QStringLiteral("Never"), QStringLiteral("When application starts"),
                                   QStringLiteral("When application quits"), QStringLiteral("Daily"),
                                   QStringLiteral("Weekly"), QStringLiteral("Monthly")};
    for (int index = 0; index < 6; ++index) {
        // Lays out two columns of three, top to bottom. Index 4 (Weekly) has 4 % 3 = 1, so it
        // stands at (417, 88) in the window, which is (190, 40) on the canvas with its corner at
        // (227, 48).
        const QRect place(index < 3 ? 235 : 417, 56 + (index % 3) * 32, index == 0 ? 100 : 170, 20);
        auto* radio = Place(new QRadioButton(schedules[index], canvas1), QStringLiteral("AutoBackupSchedule"),
                            place.translated(-227, -48));
        radio->setFont(font);
        // The button's index is its id in the group, and the group's value is what SetSchedule
        // receives. Changing the order of the captions would therefore change the meaning of a
        // schedule stored earlier.
        mScheduleGroup->addButton(radio, index);
        AutoBackupSchedule[size_t(index)] = radio;
    }

    label(QStringLiteral("Label2"), QStringLiteral("Retain older backups"), {43, 169, 180, 20}, Qt::AlignRight);
    auto* canvas2 = Place(new QWidget(page), QStringLiteral("Canvas2"), onPage({227, 163, 181, 105}));
    canvas2->setAccessibleName(QStringLiteral("Retain older backups"));
    mRetainGroup = new CrossPlatformRadioGroup(canvas2);
    const QStringList retains = {QStringLiteral("No"), QStringLiteral("Yes, all of them"),
                                 QStringLiteral("Yes, if created in the last")};
    const int retainWidths[] = {100, 129, 177};
    for (int index = 0; index < 3; ++index) {
        // Rows are 32 pixels apart: index 2 stands at (235, 234) in the window, level with the day
        // field, and at (8, 71) on its canvas. As with the schedule, the index is the value that
        // is stored.
        auto* radio = Place(new QRadioButton(retains[index], canvas2), QStringLiteral("AutoBackupRetain"),
                            QRect(235, 170 + index * 32, retainWidths[index], 20).translated(-227, -163));
        radio->setFont(font);
        mRetainGroup->addButton(radio, index);
        AutoBackupRetain[size_t(index)] = radio;
    }
    // Shared by both day fields. It admits up to three digits, so 0 to 999 can be typed, and also
    // an empty field, which DayField_TextChange treats as no number.
    auto* threeDigits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), this);
    AutoBackupRetainTime = Place(new TextField(page), QStringLiteral("AutoBackupRetainTime"), onPage({412, 232, 42, 22}));
    AutoBackupRetainTime->setValidator(threeDigits);
    controls::DecimalKeys::Guard(AutoBackupRetainTime);
    AutoBackupRetainTime->setFont(font);
    AutoBackupRetainTime->setAccessibleName(QStringLiteral("Retain backups created in the last days"));
    label(QStringLiteral("Label3"), QStringLiteral("days"), {460, 233, 37, 20});

    label(QStringLiteral("Label4"), QStringLiteral("Save backups to folder:"), {43, 278, 180, 20}, Qt::AlignRight);
    AutoBackupFolder = label(QStringLiteral("AutoBackupFolder"),
                             QStringLiteral("<use the Choose... button to select a target folder>"), {235, 280, 366, 47});
    // The helper centres captions vertically, which suits a single line; a long path wraps in this
    // taller label and has to start at the top.
    AutoBackupFolder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AutoBackupFolder->setWordWrap(true);
    // Without this, the starting text, which begins with "<", or a folder name with a tag in it
    // could be taken for rich text and shown wrongly.
    AutoBackupFolder->setTextFormat(Qt::PlainText);
    AutoBackupFolder->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    AutoBackupFolder->setAccessibleName(QStringLiteral("Backup folder"));
    ChooseAutoBackupFolderBtn =
        Place(new PushButton(QStringLiteral("Choose..."), page), QStringLiteral("ChooseAutoBackupFolderBtn"), onPage({613, 278, 80, 20}));
    ChooseAutoBackupFolderBtn->setAutoDefault(false);

    AutoBackupRemoveData = Place(new CrossPlatformCheckBox(QStringLiteral("After any backup, remove all meter data more than"), page),
                                 QStringLiteral("AutoBackupRemoveData"), onPage({235, 339, 337, 20}));
    AutoBackupRemoveData->setFont(font);
    AutoBackupRemoveDataTime =
        Place(new TextField(page), QStringLiteral("AutoBackupRemoveDataTime"), onPage({572, 337, 42, 22}));
    AutoBackupRemoveDataTime->setValidator(threeDigits);
    controls::DecimalKeys::Guard(AutoBackupRemoveDataTime);
    AutoBackupRemoveDataTime->setFont(font);
    AutoBackupRemoveDataTime->setAccessibleName(QStringLiteral("Remove meter data more than days old"));
    label(QStringLiteral("Label5"), QStringLiteral("days old from"), {619, 338, 90, 20});
    label(QStringLiteral("Label6"), QStringLiteral("the current database"), {255, 358, 137, 20});
    // Each at the right of its row, clear of the row's captions and fields.
    const std::pair<const char*, QPoint> helps[] = {{"info_db_auto_backup", {611, 48}},
                                                    {"info_db_retain", {611, 163}},
                                                    {"info_db_backup_folder", {701, 278}},
                                                    {"info_db_trim_data", {713, 338}}};
    for (const auto& [name, where] : helps)
        app::help::HelpButton(page, QLatin1String(name), onPage({where, QSize(20, 20)}));

    // The controls show the backup's settings from the start; each change is stored at once.
    maintenance::DatabaseBackup& backup = maintenance::DatabaseBackup::Instance();
    // A stored value outside the buttons leaves every button of its group clear.
    mScheduleGroup->SetValue(backup.AutoBackupSchedule);
    mRetainGroup->SetValue(backup.AutoBackupRetain);
    connect(mScheduleGroup, &CrossPlatformRadioGroup::ChangedByUser, this,
            [this] { maintenance::DatabaseBackup::Instance().SetSchedule(mScheduleGroup->Value()); });
    connect(mRetainGroup, &CrossPlatformRadioGroup::ChangedByUser, this,
            [this] { maintenance::DatabaseBackup::Instance().SetRetain(mRetainGroup->Value()); });
    connect(AutoBackupRetainTime, &TextField::TextChange, this, [this] {
        DayField_TextChange(AutoBackupRetainTime, &maintenance::DatabaseBackup::SetRetainTime);
    });
    connect(AutoBackupRemoveDataTime, &TextField::TextChange, this, [this] {
        DayField_TextChange(AutoBackupRemoveDataTime, &maintenance::DatabaseBackup::SetRemoveDataTime);
    });
    AutoBackupRetainTime->SetText(QString::number(backup.AutoBackupRetainTime));
    AutoBackupRemoveDataTime->SetText(QString::number(backup.AutoBackupRemoveDataTime));
    AutoBackupRemoveData->SetValue(backup.AutoBackupRemoveData);
    connect(AutoBackupRemoveData, &CrossPlatformCheckBox::ChangedByUser, this,
            [this] { maintenance::DatabaseBackup::Instance().SetRemoveData(AutoBackupRemoveData->Value()); });
    // A folder that no longer exists is not shown: the label keeps its prompt, while the stored
    // setting is left alone.
    if (!backup.AutoBackupFolder.isEmpty() && QFileInfo(backup.AutoBackupFolder).isDir())
        AutoBackupFolder->setText(QDir::toNativeSeparators(QFileInfo(backup.AutoBackupFolder).absoluteFilePath()));
    connect(ChooseAutoBackupFolderBtn, &PushButton::Action, this, &WindowDatabaseManager::ChooseAutoBackupFolderBtn_Action);

    QList<QWidget*> order = {AutoBackupRetainTime, AutoBackupRetain[0], AutoBackupRetain[1],
                             AutoBackupRetain[2]};
    for (QWidget* day : AutoBackupSchedule)
        order << day;
    order << AutoBackupRemoveDataTime << AutoBackupRemoveData << ChooseAutoBackupFolderBtn;
    controls::ChainTabOrder(order);
}

// Serves both day fields; `choose` is the DatabaseBackup setter for the one that changed. Text
// that is not a number turns red and is not stored, so emptying a field keeps the last number.
// Typing 45 over it stores 4 and then 45, since each change is passed on.
void WindowDatabaseManager::DayField_TextChange(TextField* field,
                                                void (maintenance::DatabaseBackup::*choose)(qint64))
{
    bool numeric = false;
    const double value = field->Text().trimmed().toDouble(&numeric);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, numeric ? QColor(0, 0, 0) : QColor(255, 0, 0));
    field->setPalette(palette);
    if (numeric)
        (maintenance::DatabaseBackup::Instance().*choose)(qint64(std::trunc(value)));
}

// The window may be shown again after being hidden; mOpened keeps the clearing of leftovers and
// the first listing to a single run.
void WindowDatabaseManager::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!mOpened) {
        mOpened = true;
        Event_Open();
    }
}

// Escape comes here and means Quit, which ends the whole application, not just this window. While
// work runs, or its sheet is still up, the request is ignored.
void WindowDatabaseManager::reject()
{
    if (!Busy())
        QuitButton_Action();
}

// Lists the databases of the application support folder and then the one in use, which may lie in
// another folder. AddDatabase drops it when the folder already gave it.
void WindowDatabaseManager::Event_Open()
{
    // What a rebuild or a copy (an import, an export) cut short at the last run left in the
    // folders recorded for them goes before the listing. The manager runs under the instance
    // lock.
    maintenance::DatabaseRebuild::RemoveLeftovers();
    maintenance::FileCopier::RemoveLeftoverCopies();
    for (const QString& database :
         maintenance::DatabaseFiles::DatabasesIn(preferences::AppFolders::ApplicationSupport()))
        AddDatabase(database);
    AddDatabase(preferences::AppFolders::DatabaseFile());
    // No file is named and no row is selected yet, so this selects the database in use.
    UpdateDatabaseList();
}

// Adds the file to both lists: mDatabases keeps the path with forward slashes, mDatabasePaths the
// same path with native separators for comparing. A path that differs only in case counts as
// listed already. The file need not exist, since an import is added before its copy starts.
void WindowDatabaseManager::AddDatabase(const QString& file)
{
    const QString path = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    if (mDatabasePaths.contains(path, Qt::CaseInsensitive))
        return;
    mDatabases << QFileInfo(file).absoluteFilePath();
    mDatabasePaths << path;
}

// Takes the file out of both lists, searching each by path, so it does not depend on equal
// positions. A file that is not listed changes nothing. Neither the file on disk nor the visible
// rows are touched, so UpdateDatabaseList has to follow.
void WindowDatabaseManager::RemoveDatabase(const QString& file)
{
    const QString path = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    const int at = mDatabasePaths.indexOf(path);
    if (at >= 0)
        mDatabasePaths.removeAt(at);
    // The index is signed, so the loop ends at -1 and is skipped altogether for an empty list.
    for (qsizetype index = mDatabases.size() - 1; index >= 0; --index) {
        if (QDir::toNativeSeparators(mDatabases[index]) == path) {
            mDatabases.removeAt(index);
            break;
        }
    }
}

// The file comes from the row's tag and not from mDatabases by position, because sorting moves the
// rows. Empty when no row is selected.
QString WindowDatabaseManager::SelectedFile() const
{
    const int row = List->ListIndex();
    return row >= 0 ? List->RowTag(row).toString() : QString();
}

WindowCopyProgress* WindowDatabaseManager::Progress() const
{
    return mProgress.data();
}

// Stays true after the work has ended for as long as its sheet is held, so the window cannot be
// closed between the end of the work and the PostRun method that handles it.
bool WindowDatabaseManager::Busy() const
{
    return mRunning.IsRunning() || (mRunning.IsValid() && mProgress);
}

// Rebuilds all rows from mDatabases and reads sizes and dates from disk again. The row to select
// is `select`, else the one selected now, else the database in use; it has to be worked out before
// the rows are deleted, because the selection goes with them. A wanted file that is not listed
// leaves no row selected.
void WindowDatabaseManager::UpdateDatabaseList(const QString& select)
{
    QString wanted = select;
    if (wanted.isEmpty())
        wanted = SelectedFile();
    if (wanted.isEmpty())
        wanted = preferences::AppFolders::DatabaseFile();
    const QString wantedPath = QDir::toNativeSeparators(QFileInfo(wanted).absoluteFilePath());

    List->DeleteAllRows();
    for (const QString& file : mDatabases) {
        // A listed file that is not (yet) on disk shows its name only.
        const maintenance::DatabaseFiles::Listing listing = maintenance::DatabaseFiles::Describe(file);
        const bool present = listing.Present;
        static_cast<controls::Listbox*>(List)->AddRow(
            QStringList{listing.Name, present ? core::ByteSizeText(double(listing.Size), core::ByteSizeStyle::Decimal) : QString(),
                        present ? ShortDateTime(listing.Created) : QString(),
                        present ? ShortDateTime(listing.Modified) : QString()});
        const int row = List->LastIndex();
        // SelectedFile reads this tag, and the cell tags below are the plain numbers that
        // CompareRows uses. A missing file or an unknown date gets 0 and so counts as the
        // smallest.
        List->SetRowTag(row, file);
        List->SetCellTag(row, 1, present ? double(listing.Size) : 0.0);
        List->SetCellTag(row, 2, present && listing.Created.isValid() ? double(listing.Created.toSecsSinceEpoch()) : 0.0);
        List->SetCellTag(row, 3, present && listing.Modified.isValid() ? double(listing.Modified.toSecsSinceEpoch()) : 0.0);
    }
    // The two date columns are as wide as their longest date (the locale's short form may spell
    // out the month and the seconds); the file name takes what is left.
    const QAbstractItemView* view = List;
    // Hints of 118 and 156 give both columns 156; when neither is above 130, they stay at 130.
    const int dateWidth = std::max({kDateColumnWidth, view->sizeHintForColumn(2), view->sizeHintForColumn(3)});
    List->SetColumnWidths(QStringLiteral("*,80,%1,%1").arg(dateWidth));
    // The rows were added in the order of mDatabases, so a sorting chosen at a heading has to be
    // applied again. It comes before the search below, since sorting changes the row numbers.
    if (List->header()->isSortIndicatorShown())
        List->SortRows(List->header()->sortIndicatorSection());
    int selected = -1;
    for (int row = 0; row < List->RowCount(); ++row) {
        // Case is ignored here as in AddDatabase, so a path spelled differently still finds its
        // one entry.
        if (QDir::toNativeSeparators(List->RowTag(row).toString()).compare(wantedPath, Qt::CaseInsensitive) == 0) {
            selected = row;
            break;
        }
    }
    List->SetListIndex(selected);
    // Called directly, so the buttons match the selection even where setting the index raises no
    // SelectionChanged, as from -1 to -1.
    List_Change();
}

// Quit, New and Import need no selected row and are left alone.
void WindowDatabaseManager::List_Change()
{
    const bool any = List->ListIndex() > -1;
    for (auto* button : {DeleteButton, ExportButton, SelectButton, VerifyButton, RebuildButton})
        button->setEnabled(any);
}

void WindowDatabaseManager::Tell(const QString& message, const QString& explanation)
{
    if (mEnding)
        return;  // the program is ending: nobody waits for an answer
    platform::MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    request.parent = this;
    request.sheet = true;
    platform::Dialogs().ShowMessage(request);
}

// True only for the action button. While the program is ending it answers as Cancel without
// asking, so no deletion or rebuild begins during a quit.
bool WindowDatabaseManager::Ask(const QString& message, const QString& explanation, const QString& action)
{
    if (mEnding)
        return false;
    platform::MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    request.actionButton = action;
    request.cancelButton = QStringLiteral("Cancel");
    request.icon = platform::DialogIcon::Caution;
    request.parent = this;
    request.sheet = true;
    return platform::Dialogs().ShowMessage(request) == platform::DialogResult::Action;
}

// Selecting opens nothing: it stores the path as the database in use. This is done before hiding,
// so the setting is in place when Present returns.
void WindowDatabaseManager::SelectButton_Action()
{
    const QString file = SelectedFile();
    if (file.isEmpty())
        return;
    preferences::AppFolders::SetDatabaseFile(file);
    // Hiding ends the window's modal loop: once a dialog of its own has returned.
    platform::OpenDialogs::CloseWhenFree(this, [this] { hide(); });
}

// Also the way out for reject and EndForQuit. mIsQuitting is set before hiding, because hiding
// ends the modal loop and the flag tells this end from a selection.
void WindowDatabaseManager::QuitButton_Action()
{
    mIsQuitting = true;
    hide();
    if (auto* application = core::App())
        application->QuitTheApp();
}

// Creates an empty database at the chosen path, lists it and selects it. The path of the database
// in use is refused before CreateEmpty is called, because that call replaces an existing file.
void WindowDatabaseManager::NewButton_Action()
{
    platform::FileRequest request;
    request.title = QStringLiteral("New Database");
    request.initialFolder = preferences::AppFolders::ApplicationSupport();
    // A name that replaces nothing unless the user picks an existing file on purpose.
    request.suggestedName = maintenance::DatabaseFiles::FreeName(request.initialFolder, kDefaultDatabaseName);
    request.filters = {SQLiteFilter()};
    request.parent = this;
    request.sheet = true;
    const QString chosen = platform::Dialogs().ChooseSaveFile(request);
    if (chosen.isEmpty())
        return;
    // The database in use holds every meter, reading, trigger and report: never emptied here,
    // whichever path leads to it.
    if (maintenance::DatabaseFiles::SameFile(chosen, preferences::AppFolders::DatabaseFile())) {
        Tell(QStringLiteral("Database cannot be created"),
             Quoted(QFileInfo(chosen).fileName()) +
                 QStringLiteral(" is the database in use; Vantrel Lumo does not replace it with an empty "
                                "database. Choose another name for the new database."));
        return;
    }
    const maintenance::DatabaseFiles::Creation creation = maintenance::DatabaseFiles::CreateEmpty(chosen);
    // Looked at before Created, because it names the very file that stood in the way; Created
    // being false without it means that the creation itself failed, with the reason in Error.
    if (!creation.NotDeleted.isEmpty()) {
        Tell(QStringLiteral("Database cannot be created"),
             QStringLiteral("The existing file ") + Quoted(QDir::toNativeSeparators(creation.NotDeleted.first())) +
                 QStringLiteral(" could not be deleted."));
        // Some files may have been deleted before the failure, so the rows are read from disk
        // again.
        UpdateDatabaseList();
        return;
    }
    if (!creation.Created) {
        Tell(QStringLiteral("Database cannot be created"),
             QStringLiteral("Vantrel Lumo was unable to create the database ") + Quoted(QFileInfo(chosen).fileName()) +
                 QStringLiteral(". ") + creation.Error);
        UpdateDatabaseList();
        return;
    }
    AddDatabase(chosen);
    // When an existing file was replaced, AddDatabase has added nothing, and this shows its new
    // size and dates and selects it.
    UpdateDatabaseList(chosen);
}

// Imports by copying the chosen file into the application support folder. The target is listed
// before the copy starts, and TagFile remembers it so that the entry can be taken out again if no
// file comes of it.
void WindowDatabaseManager::RestoreButton_Action()
{
    platform::FileRequest request;
    request.title = QStringLiteral("Import Database");
    request.filters = {SQLiteFilter()};
    request.parent = this;
    request.sheet = true;
    const QString chosen = platform::Dialogs().ChooseOpenFile(request);
    if (chosen.isEmpty())
        return;
    const QString folder = preferences::AppFolders::ApplicationSupport();
    const QString name = QFileInfo(chosen).fileName();
    QString target = QDir(folder).filePath(name);
    // A note from an earlier import must not be shown after this one.
    mImportNote.clear();
    // The database in use holds every meter, reading, trigger and report: a file of its name goes
    // in beside it under a free name, never over it, whichever path leads to it.
    if (maintenance::DatabaseFiles::SameFile(target, preferences::AppFolders::DatabaseFile())) {
        const QString free = maintenance::DatabaseFiles::FreeName(folder, name);
        target = QDir(folder).filePath(free);
        // Kept in mImportNote until Copier_PostRun, which tells it only after a copy that
        // succeeded.
        if (free != name)
            mImportNote = Quoted(name) +
                          QStringLiteral(" is the database in use; it was left as it is and the "
                                         "imported database was added as ") +
                          Quoted(free) + QStringLiteral(". Select it to use it.");
    }
    AddDatabase(target);
    mCopier->TagFile = target;
    CopyDatabase(chosen, target);
}

void WindowDatabaseManager::ExportButton_Action()
{
    platform::FileRequest request;
    request.title = QStringLiteral("Export Database");
    request.suggestedName = QStringLiteral("Exported Database.db");
    request.filters = {SQLiteFilter()};
    request.initialFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    request.parent = this;
    request.sheet = true;
    const QString chosen = platform::Dialogs().ChooseSaveFile(request);
    const QString selected = SelectedFile();
    if (chosen.isEmpty() || selected.isEmpty())
        return;
    // Marks the copy as an export: no list entry belongs to it, so a failure removes none and a
    // success leaves the selection as it is.
    mCopier->TagFile.clear();
    CopyDatabase(selected, chosen);
}

// Shared by import and export. A source with SQLite companion files beside it is refused first,
// then a source that is the destination itself; only then does the copy start. Importing a file
// that already lies in the application support folder, under a name not in use, ends at the second
// test, with its entry kept.
void WindowDatabaseManager::CopyDatabase(const QString& source, const QString& destination)
{
    // The test for an existing file spares an entry that was there before: when an import over a
    // listed database is refused, that database stays in the list.
    auto endUnstarted = [this] {
        mImportNote.clear();
        // An import whose copy does not start leaves no entry without a file.
        if (!mCopier->TagFile.isEmpty() && !QFileInfo::exists(mCopier->TagFile))
            RemoveDatabase(mCopier->TagFile);
        UpdateDatabaseList();
    };
    if (!maintenance::DatabaseFiles::SiblingSQLiteFiles(source).isEmpty()) {
        // Its log or journal beside it: a program has it open, or one ended without closing it
        // (a crash, a kill), and what it wrote may still be only in the log.
        const QString name = Quoted(QFileInfo(source).fileName());
        Tell(QStringLiteral("Database cannot be copied"),
             maintenance::DatabaseFiles::LockedByNoProcess(source)
                 ? QStringLiteral("The database ") + name +
                       QStringLiteral(" is not open in any program, but it was not closed the last time it "
                                      "was used: the last run of Vantrel Lumo with it (or another program that "
                                      "used it) ended without closing it. It is not safe to copy a database that "
                                      "was not closed. Starting Vantrel Lumo with this database and quitting it "
                                      "closes it.")
                 : QStringLiteral("The database ") + name +
                       QStringLiteral(" is currently in use by another process. It is not safe to copy a database "
                                      "while it is still in use."));
        endUnstarted();
        return;
    }
    if (maintenance::DatabaseFiles::SameFile(source, destination)) {
        // Copying a file onto itself would destroy it: the file stays as it is.
        mImportNote.clear();
        Tell(QStringLiteral("Database not copied"),
             QStringLiteral("The database ") + Quoted(QFileInfo(source).fileName()) +
                 QStringLiteral(" is already at that place; it was left as it is."));
        // The file exists, so its entry stays: an import selects it here, while an export passes
        // an empty path and keeps the selection.
        UpdateDatabaseList(mCopier->TagFile);
        return;
    }
    // The destination and its companions are replaced only when the copy is complete.
    mCopyWork = mCopier->Start(source, destination);
    // mRunning is the common handle that Busy, StopTasks and the sheet use for whichever work is
    // running; mCopyWork keeps the outcome for Copier_PostRun.
    mRunning = mCopyWork;
    ShowProgress(QStringLiteral("Copying "), source, true, &WindowDatabaseManager::Copier_PostRun);
}

// Needs mRunning to be set already, because the sheet follows that handle. A copy gets a bar from
// 0 to 100; a verify or rebuild gets 0 to 0, which Qt draws as busy. `ended` is the PostRun method
// that is called when the work has ended.
void WindowDatabaseManager::ShowProgress(const QString& verb, const QString& file, bool copy, void (WindowDatabaseManager::*ended)())
{
    CloseProgress();
    mProgress = new WindowCopyProgress(this);
    mProgress->ProgressBar1->setRange(0, copy ? 100 : 0);
    mProgress->ProgressBar1->setValue(0);
    mProgress->Label1->setText(verb + QFileInfo(file).fileName() + QStringLiteral("..."));
    // Only a copy can be cancelled; a verify and a rebuild stop only for a quit.
    mProgress->CancelButton->setEnabled(copy);
    mProgress->Follow(mRunning);
    connect(mProgress, &controls::ProgressSheet::WorkEnded, this, ended);
    // open returns at once, so the button handler finishes here and the rest happens in `ended`.
    mProgress->open();
}

// Cut off and forgotten before it is hidden, so nothing the sheet emits on its way out reaches
// this window. Calling it without a sheet does nothing, which lets Copier_Cancelled call it a
// second time.
void WindowDatabaseManager::CloseProgress()
{
    if (!mProgress)
        return;
    mProgress->disconnect(this);
    WindowCopyProgress* sheet = mProgress;
    mProgress = nullptr;
    // Hidden and deleted directly: a close would ask the sheet's reject, which keeps it up while
    // its work runs.
    sheet->hide();
    // Deleted later and not at once, because this runs inside the sheet's own WorkEnded signal
    // when a PostRun method calls it.
    sheet->deleteLater();
}

// Tells three ends apart: cancelled, failed and done. Cancelling is tested first, so a copy the
// user stopped is not told as a failure.
void WindowDatabaseManager::Copier_PostRun()
{
    CloseProgress();
    if (mCopyWork.IsCancelled()) {
        Copier_Cancelled();
        return;
    }
    const QString error = mCopyWork.Failure();
    // Takes the note and empties the member in one step, so a failed copy leaves nothing behind
    // for the next one.
    const QString note = std::exchange(mImportNote, QString());
    if (!error.isEmpty()) {
        // The entry goes only when no file is at the target. A database the import was to replace
        // is still there, since it is replaced only by a complete copy, and stays listed.
        if (!mCopier->TagFile.isEmpty() && !QFileInfo::exists(mCopier->TagFile))
            RemoveDatabase(mCopier->TagFile);
        UpdateDatabaseList();
        Tell(QStringLiteral("Database copy failed"), error);
        emit TaskEnded();
        return;
    }
    // After an import this selects the new file; after an export the path is empty and the
    // selection stays.
    UpdateDatabaseList(mCopier->TagFile);
    if (!note.isEmpty())
        Tell(QStringLiteral("Database imported under another name"), note);
    emit TaskEnded();
}

// Says nothing to the user, who asked for the stop. The list is rebuilt only when an entry was
// removed, since a cancelled copy otherwise changes nothing that it shows.
void WindowDatabaseManager::Copier_Cancelled()
{
    CloseProgress();
    mImportNote.clear();
    // An import that was cancelled leaves no entry without a file.
    if (!mCopier->TagFile.isEmpty() && !QFileInfo::exists(mCopier->TagFile)) {
        RemoveDatabase(mCopier->TagFile);
        UpdateDatabaseList();
    }
    emit TaskEnded();
}

// Deletes the selected file with its companions after a question. The entry is removed only once
// the file is gone from disk, and each file that could not be deleted is named, companions
// included.
void WindowDatabaseManager::DeleteButton_Action()
{
    const QString file = SelectedFile();
    if (file.isEmpty())
        return;
    if (!Ask(QStringLiteral("Are you sure you want to delete the database ") + Quoted(QFileInfo(file).fileName()) +
                 QStringLiteral("?"),
             QStringLiteral("This action cannot be undone"), QStringLiteral("Delete")))
        return;
    // When the file to be deleted is the one in use, the setting moves to the default name first;
    // the list then selects what the setting names, if it is listed.
    if (maintenance::DatabaseFiles::SameFile(file, preferences::AppFolders::DatabaseFile()))
        preferences::AppFolders::SetDatabaseFile(QDir(preferences::AppFolders::ApplicationSupport()).filePath(kDefaultDatabaseName));
    const QStringList failed = maintenance::DatabaseFiles::DeleteWithCompanions(file);
    // The list follows the disk: a file that stays stays listed.
    if (!QFileInfo::exists(file))
        RemoveDatabase(file);
    UpdateDatabaseList(preferences::AppFolders::DatabaseFile());
    if (!failed.isEmpty()) {
        QStringList names;
        for (const QString& left : failed)
            names << Quoted(QDir::toNativeSeparators(left));
        Tell(QStringLiteral("Database not deleted"),
             QStringLiteral("Vantrel Lumo could not delete ") + names.join(QStringLiteral(", ")) + QStringLiteral("."));
    }
}

// Opens the file here to see whether SQLite can read it at all, and only then starts the full
// check as work. The connection in mSelectedDatabase stays open for the check until
// Verifier_PostRun closes it.
void WindowDatabaseManager::VerifyButton_Action()
{
    const QString file = SelectedFile();
    if (file.isEmpty())
        return;
    mSelectedFile = file;
    mSelectedDatabase = std::make_unique<storage::PersistentDatabase>();
    mSelectedDatabase->SetDatabaseFile(file);
    // Opening is lazy in SQLite: reading the header tells a database from any other file.
    const bool connected = mSelectedDatabase->Connect() && mSelectedDatabase->SQLSelect(QStringLiteral("PRAGMA schema_version;"));
    // No work has been started, so the connection is closed here and no PostRun method follows.
    if (!connected) {
        mSelectedDatabase->Close();
        Tell(QStringLiteral("Unable to open database"),
             QStringLiteral("Vantrel Lumo was unable to open the database. It is likely beyond repair."));
        return;
    }
    mVerifyWork = core::WorkCarrier::Start<bool>(QStringLiteral("The database check"),
                                                 [this](core::WorkControl& control) { return Verifier_Run(control); });
    mRunning = mVerifyWork;
    ShowProgress(QStringLiteral("Verifying "), mSelectedFile, false, &WindowDatabaseManager::Verifier_PostRun);
}

// The carrier runs this, and true means corrupted, not passed. It touches no widget; the result
// reaches the user through Verifier_PostRun.
bool WindowDatabaseManager::Verifier_Run(core::WorkControl& control)
{
    QThread::msleep(100);
    storage::PersistentDatabase* database = mSelectedDatabase.get();
    // Lets a quit break into the SQL statement of the check, which StopTasks would otherwise have
    // to wait for to its end. When the interrupt is not accepted, the check is not begun.
    if (!control.SetInterrupt([database] { database->Interrupt(); }))
        return false;
    bool corrupted = false;
    try {
        // Held until the end of the try block and given up there, also when the check throws.
        storage::ExclusiveAccess access(*database, QStringLiteral("WindowDatabaseManager.Verifier.Run"));
        corrupted = database->Corrupted(true);
    } catch (...) {
        corrupted = true;  // a check that cannot run counts as corruption
    }
    // Reached after an exception too, since the catch above keeps it. The interrupt points at the
    // database, so it must be gone before Verifier_PostRun closes that.
    control.SetInterrupt({});
    return corrupted;
}

// Closes the connection before anything else, so a rebuild agreed to below does not find this
// window holding the file open.
void WindowDatabaseManager::Verifier_PostRun()
{
    CloseProgress();
    mSelectedDatabase->Close();
    if (!mVerifyWork.Succeeded()) {
        emit TaskEnded();  // stopped by a quit
        return;
    }
    // Damage counts whether the check returned it or the database object already knows of it. This
    // is read before StartRebuild replaces mSelectedDatabase.
    const bool corrupted = mVerifyWork.Result() || mSelectedDatabase->Corrupted(false);
    // Emitted before the messages below, which wait for the user.
    emit TaskEnded();
    if (!corrupted) {
        Tell(QStringLiteral("Database is ok"), QStringLiteral("No signs of database corruption were found."));
        return;
    }
    if (Ask(QStringLiteral("Database is corrupted"),
            QStringLiteral("This database is corrupted and should be rebuilt. Would you like to rebuild it now? This "
                           "process may take a long time."),
            QStringLiteral("Rebuild")))
        StartRebuild(mSelectedFile);
}

// Asks before starting, since a rebuild cannot be cancelled; after a failed verify,
// Verifier_PostRun asks its own question and goes straight to StartRebuild.
void WindowDatabaseManager::RebuildButton_Action()
{
    const QString file = SelectedFile();
    if (file.isEmpty())
        return;
    if (!Ask(QStringLiteral("Are you sure you want to rebuild the database ") + QFileInfo(file).fileName() +
                 QStringLiteral("?"),
             QStringLiteral("This process can be used to repair a corrupt database or other errors, though may take a "
                            "long time and cannot be cancelled. A backup will be created first."),
             QStringLiteral("Rebuild")))
        return;
    StartRebuild(file);
}

void WindowDatabaseManager::StartRebuild(const QString& file)
{
    // Never connected: nothing of this window holds the file open while it is rebuilt.
    mSelectedFile = file;
    // Replaces the object a verify may have left here, which destroys that one.
    mSelectedDatabase = std::make_unique<storage::PersistentDatabase>();
    mSelectedDatabase->SetDatabaseFile(file);
    mRebuildWork = core::WorkCarrier::Start<maintenance::DatabaseRebuild::Result>(
        QStringLiteral("The database rebuild"), [file](core::WorkControl& control) {
            maintenance::DatabaseRebuild::Result result;
            // A failure is turned into text in the result, so that Rebuilder_PostRun can show the
            // reason. The work itself holds only a copy of the path and uses nothing of the
            // window.
            try {
                result = maintenance::DatabaseRebuild::Run(file, control);
            } catch (const std::exception& failure) {
                result.message = QString::fromUtf8(failure.what());
            } catch (...) {
                result.message = QStringLiteral("Unexpected failure.");
            }
            return result;
        });
    mRunning = mRebuildWork;
    ShowProgress(QStringLiteral("Rebuilding "), mSelectedFile, false, &WindowDatabaseManager::Rebuilder_PostRun);
}

void WindowDatabaseManager::Rebuilder_PostRun()
{
    CloseProgress();
    if (!mRebuildWork.Succeeded()) {
        emit TaskEnded();  // stopped by a quit: the file is as it was
        return;
    }
    const maintenance::DatabaseRebuild::Result result = mRebuildWork.Result();
    // Looked for after a failure as well as a success: a rebuild that failed after making its
    // backup still leaves a file to list.
    const QString backup = maintenance::DatabaseRebuild::BackupName(mSelectedFile);
    if (!backup.isEmpty() && QFileInfo::exists(backup))
        AddDatabase(backup);
    UpdateDatabaseList();
    emit TaskEnded();
    // A rebuild that saved only part of the data still counts as done, and its message is built
    // into the explanation with a full stop added. A complete one is told by its heading alone.
    if (result.ok) {
        Tell(QStringLiteral("Database rebuild complete"),
             result.salvaged
                 ? QStringLiteral("Some of the database was damaged beyond reading and is not in the rebuilt file. ") +
                       result.message + QStringLiteral(". The backup copy keeps the file as it was.")
                 : QString());
        return;
    }
    Tell(QStringLiteral("Database rebuild failed"), result.message);
}

// Starts in the folder that is set now, or in the documents folder when none is. Cancelling the
// dialog changes neither the label nor the setting.
void WindowDatabaseManager::ChooseAutoBackupFolderBtn_Action()
{
    maintenance::DatabaseBackup& backup = maintenance::DatabaseBackup::Instance();
    platform::FileRequest request;
    request.title = QStringLiteral("Backup Folder");
    request.prompt = QStringLiteral("Select folder for backups");
    request.initialFolder = !backup.AutoBackupFolder.isEmpty()
                                ? backup.AutoBackupFolder
                                : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    request.parent = this;
    const QString chosen = platform::Dialogs().ChooseFolder(request);
    if (chosen.isEmpty())
        return;
    // The setting gets the absolute path with forward slashes; native separators are only for the
    // label.
    const QString absolute = QFileInfo(chosen).absoluteFilePath();
    AutoBackupFolder->setText(QDir::toNativeSeparators(absolute));
    maintenance::DatabaseBackup::Instance().SetFolder(absolute);
}

}  // namespace lumo::ui::tools
