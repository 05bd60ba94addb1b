/*
 * Lets the user edit, run, import and export reports through a list beside a form. Picking a row
 * makes SetCurrentReport clone that report into mCurrentReport and load the form; the form's
 * handlers then write changes into the clone and raise the modified flag. SaveCurrentReport hands
 * the clone to the save service, whose answer arrives in SaveEnded. Updating and ListRebuilding
 * keep signals caused by the code's own filling of widgets from counting as user edits. Services
 * have to be installed before the page is first shown, because its opening fills the meter menu
 * and the report list from them.
 */
#include "ui/eventmanager/EventManagerReportsContainer.h"

#include "app/help/HelpButton.h"
#include "app/shell/App.h"
#include "core/trace/LogMessageItem.h"
#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "events/HistoryManager.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "events/reports/ReportDefinitionFile.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "platform/DialogService.h"
#include "platform/gui/WidgetDialogService.h"
#include "preferences/FolderItem.h"
#include "readings/KeyNotFoundException.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"
#include "storage/BackupState.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/ListboxExtensions.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/eventmanager/ActionEmailOptions.h"
#include "ui/eventmanager/AddDeleteSegments.h"
#include "ui/eventmanager/EventListBox.h"
#include "ui/eventmanager/ReportExecuteSheet.h"
#include "ui/eventmanager/ReportPageRules.h"
#include "ui/eventmanager/ReportScheduleEditor.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QStackedWidget>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;
using events::MeterReport;
using ReportPtr = std::shared_ptr<MeterReport>;

namespace {

// One set of services serves all pages of the process. Its functions may be empty, so callers test
// each one before calling it; with nothing installed the page still opens, with empty lists.
ReportsPageServices& Services()
{
    static ReportsPageServices services;
    return services;
}

std::vector<ReportPtr> AllReports()
{
    // Without a source the result is an empty list, so callers can loop over it with no check of
    // their own.
    return Services().allReports ? Services().allReports() : std::vector<ReportPtr>{};
}

// A refused save or removal whose page has closed before the outcome came: told through the
// message queue.
void QueueRefusal(const QString& message, const QString& failure)
{
    platform::MessageRequest request;
    request.message = message;
    request.explanation = failure;
    request.icon = platform::DialogIcon::Stop;
    core::LogMessageItem::Ask(request, {});
}

// Two reports are the same when their row Ids are equal (so any two unsaved ones are).
bool SameReport(const ReportPtr& a, const ReportPtr& b)
{
    // A null on either side gives false, even when both are null. Callers that need "nothing
    // selected and nothing loaded" to count as equal must test that themselves, as
    // ReportsList_Change does.
    return a && b && a->Operator_Compare(b.get()) == 0;
}

// The pair kept in a values row's summary cell: the mask and the key's value type.
struct SummaryPair {
    // Bit n stands for entry n of the summary menu, so 1 means the first entry alone and 5 (1 + 4)
    // means the first and the third.
    qint64 mask = 1;
    // Decides which entries the summary menu offers and how the mask is worded in the cell; it is
    // kept beside the mask because both are needed whenever the cell is redrawn.
    qint64 typeCode = 0;
};
QVariant PairTag(const SummaryPair& pair)
{
    // The order, mask then type code, must match what PairOf reads back.
    return QVariantList{pair.mask, pair.typeCode};
}
SummaryPair PairOf(const QVariant& tag)
{
    // A cell with no tag gives an empty list and so the default pair, mask 1 and type 0, instead
    // of an out-of-range read.
    const QVariantList pair = tag.toList();
    return pair.size() == 2 ? SummaryPair{pair.at(0).toLongLong(), pair.at(1).toLongLong()} : SummaryPair{};
}

CrossPlatformLabel* RightLabel(const QString& text, QWidget* parent)
{
    auto* label = new CrossPlatformLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A date picker and time picker's date-time: the picked day at the picked hour and minute, local.
QDateTime JoinDateTime(const controls::CalendarPopup_Container& date,
                       const controls::TimeDigitPicker_Container& time)
{
    // With no day picked, today is used, so setting just the time still gives a full moment.
    // Seconds are dropped: 14:35:20 becomes 14:35:00.
    const QDate day = date.SelectedDate() ? date.SelectedDate()->date() : QDate::currentDate();
    const QTime clock = time.Time().time();
    return core::Date::LocalDateTime(day, QTime(clock.hour(), clock.minute(), 0));
}

} // namespace

void EventManagerReportsContainer::InstallServices(ReportsPageServices services)
{
    // Replaces the whole set at once, for open pages too. An open page keeps its connection to the
    // earlier meter manager, though, since Event_Opening connects a single time per page.
    Services() = std::move(services);
}

EventManagerReportsContainer::EventManagerReportsContainer(events::HistoryManager& history, QWidget* parent)
    : EventManagerContainer(parent), mHistory(history)
{
    // Builds and connects the widgets but loads no data; that waits for the first show event.
    BuildForm();
    // Shows the choices as tickable entries and returns the index of the one chosen, or -1 when
    // the menu is dismissed. It is held as a replaceable function, and ColumnsList_CellClick
    // treats an empty one as a dismissal.
    PopupSummaryMenu = [this](const QStringList& items, const QList<bool>& ticked, const QPoint& at) {
        QMenu menu(this);
        for (int i = 0; i < items.size(); ++i) {
            QAction* item = menu.addAction(items.at(i));
            item->setCheckable(true);
            item->setChecked(ticked.value(i));
            item->setData(i);
        }
        // The chosen action belongs to the menu on the stack, so its index has to be read before
        // this function returns.
        QAction* chosen = platform::RunPopupMenu(menu, at, this);
        return chosen ? chosen->data().toInt() : -1;
    };
}

EventManagerReportsContainer::~EventManagerReportsContainer() = default;

void EventManagerReportsContainer::BuildForm()
{
    // Sets the design size on which PlaceControls bases its offsets. The widget is still hidden,
    // so Qt holds back the resize event until it is shown; handled right here, that event would
    // reach PlaceControls before the controls exist.
    resize(980, 610);
    setAttribute(Qt::WA_TranslucentBackground);

    ReportsList = new EventListBox(this);
    ReportsList->SetColumnCount(2);
    ReportsList->SetHeadingText(QStringLiteral("\u2713\tReports"));
    ReportsList->SetColumnWidths(QStringLiteral("24,*"));
    ReportsList->SetDefaultRowHeight(24);
    // Column 0 is the tick box bound to a report's Enabled and column 1 is its name;
    // ReportsList_CellAction relies on that numbering.
    ReportsList->SetColumnCheckBox(0, true);
    ReportsList->SetColumnAlignment(0, Qt::AlignCenter);
    ReportsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ReportsList->setAccessibleName(QStringLiteral("Reports"));
    AddDeleteButtons = new AddDeleteSegments(
        {QStringLiteral("New Report"), QStringLiteral("Delete Report"), QStringLiteral("Duplicate Report")}, this);
    connect(AddDeleteButtons, &AddDeleteSegments::Action, this,
            [this](int segment) { AddDeleteButtons_Action(segment); });

    NameLabel = RightLabel(QStringLiteral("Name:"), this);
    NameField = new CrossPlatformTextField(this);
    NameField->setAccessibleName(QStringLiteral("Name"));
    MeterLabel = RightLabel(QStringLiteral("Meter:"), this);
    MeterMenu = new CrossPlatformPopupMenu(this);
    MeterMenu->setAccessibleName(QStringLiteral("Meter"));
    ColumnsLabel = RightLabel(QStringLiteral("Values:"), this);
    ColumnsList = new EventListBox(this);
    // Column 0 ticks the value into the report, column 1 shows its title, and column 2 shows the
    // summary types and carries the PairTag behind that text.
    ColumnsList->SetColumnCount(3);
    ColumnsList->SetHeadingText(QStringLiteral(" \tColumn\tSummary"));
    ColumnsList->SetColumnWidths(QStringLiteral("22,*,250"));
    ColumnsList->SetDefaultRowHeight(22);
    ColumnsList->SetColumnCheckBox(0, true);
    ColumnsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ColumnsList->setAccessibleName(QStringLiteral("Values"));

    scheduleEnabled = new CrossPlatformCheckBox(QStringLiteral("Schedule:"), this);
    SetScheduleButton = new CrossPlatformPushButton(QStringLiteral("Set\u2026"), this);
    SetScheduleButton->setAccessibleName(QStringLiteral("Set schedule"));
    FormatLabel = RightLabel(QStringLiteral("Format:"), this);
    FormatMenu = new CrossPlatformPopupMenu(this);
    // The row order matters: SetCurrentReport selects row int(report.Format), and
    // FormatMenu_Change reads row 1 as Excel CSV. A new format has to keep the rows in step with
    // the enum.
    FormatMenu->AddRow(QStringLiteral("CSV"));
    FormatMenu->AddRow(QStringLiteral("Excel CSV"));
    FormatMenu->SetListIndex(0);
    FormatMenu->setAccessibleName(QStringLiteral("Format"));

    ActionLabel = new QLabel(QStringLiteral("Action:"), this);
    ActionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ActionPanel = new controls::LumoTabPanelController(this);
    ActionPanel->setAccessibleName(QStringLiteral("Action"));
    PagePanel1 = new QStackedWidget(ActionPanel);
    auto* emailPage = new QWidget(PagePanel1);
    auto* filePage = new QWidget(PagePanel1);
    // Page 0 is e-mail and page 1 is file. ActionPanel_Change and SetCurrentReport use these
    // numbers, and the panel headings set below must keep the same order.
    PagePanel1->addWidget(emailPage);
    PagePanel1->addWidget(filePage);
    auto* addressLabel = RightLabel(QStringLiteral("Recipient:"), emailPage);
    addressLabel->setGeometry(20, 15, 68, 20);
    AddressField = new CrossPlatformTextField(emailPage);
    AddressField->setAccessibleName(QStringLiteral("Recipient"));
    EmailOptionsButton = new CrossPlatformPushButton(QStringLiteral("Advanced\u2026"), emailPage);
    EmailOptionsButton->setAccessibleName(QStringLiteral("E-mail options"));
    auto* folderLabel = RightLabel(QStringLiteral("Folder:"), filePage);
    folderLabel->setGeometry(20, 15, 68, 20);
    FolderField = new CrossPlatformTextField(filePage);
    FolderField->setReadOnly(true);
    FolderField->setAccessibleName(QStringLiteral("Folder"));
    BrowseButton = new CrossPlatformPushButton(QStringLiteral("Choose\u2026"), filePage);
    BrowseButton->setAccessibleName(QStringLiteral("Choose folder"));
    ActionPanel->GetPagePanel.Set([this] { return PagePanel1; });
    ActionPanel->GetPanelHeadings.Set([] {
        return std::optional<QStringList>({QStringLiteral("EMail"), QStringLiteral("File")});
    });

    DataLabel = new QLabel(QStringLiteral("Records:"), this);
    DataLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RangePanel = new controls::LumoTabPanelController(this);
    RangePanel->setAccessibleName(QStringLiteral("Records"));
    PagePanel2 = new QStackedWidget(RangePanel);
    auto* recentPage = new QWidget(PagePanel2);
    auto* sincePage = new QWidget(PagePanel2);
    auto* betweenPage = new QWidget(PagePanel2);
    // The page index is stored as the report's RecordRange: 0 for the most recent records, 1 for
    // all since a moment, 2 for those between two moments. Changing the order would change what
    // stored reports mean.
    for (QWidget* page : {recentPage, sincePage, betweenPage})
        PagePanel2->addWidget(page);
    RightLabel(QStringLiteral("Most recent:"), recentPage)->setGeometry(13, 15, 81, 22);
    RecordCountField = new CrossPlatformTextField(recentPage);
    RecordCountField->SetText(QStringLiteral("1000"));
    RecordCountField->setAccessibleName(QStringLiteral("Most recent records"));
    RecordCountField->setGeometry(106, 15, 79, 22);
    (new QLabel(QStringLiteral("records"), recentPage))->setGeometry(197, 15, 146, 22);
    (new QLabel(QStringLiteral("All since:"), sincePage))->setGeometry(16, 15, 62, 23);
    SinceDate = new controls::CalendarPopup_Container(sincePage);
    SinceDate->setGeometry(77, 14, 150, 24);
    SinceDate->setAccessibleName(QStringLiteral("Since date"));
    SinceTime = new controls::TimeDigitPicker_Container(sincePage);
    SinceTime->setGeometry(232, 14, 90, 24);
    SinceTime->setAccessibleName(QStringLiteral("Since time"));
    (new QLabel(QStringLiteral("Beginning:"), betweenPage))->setGeometry(8, 14, 60, 20);
    BetweenFromDate = new controls::CalendarPopup_Container(betweenPage);
    BetweenFromDate->setGeometry(76, 13, 150, 24);
    BetweenFromDate->setAccessibleName(QStringLiteral("Beginning date"));
    BetweenFromTime = new controls::TimeDigitPicker_Container(betweenPage);
    BetweenFromTime->setGeometry(229, 13, 90, 24);
    BetweenFromTime->setAccessibleName(QStringLiteral("Beginning time"));
    (new QLabel(QStringLiteral("and"), betweenPage))->setGeometry(325, 14, 22, 20);
    BetweenToDate = new controls::CalendarPopup_Container(betweenPage);
    BetweenToDate->setGeometry(351, 13, 150, 24);
    BetweenToDate->setAccessibleName(QStringLiteral("End date"));
    BetweenToTime = new controls::TimeDigitPicker_Container(betweenPage);
    BetweenToTime->setGeometry(504, 13, 90, 24);
    BetweenToTime->setAccessibleName(QStringLiteral("End time"));
    for (controls::TimeDigitPicker_Container* time : {SinceTime, BetweenFromTime, BetweenToTime})
        time->SetTimeMode(24);
    RangePanel->GetPagePanel.Set([this] { return PagePanel2; });
    RangePanel->GetPanelHeadings.Set([] {
        return std::optional<QStringList>(
            {QStringLiteral("Recent"), QStringLiteral("Since"), QStringLiteral("Between")});
    });

    summarizeEnabled = new CrossPlatformCheckBox(QStringLiteral("Summarize:"), this);
    SummarizeGroupbox = new controls::LumoGroupBox(this);
    (new QLabel(QStringLiteral("Time steps:"), SummarizeGroupbox))->setGeometry(9, 18, 74, 20);
    SummarizeRangeFrom = new controls::NumberField(SummarizeGroupbox);
    SummarizeRangeFrom->SetText(QStringLiteral("0"));
    SummarizeRangeFrom->setAccessibleName(QStringLiteral("Time steps"));
    SummarizeRangeFrom->setGeometry(85, 17, 55, 22);
    SummarizeBy = new CrossPlatformPopupMenu(SummarizeGroupbox);
    // Stays disabled while it has no rows; SetSummaryStuff enables it when it fills the menu.
    SummarizeBy->setEnabled(false);
    SummarizeBy->setAccessibleName(QStringLiteral("Summarize by"));
    SummarizeBy->setGeometry(146, 16, 109, 22);
    rangeIllustration = new QLabel(SummarizeGroupbox);
    QPalette grey = rangeIllustration->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    rangeIllustration->setPalette(grey);
    (new QLabel(QStringLiteral("Maximum lines in report:"), SummarizeGroupbox))->setGeometry(9, 49, 160, 20);
    SummaryMaxLines = new controls::NumberField(SummarizeGroupbox);
    SummaryMaxLines->SetText(QStringLiteral("0"));
    SummaryMaxLines->setAccessibleName(QStringLiteral("Maximum lines in report"));
    SummaryMaxLines->setGeometry(179, 48, 46, 22);
    (new QLabel(QStringLiteral("(0 = unlimited)"), SummarizeGroupbox))->setGeometry(228, 49, 94, 20);

    RunButton = new CrossPlatformPushButton(QStringLiteral("Run Report"), this);
    ImportButton = new CrossPlatformPushButton(QStringLiteral("Import..."), this);
    ExportButton = new CrossPlatformPushButton(QStringLiteral("Export..."), this);
    RevertButton = new CrossPlatformPushButton(QStringLiteral("Revert"), this);
    SaveButton = new CrossPlatformPushButton(QStringLiteral("Save"), this);
    // No report is loaded yet, so there is nothing these buttons could act on; from the opening
    // onwards CheckControlsEnabled sets their state.
    for (QWidget* button :
         std::initializer_list<QWidget*>{RunButton, ImportButton, ExportButton, RevertButton, SaveButton})
        button->setEnabled(false);
    SetSaveAndRevertButtons(SaveButton, RevertButton);
    SetListAndFileButtons(AddDeleteButtons, ExportButton, ImportButton);

    // PlaceControls looks these buttons up again by the same names, so a name added here needs a
    // place in its table too.
    for (const char* name : {"info_report_name", "info_report_values", "info_report_schedule_format",
                             "info_report_run", "info_report_import_export"})
        app::help::HelpButton(this, QLatin1String(name));
    // The summarising help goes with its group (hidden with it); the action and range helps with their pages.
    info_report_summarize = app::help::HelpButton(SummarizeGroupbox, QStringLiteral("info_report_summarize"));
    app::help::HelpButton(emailPage, QStringLiteral("info_report_email"), QRect(0, 15, 20, 20));
    app::help::HelpButton(filePage, QStringLiteral("info_report_file"), QRect(0, 15, 20, 20));
    app::help::HelpButton(recentPage, QStringLiteral("info_report_recent"), QRect(0, 15, 20, 20));
    app::help::HelpButton(sincePage, QStringLiteral("info_report_since"), QRect(0, 15, 20, 20));
    app::help::HelpButton(betweenPage, QStringLiteral("info_report_between"), QRect(0, 15, 20, 20));

    // Needs every control to exist, since it sets the geometry of each one without a null check.
    // The signals are connected after it, so the starting texts set above reach no handler.
    PlaceControls();

    connect(ReportsList, &controls::Listbox::SelectionChanged, this,
            &EventManagerReportsContainer::ReportsList_Change);
    ReportsList->OnCellAction = [this](int row, int column) { ReportsList_CellAction(row, column); };
    connect(NameField, &CrossPlatformTextField::TextChange, this,
            &EventManagerReportsContainer::NameField_TextChange);
    connect(MeterMenu, &CrossPlatformPopupMenu::Change, this,
            &EventManagerReportsContainer::MeterMenu_Change);
    connect(FormatMenu, &CrossPlatformPopupMenu::Change, this,
            &EventManagerReportsContainer::FormatMenu_Change);
    ColumnsList->OnCellAction = [this](int row, int column) {
        // The modifier is read at the moment of the click and passed as an argument, so the
        // handler itself does not depend on the keyboard. Qt maps ControlModifier to the Command
        // key on macOS.
        ColumnsList_CellAction(row, column, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    };
    // The keyboard reaches the summary types too: the menu key on a row opens its menu.
    ColumnsList->OnMenuKey = [this](int row) {
        const QRect cell = ColumnsList->CellRect(row, 2);
        // ColumnsList_CellClick returns false on each of its paths, so the negation yields true
        // once the menu has been offered. Testing SummaryMenuOffered first makes a row without a
        // menu return false. The menu opens at the middle of the cell, as there is no mouse
        // position to use.
        return SummaryMenuOffered(row) &&
               !ColumnsList_CellClick(row, 2, ColumnsList->viewport()->mapToGlobal(cell.center()));
    };
    ColumnsList->OnCellClick = [this](int row, int column, const QPoint& at) {
        return ColumnsList_CellClick(row, column, at);
    };
    connect(scheduleEnabled, &CrossPlatformCheckBox::Action, this,
            &EventManagerReportsContainer::scheduleEnabled_Action);
    connect(SetScheduleButton, &CrossPlatformPushButton::Action, this,
            &EventManagerReportsContainer::SetScheduleButton_Action);
    connect(ActionPanel, &controls::LumoTabPanelController::Change, this,
            &EventManagerReportsContainer::ActionPanel_Change);
    connect(AddressField, &CrossPlatformTextField::TextChange, this,
            &EventManagerReportsContainer::AddressField_TextChange);
    connect(EmailOptionsButton, &CrossPlatformPushButton::Action, this,
            &EventManagerReportsContainer::EmailOptionsButton_Action);
    connect(BrowseButton, &CrossPlatformPushButton::Action, this,
            &EventManagerReportsContainer::BrowseButton_Action);
    connect(RangePanel, &controls::LumoTabPanelController::Change, this,
            &EventManagerReportsContainer::RangePanel_Change);
    connect(RecordCountField, &CrossPlatformTextField::TextChange, this,
            &EventManagerReportsContainer::RecordCountField_TextChange);
    // The date and time pickers of a pair share one handler, because the report stores a single
    // moment that must be put together from both whichever of them changed.
    for (const auto& [date, time] :
         {std::pair{SinceDate, SinceTime}, std::pair{BetweenFromDate, BetweenFromTime},
          std::pair{BetweenToDate, BetweenToTime}}) {
        // Init captures are used because a C++17 lambda cannot capture structured bindings by
        // name.
        connect(date, &controls::CalendarPopup_Container::DateSelection, this,
                [this, date = date, time = time] { DateTime_Change(date, time); });
        connect(time, &controls::TimeDigitPicker_Container::SelectedTime, this,
                [this, date = date, time = time] { DateTime_Change(date, time); });
    }
    connect(summarizeEnabled, &CrossPlatformCheckBox::Action, this,
            &EventManagerReportsContainer::summarizeEnabled_Action);
    connect(SummarizeBy, &CrossPlatformPopupMenu::Change, this,
            &EventManagerReportsContainer::SummarizeBy_Change);
    connect(SummarizeRangeFrom, &CrossPlatformTextField::TextChange, this,
            &EventManagerReportsContainer::SummarizeRangeFrom_TextChange);
    connect(SummaryMaxLines, &CrossPlatformTextField::TextChange, this,
            &EventManagerReportsContainer::SummaryMaxLines_TextChange);
    connect(RunButton, &CrossPlatformPushButton::Action, this,
            &EventManagerReportsContainer::RunButton_Action);
    // Import hands back its problem as text and the button shows it, so Import can also be called
    // without a message box for that text.
    connect(ImportButton, &CrossPlatformPushButton::Action, this, [this] { ShowImportProblem(Import()); });
    connect(ExportButton, &CrossPlatformPushButton::Action, this, &EventManagerReportsContainer::Export);
    connect(RevertButton, &CrossPlatformPushButton::Action, this,
            &EventManagerReportsContainer::RevertButton_Action);
    connect(SaveButton, &CrossPlatformPushButton::Action, this,
            &EventManagerReportsContainer::SaveCurrentReport);

}

// Works out every position anew from the current size, so it can be called any number of times.
// For example, at 1080 x 650 dx is 100 and dy is 40: NameField widens from 607 to 707, SaveButton
// moves from (880, 570) to (980, 610), and MeterMenu stays where it was.
void EventManagerReportsContainer::PlaceControls()
{
    // Designed at 980 x 610; controls locked right or bottom move with the page's size.
    const int dx = width() - 980;
    const int dy = height() - 610;
    ReportsList->setGeometry(20, 20, 194, 537 + dy);
    AddDeleteButtons->move(20, 570 + dy);
    NameLabel->setGeometry(240, 20, 65, 22);
    NameField->setGeometry(315, 20, 607 + dx, 22);
    MeterLabel->setGeometry(240, 55, 65, 20);
    MeterMenu->setGeometry(315, 54, 273, 20);
    ColumnsLabel->setGeometry(240, 87, 65, 20);
    // This list takes up the extra height, which is why the controls beneath it shift by dy while
    // the name and meter rows above keep their place.
    ColumnsList->setGeometry(315, 87, 607 + dx, 175 + dy);
    scheduleEnabled->setGeometry(225, 273 + dy, 88, 20);
    SetScheduleButton->setGeometry(315, 273 + dy, 67, 20);
    FormatLabel->setGeometry(396, 274 + dy, 75, 20);
    FormatMenu->setGeometry(483, 273 + dy, 113, 20);
    ActionLabel->setGeometry(240, 344 + dy, 65, 20);
    ActionPanel->setGeometry(315, 305 + dy, 645 + dx, 77);
    // The pages sit inside ActionPanel with 4 pixels left on each side: 645 - 4 - 637 = 4,
    // whatever dx is. PagePanel2 has the same inset in RangePanel, so a change to one panel's
    // width needs the same change here.
    PagePanel1->setGeometry(4, 26, 637 + dx, 49);
    AddressField->setGeometry(91, 15, 384 + dx, 22);
    EmailOptionsButton->setGeometry(486 + dx, 15, 102, 20);
    FolderField->setGeometry(100, 15, 403 + dx, 20);
    BrowseButton->setGeometry(515 + dx, 15, 74, 20);
    DataLabel->setGeometry(240, 432 + dy, 65, 20);
    RangePanel->setGeometry(315, 392 + dy, 645 + dx, 77);
    PagePanel2->setGeometry(4, 26, 637 + dx, 49);
    summarizeEnabled->setGeometry(219, 494 + dy, 88, 20);
    SummarizeGroupbox->setGeometry(315, 475 + dy, 645 + dx, 82);
    rangeIllustration->setGeometry(267, 18, 338 + dx, 20);
    RunButton->setGeometry(322, 569 + dy, 117, 20);
    ImportButton->setGeometry(559 + dx, 570 + dy, 80, 20);
    ExportButton->setGeometry(651 + dx, 569 + dy, 80, 20);
    RevertButton->setGeometry(788 + dx, 569 + dy, 80, 20);
    SaveButton->setGeometry(880 + dx, 570 + dy, 80, 20);
    const std::pair<const char*, QRect> helps[] = {
        {"info_report_name", QRect(929 + dx, 20, 20, 20)},
        {"info_report_values", QRect(929 + dx, 86, 20, 20)},
        {"info_report_schedule_format", QRect(929 + dx, 273 + dy, 20, 20)},
        {"info_report_run", QRect(451, 570 + dy, 20, 20)},
        {"info_report_import_export", QRect(739 + dx, 570 + dy, 20, 20)}};
    // Looks at direct children alone, so the help buttons inside the tab pages are not touched; a
    // name that is not found is skipped.
    for (const auto& [name, place] : helps)
        if (auto* help = findChild<app::help::InfoButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            help->setGeometry(place);
    info_report_summarize->setGeometry(614 + dx, 18, 20, 20);
    // The page helps keep their distance from the right edge of their page panel.
    for (QWidget* page : {PagePanel1->widget(0), PagePanel1->widget(1), PagePanel2->widget(0),
                          PagePanel2->widget(1), PagePanel2->widget(2)})
        for (auto* help : page->findChildren<app::help::InfoButton*>(QString(), Qt::FindDirectChildrenOnly))
            help->move(PagePanel1->width() - 40, 15);
}

void EventManagerReportsContainer::resizeEvent(QResizeEvent* event)
{
    EventManagerContainer::resizeEvent(event);
    PlaceControls();
}

void EventManagerReportsContainer::showEvent(QShowEvent* event)
{
    EventManagerContainer::showEvent(event);
    // Later shows skip the opening, so hiding and showing the page keeps the edits, connects no
    // signal twice and adds no meter twice. The flag is raised before the call so that another
    // show event during the opening does not start it again.
    if (!mOpened) {
        mOpened = true;
        Event_Opening();
    }
}

void EventManagerReportsContainer::Event_Opening()
{
    // A meter being removed leaves the meters offered at once; its reports go at the end.
    if (const auto manager = Services().manager.lock())
        connect(manager.get(), &meters::MeterManager::MeterChanged, this,
                [this](qint64, const meters::HeldMeterChange& change) {
                    using Kind = meters::HeldMeterChange::Kind;
                    // A renumbering is followed once it is done, when the new number can be looked
                    // up. A dropped meter leaves at once, a deleted one when the deletion is done.
                    // The zeros tell FollowMeters that no number is replaced, just that meters
                    // which have gone must be cleared.
                    if (change.kind == Kind::Renumbered && change.done)
                        FollowMeters(change.oldNumber, change.newNumber);
                    else if (change.kind == Kind::Dropped || (change.kind == Kind::Deleted && change.done))
                        FollowMeters(0, 0);
                });
    rangeIllustration->clear();
    // The meters come first, because loading a report finds its meter by searching the rows of
    // this menu. UpdateMetersList appends, which is right here as the menu is still empty.
    UpdateMetersList();
    UpdateReportsList();
    CheckControlsEnabled();
    CheckForAdvancedMode();
}

// ---------------------------------------------------------------- the working copy

void EventManagerReportsContainer::SetCurrentReport(const ReportPtr& value)
{
    // Loading the report that is already loaded does nothing, which protects edits in progress. To
    // force a reload, or to replace one unsaved report by another (both have row Id 0), callers
    // first pass nullptr and then the report, as Revert, Duplicate and New do.
    if (!mCurrentReport)
        SetModified(false);
    else if (SameReport(value, mCurrentReport))
        return;
    // The setters below can fire the same signals as the user's typing. While this flag is up the
    // handlers leave the report alone, so a half-loaded form cannot write old field values into
    // the new copy.
    Updating = true;
    // A clone keeps the edits away from the listed report until Save. For a null value a blank
    // report stands in, so that the same code can reset the fields; it is dropped again near the
    // end.
    mCurrentReport = value ? value->Clone() : std::make_shared<MeterReport>();
    const MeterReport& report = *mCurrentReport;
    NameField->SetText(report.Name);
    // A range outside 0 to 2 has no page, so the page now showing stays; the report's own value is
    // not corrected.
    RangePanel->SetValue(report.RecordRange >= 0 && report.RecordRange <= 2 ? report.RecordRange
                                                                            : RangePanel->Value());
    RecordCountField->SetText(QString::number(report.MaximumRecordCount));
    const auto showDate = [](controls::CalendarPopup_Container* date,
                             controls::TimeDigitPicker_Container* time,
                             const std::optional<QDateTime>& moment) {
        // An unset moment is passed on to the date picker, while the time picker keeps the time it
        // showed before, since it has no call here for "none".
        date->SetSelectedDate(moment);
        if (moment)
            time->SetTime(*moment);
    };
    showDate(SinceDate, SinceTime, report.SinceDate);
    showDate(BetweenFromDate, BetweenFromTime, report.BetweenFromDate);
    showDate(BetweenToDate, BetweenToTime, report.BetweenToDate);
    // Ticked as the run summarises: a report without a summary key (a new one, or one stored
    // before reports could summarise) runs unsummarised.
    summarizeEnabled->SetValue(report.Summarizing());
    // Refills SummarizeBy, so it must run before the search for the report's break below. It runs
    // after the tick box is set because the summary texts depend on that box.
    SetSummaryStuff();
    // Stays -1 when the report's break is not among the rows, in which case no row is selected.
    // The report keeps its own text, since SummarizeBy_Change does not write while Updating is up.
    int breakRow = -1;
    for (int row = 0; row < SummarizeBy->RowCount(); ++row)
        if (SummarizeBy->List(row).compare(report.SummaryBreak, Qt::CaseInsensitive) == 0) {
            breakRow = row;
            break;
        }
    SummarizeBy->SetListIndex(breakRow);
    // The handler of this field still redraws rangeIllustration during loading; just the writing
    // to the report is held back. The break is selected first, so the illustration can use both.
    SummarizeRangeFrom->SetValue(report.SummaryRangeFrom);
    SummaryMaxLines->SetValue(report.SummaryMaxLines);
    scheduleEnabled->SetValue(report.ScheduleEnabled);

    // Stays -1 for a report without a meter and for one whose meter is not in the menu, which
    // leaves the values list empty.
    int meterRow = -1;
    for (int row = 0; row < MeterMenu->RowCount(); ++row)
        if (MeterMenu->RowTag(row).toLongLong() == report.MeterNumber) {
            meterRow = row;
            break;
        }
    // A different row lets MeterMenu_Change rebuild the values. With the same row that handler
    // cannot be counted on, yet the values still need rebuilding, because two reports on one meter
    // can have different columns ticked.
    if (meterRow != MeterMenu->ListIndex()) {
        MeterMenu->SetListIndex(meterRow);
    } else {
        UpdateValuesList();
        CheckForAdvancedMode();
    }
    FormatMenu->SetListIndex(int(report.Format));
    // Any other action leaves the page that was showing, as there is no page to stand for it.
    if (report.Action() == MeterReport::Email || report.Action() == MeterReport::File)
        ActionPanel->SetValue(report.Action() == MeterReport::Email ? 0 : 1);
    AddressField->SetText(mCurrentReport->DestinationAddress());
    const auto folder = report.DestinationFolder();
    FolderField->SetText(folder ? QDir::toNativeSeparators(folder->Path()) : QString());
    FolderField->setToolTip(FolderField->Text());
    if (!value) {
        mCurrentReport.reset();
        RecordCountField->SetText(QString());
        RangePanel->SetValue(0);
    }
    CheckForAdvancedMode();
    // The flag comes down before the last call; SetModified(false) then also brings the buttons in
    // line with the new report through CheckControlsEnabled.
    Updating = false;
    SetModified(false);
}

void EventManagerReportsContainer::SetModified(bool modified)
{
    // Counts edits and is not reset by a save. SaveCurrentReport notes the count and SaveEnded
    // compares it: noted at 7 and still 7 means nothing was edited meanwhile, while 8 means a
    // newer edit has raised the modified flag by itself.
    if (modified)
        ++mEdits;
    EventManagerContainer::SetModified(modified);
    CheckControlsEnabled();
}

void EventManagerReportsContainer::CheckControlsEnabled()
{
    const bool loaded = bool(mCurrentReport);
    // A report must be loaded and ReadyToSave before it can be saved or run. A save in progress
    // holds back the next save but not a run, so mSaving enters one of the two calls below and not
    // the other.
    const bool complete = loaded && mCurrentReport->ReadyToSave();
    const bool rowSelected = ReportsList->ListIndex() >= 0;
    UpdateEditorButtons(loaded, complete && !mSaving, rowSelected);
    RunButton->setEnabled(complete);
    SetScheduleButton->setEnabled(loaded && scheduleEnabled->Value());
    ActionPanel->SetEnable(loaded);
    for (QWidget* control :
         std::initializer_list<QWidget*>{ColumnsList, ColumnsLabel, MeterMenu, MeterLabel, NameField,
                                         NameLabel, FormatMenu, FormatLabel, scheduleEnabled})
        control->setEnabled(loaded);
    RangePanel->SetEnable(loaded);
    // Enabling follows the tick box, while whether the group is seen at all is decided in
    // CheckForAdvancedMode.
    SummarizeGroupbox->setEnabled(loaded && summarizeEnabled->Value());
}

void EventManagerReportsContainer::CheckForAdvancedMode()
{
    // With no meter selected the rule is asked with an empty type. Just the visibility changes
    // here: hiding the controls does not alter the report's summary settings.
    const auto meter = SelectedMeter();
    const bool show = ReportPageRules::SummarisingOffered(meter ? std::optional<qint64>(meter->Type()) : std::nullopt);
    summarizeEnabled->setVisible(show);
    SummarizeGroupbox->setVisible(show);
}

// ---------------------------------------------------------------- the list

ReportPtr EventManagerReportsContainer::ReportOfRow(int row) const
{
    // Covers -1, the index of "no selection". The report is taken from the row's tag and not by
    // counting, so the result stays right after the user has sorted the list. For stored reports
    // the tag is the service's own object, not a clone.
    if (row < 0 || row >= ReportsList->RowCount())
        return nullptr;
    return ReportsList->RowTag(row).value<ReportPtr>();
}

void EventManagerReportsContainer::UpdateReportsList(const ReportPtr& given)
{
    // Deleting rows and selecting one again would otherwise look like the user changing the
    // selection, and ReportsList_Change could ask about unsaved edits or load another report in
    // the middle of the rebuild.
    ListRebuilding = true;
    // Without an argument the selection stays with the report being edited.
    const ReportPtr select = given ? given : mCurrentReport;
    ReportsList->DeleteAllRows();
    const auto addRow = [&](const ReportPtr& report, const QString& name) {
        ReportsList->Listbox::AddRow(QStringList{QString(), name});
        const int row = ReportsList->LastIndex();
        ReportsList->SetCellCheck(row, 0, report->Enabled);
        ReportsList->SetRowTag(row, QVariant::fromValue(report));
    };
    for (const ReportPtr& report : AllReports())
        addRow(report, report->Name);
    // A report with row Id 0 is not yet stored, so its row is made from the working copy itself.
    // The text "New Report" is just shown in the list; the report's Name stays empty.
    if (mCurrentReport && mCurrentReport->RowID == 0)
        addRow(mCurrentReport,
               mCurrentReport->Name.isEmpty() ? QStringLiteral("New Report") : mCurrentReport->Name);
    // The order the user chose by a heading, if any; else the registry's.
    for (int column = 0; column < ReportsList->ColumnCount(); ++column)
        if (ReportsList->ColumnSortDirection(column) != 0) {
            ReportsList->SortRows(column);
            break;
        }
    // The row is searched after the sorting, which may have moved it, and by row Id, since the
    // list holds other objects than the clone being edited. No match leaves -1, no selection.
    int selected = -1;
    for (int row = 0; row < ReportsList->RowCount() && selected < 0; ++row)
        if (SameReport(select, ReportOfRow(row)))
            selected = row;
    ReportsList->SetListIndex(selected);
    ListRebuilding = false;
}

void EventManagerReportsContainer::SyncReportListIndex()
{
    // Puts the selection back on the loaded report after the user has declined to leave it. The
    // selection change this makes ends early in ReportsList_Change, because the row and the
    // working copy are then the same report.
    int match = -1;
    for (int row = 0; mCurrentReport && row < ReportsList->RowCount(); ++row)
        if (SameReport(ReportOfRow(row), mCurrentReport)) {
            match = row;
            break;
        }
    ReportsList->SetListIndex(match);
}

void EventManagerReportsContainer::ReportsList_Change()
{
    if (Updating || ListRebuilding)
        return;
    // The report is held before CanClose is asked: a save made on the way out rebuilds the list,
    // after which the row number could point to a different report.
    const ReportPtr selected = ReportOfRow(ReportsList->ListIndex());
    if (SameReport(selected, mCurrentReport) || (!selected && !mCurrentReport)) {
        CheckControlsEnabled();
        return;
    }
    if (CanClose()) {
        SetCurrentReport(selected);
        // The list is built again after the switch, which also removes the row of an unsaved
        // report that has just been left.
        UpdateReportsList(selected);
        CheckControlsEnabled();
    } else {
        SyncReportListIndex();
    }
}

void EventManagerReportsContainer::ReportsList_CellAction(int row, int column)
{
    if (Updating || column != 0)
        return;
    const ReportPtr report = ReportOfRow(row);
    if (!report)
        return;
    // Goes straight into the listed report and not through the working copy, so a tick counts
    // without the Save button.
    report->Enabled = ReportsList->CellCheck(row, 0);
    if (report == mCurrentReport || SameReport(report, mCurrentReport)) {
        // The edited report: its working copy follows the box, so that a later Save keeps it.
        mCurrentReport->Enabled = report->Enabled;
    }
    if (Modified())
        return;
    if (report->RowID == 0) {
        // The unsaved new report is not stored by a tick: it is stored, complete, by Save.
        return;
    }
    if (!Services().saveReport)
        return;
    // The answer may come after the page has been closed and deleted; the QPointer is then null
    // and the refusal goes through the message queue.
    QPointer<EventManagerReportsContainer> self(this);
    // Name, Id and box are copied now, so that the message and the undoing below match this tick
    // even if the report changes before the answer comes.
    Services().saveReport(report, [self, name = report->Name, rowId = report->RowID,
                                   enabled = report->Enabled](const QString& failure) {
        if (failure.isEmpty())
            return;
        const QString message = QStringLiteral("The report \"%1\" could not be saved.").arg(name);
        if (!self)
            return QueueRefusal(message, failure);
        // The registry shows the stored box again, and so does an unedited working copy.
        if (self->mCurrentReport && self->mCurrentReport->RowID == rowId && !self->Modified())
            self->mCurrentReport->Enabled = !enabled;
        self->UpdateReportsList();
        self->Tell(message, failure, platform::DialogIcon::Stop);
    });
}

// ---------------------------------------------------------------- new, delete, duplicate, save, revert

void EventManagerReportsContainer::Tell(const QString& message, const QString& explanation,
                                        platform::DialogIcon icon)
{
    AskOnWindow(message, explanation, QStringLiteral("OK"), {}, {}, icon);
}

void EventManagerReportsContainer::AddDeleteButtons_Action(int segment)
{
    // The numbers follow the order of the labels given to AddDeleteSegments in BuildForm: 0 new, 1
    // delete, 2 duplicate.
    switch (segment) {
    case 0: {
        if (!CanClose())
            return;
        EditNewReport(std::make_shared<MeterReport>());
        break;
    }
    case 1: {
        if (!ConfirmOnWindow(QStringLiteral("Are you sure you want to delete this report?"), QStringLiteral("Delete")))
            return;
        // Holds the report for the removal and its message, since the working copy is let go
        // further down.
        const ReportPtr report = mCurrentReport;
        // The edits go with the report, so the flag is cleared before the list changes. A report
        // with row Id 0 was never stored, so for it this and the clearing below are the whole
        // removal.
        SetModified(false);
        if (report && report->RowID != 0 && Services().destroyReport) {
            // The row leaves the list at once; a refused removal brings it back.
            QPointer<EventManagerReportsContainer> self(this);
            Services().destroyReport(*report, [self, name = report->Name](const QString& failure) {
                if (failure.isEmpty())
                    return;
                const QString message = QStringLiteral("The report \"%1\" could not be deleted.").arg(name);
                if (!self)
                    return QueueRefusal(message, failure);
                self->UpdateReportsList();
                self->Tell(message, failure, platform::DialogIcon::Stop);
            });
        }
        SetCurrentReport(nullptr);
        UpdateReportsList();
        CheckControlsEnabled();
        break;
    }
    case 2: {
        if (!mCurrentReport)
            return;
        // Copies the working copy, so edits not saved yet go into the duplicate. Row Id 0 makes it
        // a new report, so that Save stores it beside the first one.
        const ReportPtr copy = mCurrentReport->Clone();
        copy->RowID = 0;
        copy->Name += QStringLiteral(" Copy");
        // Without this step the duplicate of an unsaved report would be taken for the one already
        // loaded, as both have row Id 0, and the next call would return at once.
        SetCurrentReport(nullptr);
        SetCurrentReport(copy);
        UpdateReportsList();
        // Has to follow the loading, which clears the flag. A duplicate counts as edited from the
        // start, while a blank new report does not.
        SetModified(true);
        break;
    }
    default:
        break;
    }
}

void EventManagerReportsContainer::EditNewReport(const ReportPtr& report)
{
    SetCurrentReport(nullptr);
    // Nothing is loaded at this point, so the selection change ends at the test for "none
    // selected, none loaded" in ReportsList_Change. A null report ends here too, with an empty
    // form.
    ReportsList->SetListIndex(-1);
    if (!report)
        return;
    SetCurrentReport(report);
    NameField->setFocus();
    // Adds the row for the unsaved report and selects it.
    UpdateReportsList();
    CheckControlsEnabled();
}

void EventManagerReportsContainer::NameField_TextChange()
{
    if (Updating || !mCurrentReport)
        return;
    // The row in the list keeps the earlier name until the list is next rebuilt, for instance by
    // Save.
    mCurrentReport->Name = NameField->Text();
    SetModified(true);
}

void EventManagerReportsContainer::SaveCurrentReport()
{
    // One save at a time: mSaving is lowered in SaveEnded, and a second call until then does
    // nothing.
    if (!mCurrentReport || mSaving)
        return;
    if (!Services().saveReport) {
        Tell(QStringLiteral("The report could not be saved."),
             QStringLiteral("No report registry is running. Your changes are kept."),
             platform::DialogIcon::Stop);
        return;
    }
    // This is the working copy itself and not another clone, so SaveEnded can tell by the pointer
    // whether the saved report is still the one in the form.
    const ReportPtr saved = mCurrentReport;
    const quint64 edits = mEdits;
    // Both flags are set before the service is called, because the answer may come before the call
    // returns. Set afterwards, they would undo what SaveEnded has just done: mSaving would stay
    // up, and a refused save would look stored.
    mSaving = true;
    SetModified(false);
    QPointer<EventManagerReportsContainer> self(this);
    Services().saveReport(saved, [self, saved, edits](const QString& failure) {
        if (self)
            self->SaveEnded(saved, edits, failure);
        else if (!failure.isEmpty())
            QueueRefusal(QStringLiteral("The report \"%1\" could not be saved.").arg(saved->Name), failure);
    });
    // Shows the new name at once, without waiting for the answer; SaveEnded builds the list again
    // from what is stored by then.
    UpdateReportsList(mCurrentReport);
    CheckControlsEnabled();
}

void EventManagerReportsContainer::SaveEnded(const ReportPtr& saved, quint64 edits, const QString& failure)
{
    mSaving = false;
    // Compares pointers and not row Ids. After a revert, or after leaving the report and coming
    // back, the form holds a new clone with the same Id; the refused edits are not in that one, so
    // it must not be marked as edited.
    const bool shown = saved == mCurrentReport;
    // The edits not changed since are unsaved again; the list shows what is stored.
    if (!failure.isEmpty() && shown && edits == mEdits)
        SetModified(true);
    UpdateReportsList(mCurrentReport);
    CheckControlsEnabled();
    if (failure.isEmpty())
        return;
    // When the report is still shown its edits are there to be saved again, and the text says so.
    // Otherwise the message has to name the report, because the form now shows another one.
    if (shown)
        Tell(QStringLiteral("The report could not be saved."),
             failure + QStringLiteral("\n\nYour changes are kept; please try again."),
             platform::DialogIcon::Stop);
    else
        Tell(QStringLiteral("The report \"%1\" could not be saved.").arg(saved->Name), failure,
             platform::DialogIcon::Stop);
}

void EventManagerReportsContainer::RevertButton_Action()
{
    if (!ConfirmOnWindow(QStringLiteral("Are you sure you want to revert this report?"), QStringLiteral("Revert")))
        return;
    // A stored report is loaded again from the list of the service. The null in between is needed,
    // as SetCurrentReport would take the stored report for the one already loaded. If the service
    // no longer has it, the working copy stays as it is.
    if (mCurrentReport && mCurrentReport->RowID != 0) {
        for (const ReportPtr& stored : AllReports())
            if (SameReport(stored, mCurrentReport)) {
                SetCurrentReport(nullptr);
                SetCurrentReport(stored);
                break;
            }
    } else {
        // There is no stored state to return to, so the form starts again from a blank report.
        SetCurrentReport(nullptr);
        SetCurrentReport(std::make_shared<MeterReport>());
    }
    UpdateReportsList(mCurrentReport);
    CheckControlsEnabled();
}

bool EventManagerReportsContainer::CancelClose()
{
    // The save action returns true as soon as the save has been started, so leaving does not wait
    // for the outcome. A later refusal is told by SaveEnded, or through the message queue if the
    // page has gone.
    return KeepUnsavedEdits(QStringLiteral("report"), mCurrentReport && mCurrentReport->ReadyToSave(), [this] {
        SaveCurrentReport();
        return true;
    });
}

// ---------------------------------------------------------------- meter, format, values

void EventManagerReportsContainer::UpdateMetersList()
{
    // Adds rows and does not clear old ones, so the menu must be empty when this is called. Meters
    // numbered 0 or less are left out, since 0 in a report means "no meter". The stable sort keeps
    // the given order for names that differ in case alone.
    std::vector<std::shared_ptr<meters::Meter>> meters;
    if (Services().meters)
        for (const auto& meter : Services().meters())
            if (meter && meter->Number() > 0)
                meters.push_back(meter);
    std::stable_sort(meters.begin(), meters.end(), [](const auto& a, const auto& b) {
        return a->Name().compare(b->Name(), Qt::CaseInsensitive) < 0;
    });
    for (const auto& meter : meters)
        MeterMenu->AddRow(meter->Name(), meter->Number());
}

void EventManagerReportsContainer::FollowMeters(qint64 oldNumber, qint64 newNumber)
{
    // Two steps that depend on their order. After a change from 4 to 9 a report on meter 4 first
    // gets 9; then 9 is looked up, and becomes 0 if no such meter exists. None of this marks the
    // report as edited.
    if (mCurrentReport && oldNumber > 0 && mCurrentReport->MeterNumber == oldNumber)
        mCurrentReport->MeterNumber = newNumber;
    if (mCurrentReport && !MeterOfNumber(mCurrentReport->MeterNumber))
        mCurrentReport->MeterNumber = 0;
    // The earlier value is put back and not simply false, so that a call made while a report is
    // loading does not end that guard too soon.
    const bool updating = Updating;
    Updating = true; // the user chose nothing
    MeterMenu->RemoveAllRows();
    UpdateMetersList();
    int meterRow = -1;
    for (int row = 0; mCurrentReport && row < MeterMenu->RowCount(); ++row)
        if (MeterMenu->RowTag(row).toLongLong() == mCurrentReport->MeterNumber)
            meterRow = row;
    MeterMenu->SetListIndex(meterRow);
    Updating = updating;
    // Called directly, because the selected row number may be the same as before while a different
    // meter now stands on it.
    UpdateValuesList();
    UpdateReportsList(mCurrentReport);
    CheckControlsEnabled();
    CheckForAdvancedMode();
}

std::shared_ptr<meters::Meter> EventManagerReportsContainer::SelectedMeter() const
{
    // Goes by the menu's row and not by the report's MeterNumber, so during loading it gives the
    // right meter only after the menu has been set.
    if (MeterMenu->ListIndex() < 0)
        return nullptr;
    return MeterOfNumber(MeterMenu->RowTag(MeterMenu->ListIndex()).toLongLong());
}

std::shared_ptr<meters::Meter> EventManagerReportsContainer::MeterOfNumber(qint64 number) const
{
    // Numbers of 0 or less stand for no meter and give null, as does a number the service does not
    // know; callers have to check the result.
    if (number <= 0 || !Services().meters)
        return nullptr;
    for (const auto& meter : Services().meters())
        if (meter && meter->Number() == number)
            return meter;
    return nullptr;
}

void EventManagerReportsContainer::MeterMenu_Change()
{
    // While a report is loading just the view below is refreshed; the number in the report is
    // already right and must not be written back from the menu.
    if (!Updating && mCurrentReport) {
        SetModified(true);
        mCurrentReport->MeterNumber =
            MeterMenu->ListIndex() >= 0 ? MeterMenu->RowTag(MeterMenu->ListIndex()).toLongLong() : 0;
        // SetModified refreshed the buttons while the old number was still in the report. They are
        // checked again now, because whether the report is ready to save may depend on its meter.
        CheckControlsEnabled();
    }
    UpdateValuesList();
    CheckForAdvancedMode();
}

void EventManagerReportsContainer::FormatMenu_Change()
{
    if (Updating || !mCurrentReport)
        return;
    SetModified(true);
    mCurrentReport->Format = FormatMenu->ListIndex() == 1 ? MeterReport::ExcelCSV : MeterReport::CSV;
}

void EventManagerReportsContainer::UpdateValuesList()
{
    // Without a meter or a report the list stays empty, which does not touch the columns stored in
    // the report.
    ColumnsList->DeleteAllRows();
    const auto meter = SelectedMeter();
    if (!meter || !mCurrentReport)
        return;
    const auto reading = meter->LatestMeterData;
    const QStringList keys = readings::MeterData::AllKeys(*meter);
    const QList<qint64> types = readings::MeterData::AllTypes(*meter);
    // Titles start as the keys, one for each and in the same order. Substitutions change the
    // titles alone: the key goes into the row tag and from there into the report, so renaming a
    // pin does not break a stored column.
    QStringList titles = keys;
    if (meter->IsZTower()) {
        if (const auto pins = readings::SubstitutionsFor(*meter))
            for (QString& title : titles)
                title = pins->TitleForKey(title);
    }
    // Stays empty when the meter has no reading yet, which tells ValuesList that there is nothing
    // to check against. That differs from a function that answers false.
    std::function<bool(const QString&)> readingHasKey;
    if (reading) {
        readingHasKey = [reading](const QString& key) {
            // Value throws for an unknown key, and that one exception is turned into false; any
            // other passes through.
            try {
                reading->Value(key);
                return true;
            } catch (const readings::KeyNotFoundException&) {
                return false;
            }
        };
    }
    // A column the meter cannot give stays in the report, unshown and unchanged.
    for (const ReportPageRules::ValueRow& value :
         ReportPageRules::ValuesList(keys, types, titles, mCurrentReport->ColumnNames,
                                     mCurrentReport->ColumnSummaryTypes, readingHasKey)) {
        ColumnsList->Listbox::AddRow(QStringList{QString(), value.title, QString()});
        const int row = ColumnsList->LastIndex();
        ColumnsList->SetRowTag(row, value.key);
        ColumnsList->SetCellCheck(row, 0, value.ticked);
        ColumnsList->SetCellTag(row, 2, PairTag({value.mask, value.typeCode}));
        // Comes last because it reads the tick, the key and the pair set just above.
        SetSummaryColumn(row);
    }
}

void EventManagerReportsContainer::ColumnsFromTickedRows()
{
    // Needs a loaded report, which both callers check. Title and type code are left out of the
    // rows, as names and masks are all that is written back.
    QList<ReportPageRules::ValueRow> rows;
    for (int row = 0; row < ColumnsList->RowCount(); ++row) {
        ReportPageRules::ValueRow value;
        value.key = ColumnsList->RowTag(row).toString();
        value.ticked = ColumnsList->CellCheck(row, 0);
        value.mask = PairOf(ColumnsList->CellTag(row, 2)).mask;
        rows << value;
    }
    // Names and masks belong together by position, so both lists are replaced from the same
    // result. The present columns are passed in so that those without a row are not lost.
    const ReportPageRules::Columns columns = ReportPageRules::ColumnsFromList(
        rows, mCurrentReport->ColumnNames, mCurrentReport->ColumnSummaryTypes);
    mCurrentReport->ColumnNames = columns.names;
    mCurrentReport->ColumnSummaryTypes = columns.masks;
}

void EventManagerReportsContainer::ColumnsList_CellAction(int row, int column, bool commandHeld)
{
    if (Updating || column != 0 || !mCurrentReport || row < 0 || row >= ColumnsList->RowCount())
        return;
    // The box has already changed when this runs, so this is the new state.
    const bool ticked = ColumnsList->CellCheck(row, 0);
    const QString key = ColumnsList->RowTag(row).toString();
    MeterReport& report = *mCurrentReport;
    // With the key held, the whole column takes the state of the clicked box, and the report's
    // columns are then rebuilt from the rows in one go.
    if (commandHeld) {
        if (ticked)
            controls::ListboxExtensions::CheckAll(*ColumnsList, 0);
        else
            controls::ListboxExtensions::UncheckAll(*ColumnsList, 0);
        ColumnsFromTickedRows();
    } else if (!ticked && ReportPageRules::IsSummaryKey(key)) {
        // The summary key's row cannot be unticked by a plain click: the tick is put back and the
        // report is not marked as edited.
        ColumnsList->SetCellCheck(row, 0, true);
        return;
    } else {
        const ReportPageRules::Columns columns = ReportPageRules::ColumnsAfterTick(
            {report.ColumnNames, report.ColumnSummaryTypes}, key, ticked, PairOf(ColumnsList->CellTag(row, 2)).mask);
        // Compared before the report takes the new names. Going from 3 names to 4 means a column
        // was added, and then duplicates are removed; an unticking needs no such pass.
        const bool added = columns.names.size() > report.ColumnNames.size();
        report.ColumnNames = columns.names;
        report.ColumnSummaryTypes = columns.masks;
        if (added)
            report.DeleteDuplicateColumns();
    }
    // All rows are redrawn, since with the key held every tick may have changed, and a summary
    // text is shown depending on the tick.
    SetSummaryColumns();
    SetModified(true);
}

bool EventManagerReportsContainer::SummaryMenuOffered(int row) const
{
    // The same test as in SetSummaryColumn, so the menu is offered on exactly those rows whose
    // summary types are shown. The range check comes first because the cells are read after it.
    return row >= 0 && row < ColumnsList->RowCount() &&
           ReportPageRules::SummaryShown(summarizeEnabled->Value(), ColumnsList->CellCheck(row, 0),
                                         ColumnsList->RowTag(row).toString());
}

bool EventManagerReportsContainer::ColumnsList_CellClick(int row, int column, const QPoint& at)
{
    if (column != 2 || !SummaryMenuOffered(row))
        return false;
    const SummaryPair pair = PairOf(ColumnsList->CellTag(row, 2));
    const QStringList choices = readings::MeterData::SummaryMenuChoices(pair.typeCode);
    const QList<bool> ticked = ReportPageRules::MaskTicks(pair.mask, int(choices.size()));
    // The index chosen becomes a single bit: entry 0 gives 1, entry 3 gives 8. The shift is made
    // in 64 bits to fit the mask, and -1 must not reach it, hence the test that follows.
    const int chosen = PopupSummaryMenu ? PopupSummaryMenu(choices, ticked, at) : -1;
    if (chosen >= 0)
        ChooseSummaryType(row, qint64(1) << chosen);
    return false;
}

void EventManagerReportsContainer::ChooseSummaryType(int row, qint64 bit)
{
    if (!mCurrentReport || row < 0 || row >= ColumnsList->RowCount())
        return;
    const SummaryPair pair = PairOf(ColumnsList->CellTag(row, 2));
    // The rule may give the mask back unchanged; then neither the cell nor the report is touched
    // and no edit is counted.
    const qint64 mask = ReportPageRules::ToggledMask(pair.mask, bit);
    if (mask == pair.mask)
        return;
    // The tag is written first, because both the cell's text and the report's columns are worked
    // out from it. The type code goes back in unchanged.
    ColumnsList->SetCellTag(row, 2, PairTag({mask, pair.typeCode}));
    SetSummaryColumn(row);
    // The report's columns take the list's order; columns the meter cannot give (no row) stay.
    ColumnsFromTickedRows();
    SetModified(true);
}

void EventManagerReportsContainer::SetSummaryColumn(int row)
{
    // Stays empty where no summary applies, which also wipes a text left from before the row was
    // unticked or summarising was turned off.
    QString text;
    if (ReportPageRules::SummaryShown(summarizeEnabled->Value(), ColumnsList->CellCheck(row, 0),
                                      ColumnsList->RowTag(row).toString())) {
        const SummaryPair pair = PairOf(ColumnsList->CellTag(row, 2));
        text = ReportPageRules::SummaryText(pair.mask, pair.typeCode);
    }
    if (ColumnsList->Cell(row, 2) != text)
        ColumnsList->SetCell(row, 2, text);
}

void EventManagerReportsContainer::SetSummaryColumns()
{
    for (int row = 0; row < ColumnsList->RowCount(); ++row)
        SetSummaryColumn(row);
}

void EventManagerReportsContainer::SetSummaryStuff()
{
    SummarizeBy->setEnabled(true);
    SummarizeBy->RemoveAllRows();
    for (const QString& summaryBreak : readings::MeterData::SummaryBreakTypes(7))
        SummarizeBy->AddRow(summaryBreak);
    // A first choice to start from; SetCurrentReport then selects the break the report holds, or
    // none.
    SummarizeBy->SetListIndex(0);
    SetSummaryColumns();
    // Skipped while a report is loading, so refilling the menu neither changes the report's
    // summary key nor marks an edit.
    if (!Updating && mCurrentReport) {
        mCurrentReport->SummaryKey = ReportPageRules::kSummaryKey;
        SetModified(true);
    }
}

// ---------------------------------------------------------------- summarising

void EventManagerReportsContainer::IllustrateRange()
{
    // With no row selected the break is an empty text. A step that is not a whole number counts as
    // 0, which is what toLongLong returns on failure. The picture is drawn for the present moment
    // and does not move on by itself.
    const QString summaryBreak =
        SummarizeBy->ListIndex() >= 0 ? SummarizeBy->List(SummarizeBy->ListIndex()) : QString();
    rangeIllustration->setText(ReportPageRules::RangeIllustration(
        summaryBreak, SummarizeRangeFrom->Text().toLongLong(), QDateTime::currentDateTime()));
}

void EventManagerReportsContainer::SummarizeBy_Change()
{
    const QString summaryBreak =
        SummarizeBy->ListIndex() >= 0 ? SummarizeBy->List(SummarizeBy->ListIndex()) : QString();
    // The step field and the illustration follow the menu even while a report is loading, so they
    // stand before the guard; writing to the report stands after it.
    SummarizeRangeFrom->setVisible(ReportPageRules::BreakTakesStep(summaryBreak));
    IllustrateRange();
    if (Updating || !mCurrentReport)
        return;
    mCurrentReport->SummaryBreak = summaryBreak;
    SetModified(true);
}

void EventManagerReportsContainer::SummarizeRangeFrom_TextChange()
{
    IllustrateRange();
    if (Updating || !mCurrentReport)
        return;
    // Reads a whole number and stores it as a double. An empty field gives 0, and a minus sign is
    // kept: "-3" becomes -3.0.
    mCurrentReport->SummaryRangeFrom = double(SummarizeRangeFrom->Text().toLongLong());
    SetModified(true);
}

void EventManagerReportsContainer::SummaryMaxLines_TextChange()
{
    if (Updating || !mCurrentReport)
        return;
    mCurrentReport->SummaryMaxLines = ReportPageRules::MaxLinesFromText(SummaryMaxLines->Text());
    SetModified(true);
}

void EventManagerReportsContainer::summarizeEnabled_Action()
{
    if (Updating || !mCurrentReport)
        return;
    // Turning summarising off stores the word None. The break, the step and the line limit stay in
    // the report, so ticking the box again brings the same settings back.
    mCurrentReport->SummaryKey =
        summarizeEnabled->Value() ? ReportPageRules::kSummaryKey : QStringLiteral("None");
    SetModified(true);
    SummarizeGroupbox->setEnabled(summarizeEnabled->Value());
    SetSummaryColumns();
}

// ---------------------------------------------------------------- record range

void EventManagerReportsContainer::RangePanel_Change()
{
    if (Updating || !mCurrentReport)
        return;
    // Changes just which range applies; the count and the dates of the other pages stay in the
    // report.
    mCurrentReport->RecordRange = RangePanel->Value();
    SetModified(true);
}

void EventManagerReportsContainer::RecordCountField_TextChange()
{
    if (Updating || !mCurrentReport)
        return;
    mCurrentReport->MaximumRecordCount = ReportPageRules::RecordCountFromText(RecordCountField->Text());
    SetModified(true);
}

void EventManagerReportsContainer::DateTime_Change(controls::CalendarPopup_Container* date,
                                                   controls::TimeDigitPicker_Container* time)
{
    if (Updating || !mCurrentReport)
        return;
    const QDateTime value = JoinDateTime(*date, *time);
    // The date picker passed in tells which moment changed. BuildForm connects three pairs, so the
    // last branch can only be the end of the "between" range.
    if (date == SinceDate)
        mCurrentReport->SinceDate = value;
    else if (date == BetweenFromDate)
        mCurrentReport->BetweenFromDate = value;
    else
        mCurrentReport->BetweenToDate = value;
    SetModified(true);
}

// ---------------------------------------------------------------- action and schedule

void EventManagerReportsContainer::ActionPanel_Change()
{
    if (Updating || !mCurrentReport)
        return;
    MeterReport& report = *mCurrentReport;
    // Each switch of page sets the destination again from the field on that page, so the report
    // follows what the user now sees and not what belonged to the other action.
    if (ActionPanel->Value() == 0) {
        report.SetAction(MeterReport::Email);
        report.SetDestinationAddress(AddressField->Text());
    } else {
        report.SetAction(MeterReport::File);
        if (!FolderField->Text().isEmpty()) {
            // The field shows native separators, so on Windows C:\\Reports is turned back into
            // C:/Reports before it is looked up. A folder that no longer exists is cleared from
            // the field, and the user has to choose again.
            const preferences::FolderItem folder(QDir::fromNativeSeparators(FolderField->Text()));
            if (folder.Exists() && folder.IsFolder()) {
                report.SetDestinationFolder(folder);
            } else {
                FolderField->SetText(QString());
                FolderField->setToolTip(QString());
            }
        }
    }
    SetModified(true);
}

void EventManagerReportsContainer::AddressField_TextChange()
{
    if (Updating || !mCurrentReport)
        return;
    mCurrentReport->SetDestinationAddress(AddressField->Text());
    SetModified(true);
}

void EventManagerReportsContainer::EmailOptionsButton_Action()
{
    // The sheet works on the working copy itself, so its changes are already in the report when it
    // returns true. A false result marks nothing as edited.
    if (!ActionEmailOptions::Present(GetWindow(), mCurrentReport.get(), SelectedMeter()))
        return;
    Updating = true; // the field shows what the sheet stored; that is no second edit
    AddressField->SetText(mCurrentReport->DestinationAddress());
    Updating = false;
    SetModified(true);
}

void EventManagerReportsContainer::BrowseButton_Action()
{
    if (!mCurrentReport)
        return;
    platform::FileRequest request;
    request.prompt = QStringLiteral("Select folder to save reports to");
    request.parent = GetWindow();
    request.sheet = true;
    const QString chosen = platform::Dialogs().ChooseFolder(request);
    if (chosen.isEmpty())
        return;
    mCurrentReport->SetDestinationFolder(preferences::FolderItem(chosen));
    // Written in the same form as SetCurrentReport writes it, so ActionPanel_Change can turn it
    // back. The field is read-only, which makes this dialog the user's one way to change it.
    FolderField->SetText(QDir::toNativeSeparators(preferences::FolderItem(chosen).Path()));
    FolderField->setToolTip(FolderField->Text());
    SetModified(true);
}

void EventManagerReportsContainer::scheduleEnabled_Action()
{
    if (Updating || !mCurrentReport)
        return;
    // The schedule itself stays in the report when the box is cleared, so it is there again when
    // the box is ticked.
    mCurrentReport->ScheduleEnabled = scheduleEnabled->Value();
    SetModified(true);
    SetScheduleButton->setEnabled(scheduleEnabled->Value());
}

void EventManagerReportsContainer::SetScheduleButton_Action()
{
    if (!mCurrentReport)
        return;
    // The editor gives no result that is used here, so the text before and after is compared.
    // Closing it unchanged, or setting the same schedule again, does not mark the report as
    // edited.
    const QString before = mCurrentReport->Schedule;
    ReportScheduleEditor::Present(GetWindow(), *mCurrentReport);
    if (mCurrentReport->Schedule != before)
        SetModified(true);
}

// ---------------------------------------------------------------- run on demand

void EventManagerReportsContainer::RunButton_Action()
{
    // One run at a time from this page; mRunning is lowered when the run ends.
    if (!mCurrentReport || mRunning)
        return;
    if (storage::BackupState::BackingUp()) {
        Tell(QStringLiteral("Vantrel Lumo is performing a backup"),
             QStringLiteral(
                 "Reports cannot be run while a backup is running. Please try again in a few minutes."),
             platform::DialogIcon::Note);
        return;
    }
    // The run's copy and the meter's values are taken here, on the main thread; the output is
    // produced by a work of the carrier, as a scheduled run's is, while the sheet covers the
    // window. The run's end closes the sheet; the rest follows once the dialog service has
    // returned from it (a scripted one may return before the run ends).
    auto* sheet = new ReportExecuteSheet(GetWindow());
    ReportWaitDialog = sheet;
    mRunning = true;
    using Outcome = events::MeterReportWorker::Outcome;
    // Joins two events that can come in either order: the run's outcome and the return of
    // RunSheet. Whichever is second calls finish. If the outcome comes first it is just stored
    // here and finished after RunSheet; if RunSheet returns first, the outcome's callback
    // finishes. It is shared because the callback can outlive this function.
    struct RunState {
        bool sheetReturned = false;
        std::optional<Outcome> outcome;
        QString failure;
    };
    const auto state = std::make_shared<RunState>();
    const QPointer<ReportExecuteSheet> guard(sheet);
    const auto finish = [this, guard](Outcome outcome, const QString& failure) {
        // Lowered before any message is shown, so a new run is possible again whatever the outcome
        // was.
        mRunning = false;
        // The sheet may have gone with its window by now, in which case the guard is null. It is
        // deleted through the event loop, since this can run while its own events are still being
        // handled.
        if (guard) {
            guard->close();
            guard->deleteLater();
        }
        // What failed, as the history records it too.
        if (outcome == Outcome::Failed) {
            Tell(QStringLiteral("The report \"%1\" could not be produced.")
                     .arg(mCurrentReport ? mCurrentReport->Name : QString()),
                 failure.isEmpty() ? QStringLiteral("The event history holds the reason.") : failure);
        }
        // Comes after the failure message; true stands for a finished run alone, so every other
        // outcome gives false.
        emit ReportRunEnded(outcome == Outcome::Finished);
    };
    // Made from the working copy, so a run uses edits that are not saved yet, and running a report
    // does not save it.
    const auto worker = events::MeterReportWorker::Create(*mCurrentReport, core::Clock::System(), &mHistory);
    // The sheet follows the run's work and closes itself at its end.
    sheet->Follow(worker->Run(this, [state, finish](Outcome outcome, const QString& failure) {
        state->outcome = outcome;
        state->failure = failure;
        if (state->sheetReturned)
            finish(outcome, failure);
    }));
    platform::Dialogs().RunSheet(sheet);
    // Set before the outcome is tested: an outcome that is already there is finished here, a later
    // one by the callback.
    state->sheetReturned = true;
    if (state->outcome)
        finish(*state->outcome, state->failure);
}

// ---------------------------------------------------------------- files

void EventManagerReportsContainer::Export()
{
    if (!mCurrentReport)
        return;
    const QString path = ChooseDefinitionFile(FileUse::Save, QStringLiteral("Export Report"),
                                              events::ReportDefinitionFile::ProposedName(*mCurrentReport), true);
    if (path.isEmpty())
        return;
    // The text is made from the working copy, so edits not saved yet are exported as well.
    // Exporting neither saves the report nor clears its modified flag.
    SaveDefinitionFile(path, events::ReportDefinitionFile::Contents(*mCurrentReport, app::App::kShortVersion),
                       QStringLiteral("The report could not be exported."), platform::DialogIcon::Stop);
}

QString EventManagerReportsContainer::Import()
{
    // Returns the problem as text, and an empty text both on success and when the user cancels.
    const QString path = ChooseDefinitionFile(FileUse::Open, QStringLiteral("Import Report"), {}, true);
    if (path.isEmpty())
        return {};
    qint64 meterCount = 0;
    if (Services().meters)
        meterCount = qint64(Services().meters().size());
    // A file that cannot be read, or is no report file, leaves the page as it is.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The file \"%1\" could not be read (%2).")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    // The file is read and judged before CanClose, so a bad file does not first make the user
    // decide about unsaved edits.
    const events::ReportDefinitionFile::ImportResult read =
        events::ReportDefinitionFile::ReadText(file.readAll(), meterCount);
    static const QString kNotAReport = QStringLiteral("Not a Lumo report format file!");
    // Ends here with the form untouched. A missing definition with some other error goes on
    // instead: the form is emptied by EditNewReport and that error is returned.
    if (!read.definition && (read.error == kNotAReport || read.error.isEmpty()))
        return kNotAReport;
    // The user chose to stay with the present report, so the imported one is dropped.
    if (!CanClose())
        return QStringLiteral("Can't add a new report to the list!");
    // A meter this installation does not have cannot be referenced: the report is stored without
    // one and waits for the user to choose it.
    if (read.definition && !MeterOfNumber(read.definition->MeterNumber))
        read.definition->MeterNumber = 0;
    EditNewReport(read.definition);
    if (!read.definition)
        return read.error;
    // The imported report is stored at once and does not wait for the Save button. A refusal by
    // the service is told by SaveEnded and not by the text returned here.
    SaveCurrentReport();
    CheckForAdvancedMode();
    return {};
}

void EventManagerReportsContainer::ShowImportProblem(const QString& problem)
{
    // An empty text means there is nothing to tell, so the result of Import can be passed in
    // unchecked.
    if (!problem.isEmpty())
        Tell(QStringLiteral("Report import error: ") + problem, {});
}

} // namespace lumo::ui::eventmanager
