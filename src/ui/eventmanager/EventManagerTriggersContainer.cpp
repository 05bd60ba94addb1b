/*
 * Runs the page on which data triggers are listed, edited, tested, imported and exported.
 * SetCurrentTrigger copies the picked row's trigger into mCurrentTrigger and fills the controls
 * from it; the control handlers write edits back into that copy and report them through
 * SetModifiedAndCheck, which also refreshes what is enabled. SaveCurrentTrigger hands the copy to
 * the trigger manager, and UpdateTriggersList reads the list again once the outcome is in. Filling
 * controls in code can run the same handlers as user input, so flags such as ListRebuilding and
 * mFollowingMeters mute them, and the modified mark is cleared last. Saves and leak tests answer
 * later and must expect a closed page or another trigger.
 */
#include "ui/eventmanager/EventManagerTriggersContainer.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogMessageItem.h"
#include "core/util/Date.h"
#include "core/util/FolderHelpers.h"
#include "events/DataTrigger.h"
#include "events/DataTriggerManager.h"
#include "events/TriggerDefinitionFile.h"
#include "events/actions/DataTriggerAction.h"
#include "events/actions/HistoricLeakTest.h"
#include "events/actions/LeakDetector.h"
#include "events/actions/MailOutcomes.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/DialogService.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/DecimalKeys.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/WindowEnterPassword.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/controls/pickers/TimeDigitPicker_Container.h"
#include "ui/eventmanager/ActionEmailOptions.h"
#include "ui/eventmanager/ActionRelayOptions.h"
#include "ui/eventmanager/ActionTextOptions.h"
#include "ui/eventmanager/AddDeleteSegments.h"
#include "ui/eventmanager/DataTriggerRuleEditor.h"
#include "ui/eventmanager/EventListBox.h"
#include "ui/eventmanager/LeakDetectorWindow.h"
#include "ui/eventmanager/ReportScheduleEditor.h"
#include "ui/eventmanager/TriggerRules.h"

#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>

// Lets shared pointers to triggers and actions travel in QVariant row tags, so a list row carries
// its own object and value<TriggerPtr>() or value<ActionPtr>() gets it back.
Q_DECLARE_METATYPE(std::shared_ptr<lumo::events::DataTrigger>)
Q_DECLARE_METATYPE(std::shared_ptr<lumo::events::DataTriggerAction>)

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;
using events::DataTrigger;
using events::DataTriggerAction;
using TriggerPtr = std::shared_ptr<DataTrigger>;
using ActionPtr = std::shared_ptr<DataTriggerAction>;

namespace {

// One set of services for all pages of this kind, created empty on first use and filled by
// InstallServices.
EventManagerTriggersContainer::Services& PageServices()
{
    static EventManagerTriggersContainer::Services services;
    return services;
}

// The services hold the manager weakly, so this returns null when none was installed or when it
// has already gone. Callers have to test the result and should keep the returned pointer only for
// the work at hand.
std::shared_ptr<meters::MeterManager> Manager()
{
    return PageServices().manager.lock();
}

CrossPlatformLabel* Caption(QWidget* parent, const QString& text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new CrossPlatformLabel(text, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Bold red heading placed on both the leak and the error tab.
CrossPlatformLabel* BetaLabel(QWidget* parent)
{
    auto* label = Caption(parent, QStringLiteral("BETA!"), Qt::AlignHCenter);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(20);
    label->setFont(font);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(251, 1, 6));
    label->setPalette(red);
    return label;
}

// Changes only the Text role of the field's palette. The minute fields use it to turn an entry red
// while it is not accepted.
void SetTextColour(QWidget* field, const QColor& colour)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, colour);
    field->setPalette(palette);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void EventManagerTriggersContainer::InstallServices(Services services)
{
    // Has to run before a page is constructed: Opening connects to the meter manager once, from
    // the constructor. A page built earlier would start with an empty meter menu and would not
    // hear of meter changes.
    PageServices() = std::move(services);
}

// The order matters. PlaceControls dereferences the controls that CreateControls makes, and
// Opening fills them. The resize at the start sends no resize event yet, because a hidden widget
// gets its event just before it is shown, when the controls exist.
EventManagerTriggersContainer::EventManagerTriggersContainer(QWidget* parent) : EventManagerContainer(parent)
{
    resize(900, 600);
    CreateControls();
    PlaceControls();
    Opening();
}

// Undoes the AddReceiver call in Opening, so that no meter change is delivered to a page that no
// longer exists.
EventManagerTriggersContainer::~EventManagerTriggersContainer()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

// Makes and connects the controls without placing them. The three tab canvases have to exist
// before the Create...Panel calls further down, which use them as parents. Starting values are
// mostly set before the matching connect, so choosing a default does not run a handler.
void EventManagerTriggersContainer::CreateControls()
{
    auto* triggersList = new EventListBox(this);
    TriggersList = triggersList;
    TriggersList->setObjectName(QStringLiteral("TriggersList"));
    TriggersList->setAccessibleName(QStringLiteral("Triggers"));
    TriggersList->SetColumnCount(2);
    TriggersList->SetColumnWidths(QStringLiteral("24,*"));
    TriggersList->SetHeadingText(QStringLiteral("✓\tTriggers"));
    TriggersList->SetDefaultRowHeight(24);
    // Column 0 is the tick box for the trigger's Enabled state; TriggersList_CellAction reacts to
    // clicks in this column and ignores the others.
    TriggersList->SetColumnCheckBox(0, true);
    TriggersList->SetColumnAlignment(0, Qt::AlignCenter);
    TriggersList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(TriggersList, &controls::Listbox::SelectionChanged, this, [this] { TriggersList_Change(); });
    triggersList->OnCellAction = [this](int row, int column) { TriggersList_CellAction(row, column); };

    // The position of each segment is the index sent with Action: 0 makes a new trigger, 1 deletes
    // and 2 copies. AddDeleteButtons_Action switches on these numbers, so reordering the texts
    // means changing the switch as well.
    AddDeleteButtons = new AddDeleteSegments(
        {QStringLiteral("New trigger"), QStringLiteral("Delete trigger"), QStringLiteral("Copy trigger")}, this);
    AddDeleteButtons->setObjectName(QStringLiteral("AddDeleteButtons"));
    connect(AddDeleteButtons, &AddDeleteSegments::Action, this, [this](int index) { AddDeleteButtons_Action(index); });

    NameLabel = Caption(this, QStringLiteral("Name:"), Qt::AlignRight);
    NameField = new CrossPlatformTextField(this);
    NameField->setObjectName(QStringLiteral("NameField"));
    connect(NameField, &CrossPlatformTextField::TextChange, this, [this] { NameField_TextChange(); });
    info_trigger_name = app::help::HelpButton(this, QStringLiteral("info_trigger_name"));
    MetersLabel = Caption(this, QStringLiteral("Meter:"), Qt::AlignRight);
    MetersMenu = new CrossPlatformPopupMenu(this);
    MetersMenu->setObjectName(QStringLiteral("MetersMenu"));
    connect(MetersMenu, &CrossPlatformPopupMenu::Change, this, [this] { MetersMenu_Change(); });
    ScheduleLabel = Caption(this, QStringLiteral("Schedule:"), Qt::AlignRight);
    ScheduleButton = new CrossPlatformPushButton(QStringLiteral("Set…"), this);
    ScheduleButton->setObjectName(QStringLiteral("ScheduleButton"));
    ScheduleButton->setAccessibleName(QStringLiteral("Set schedule"));
    connect(ScheduleButton, &CrossPlatformPushButton::Action, this, [this] { ScheduleButton_Action(); });

    RulesTab = new controls::LumoTabPanelController(this);
    RulesTab->setObjectName(QStringLiteral("RulesTab"));
    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    // Each tab gets a page holding a canvas. The editing controls sit on the canvas, which
    // CheckControlsEnabled disables as a whole, while the leak and error help buttons sit on the
    // page itself and therefore stay usable when the canvas is off.
    for (QWidget** panel : {&RulesTabPanel0, &RulesTabPanel1, &RulesTabPanel2}) {
        auto* page = new QWidget(PagePanel1);
        auto* canvas = new QWidget(page);
        // The count is read before the page is added, so the three canvases are named
        // RulesTabPanel0, RulesTabPanel1 and RulesTabPanel2. PlaceControls finds them by exactly
        // these names.
        canvas->setObjectName(QStringLiteral("RulesTabPanel%1").arg(PagePanel1->count()));
        PagePanel1->addWidget(page);
        *panel = canvas;
    }
    RulesTab->GetPagePanel.Set([this] { return PagePanel1; });
    // The heading order is part of the stored data: the tab value 0, 1 or 2 is written to the
    // trigger as its TriggerType and compared as a number in several methods here.
    RulesTab->GetPanelHeadings.Set([] {
        return std::optional<QStringList>(
            {QStringLiteral("Rules"), QStringLiteral("Leak Detection"), QStringLiteral("Error Detection")});
    });
    connect(RulesTab, &controls::LumoTabPanelController::Change, this, [this] { RulesTab_Change(); });
    CreateRulesPanel();
    CreateLeakPanel();
    CreateErrorPanel();
    CreateActionsGroup();

    IgnoreDurationLabel = Caption(this, QStringLiteral("Trigger may activate again"));
    IgnoreDurationMenu = new CrossPlatformPopupMenu(this);
    IgnoreDurationMenu->setObjectName(QStringLiteral("IgnoreDurationMenu"));
    // The seven rows with their hold-off values; the values are not in row order.
    const QList<QPair<QString, qint64>> durations = {
        {QStringLiteral("immediately"), DataTrigger::Immediately}, {QStringLiteral("after ten minutes"), DataTrigger::TenMinutes},
        {QStringLiteral("after one hour"), DataTrigger::OneHour},  {QStringLiteral("after one day"), DataTrigger::OneDay},
        {QStringLiteral("after one week"), DataTrigger::OneWeek},  {QStringLiteral("after one month"), DataTrigger::OneMonth},
        {QStringLiteral("never"), DataTrigger::Never}};
    // The hold-off value goes into the row tag, and both loading and storing use the tag. One
    // place relies on the row itself: RulesTab_Change selects row 2, which is "after one hour".
    for (const auto& [text, value] : durations)
        IgnoreDurationMenu->AddRow(text, value);
    // Done before the connect below, so choosing the default row does not reach
    // IgnoreDurationMenu_Change.
    IgnoreDurationMenu->SetListIndex(0);
    connect(IgnoreDurationMenu, &CrossPlatformPopupMenu::Change, this, [this] { IgnoreDurationMenu_Change(); });
    info_trigger_reactivate = app::help::HelpButton(this, QStringLiteral("info_trigger_reactivate"));
    // The text is a placeholder. ShowHoldOff replaces it and shows the label and its clear button
    // together, or hides both when there is no hold-off to tell of.
    IgnoreUntilLabel = new QLabel(QStringLiteral("Will not execute again until xxxx."), this);
    IgnoreUntilLabel->setObjectName(QStringLiteral("IgnoreUntilLabel"));
    IgnoreUntilLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = IgnoreUntilLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    IgnoreUntilLabel->setFont(small);
    IgnoreUntilLabel->hide();
    IgnoreUntilClearButton = new QPushButton(QStringLiteral("×"), this);
    IgnoreUntilClearButton->setObjectName(QStringLiteral("IgnoreUntilClearButton"));
    IgnoreUntilClearButton->setAccessibleName(QStringLiteral("Let the trigger activate again"));
    IgnoreUntilClearButton->setToolTip(IgnoreUntilClearButton->accessibleName());
    IgnoreUntilClearButton->hide();
    connect(IgnoreUntilClearButton, &QPushButton::clicked, this, [this] { IgnoreUntilClearButton_Pressed(); });
    RestartTriggeringLabel = Caption(this, QStringLiteral("Restart triggering"));
    RestartTriggering = new CrossPlatformPopupMenu(this);
    RestartTriggering->setObjectName(QStringLiteral("RestartTriggering"));
    // These rows have no tags: the row index itself is stored as RestartTrigger. Inserting or
    // moving a row would change the meaning of triggers already stored.
    RestartTriggering->AddRow(QStringLiteral("after rule failure followed by rule successes for given period"));
    RestartTriggering->AddRow(QStringLiteral("after every read while rules have succeeded for given period"));
    RestartTriggering->AddRow(QStringLiteral("after each period while rules have succeeded for given period"));
    RestartTriggering->SetListIndex(0);
    connect(RestartTriggering, &CrossPlatformPopupMenu::Change, this, [this] { RestartTriggering_Change(); });
    info_trigger_restart = app::help::HelpButton(this, QStringLiteral("info_trigger_restart"));

    TestActionsButton = new CrossPlatformPushButton(QStringLiteral("Test Trigger"), this);
    TestActionsButton->setObjectName(QStringLiteral("TestActionsButton"));
    connect(TestActionsButton, &CrossPlatformPushButton::Action, this, [this] { TestActionsButton_Action(); });
    info_trigger_test = app::help::HelpButton(this, QStringLiteral("info_trigger_test"));
    ImportButton = new CrossPlatformPushButton(QStringLiteral("Import..."), this);
    ImportButton->setObjectName(QStringLiteral("ImportButton"));
    connect(ImportButton, &CrossPlatformPushButton::Action, this, [this] { ImportButton_Action(); });
    ExportButton = new CrossPlatformPushButton(QStringLiteral("Export..."), this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    connect(ExportButton, &CrossPlatformPushButton::Action, this, [this] { Export(); });
    info_trigger_import_export = app::help::HelpButton(this, QStringLiteral("info_trigger_import_export"));
    RevertButton = new CrossPlatformPushButton(QStringLiteral("Revert"), this);
    RevertButton->setObjectName(QStringLiteral("RevertButton"));
    connect(RevertButton, &CrossPlatformPushButton::Action, this, [this] { RevertButton_Action(); });
    SaveButton = new CrossPlatformPushButton(QStringLiteral("Save"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    connect(SaveButton, &CrossPlatformPushButton::Action, this, [this] { SaveButton_Action(); });
    // The buttons are handed over here once. From then on CheckControlsEnabled does not set these
    // buttons one by one but passes the page's state to UpdateEditorButtons.
    SetSaveAndRevertButtons(SaveButton, RevertButton);
    SetListAndFileButtons(AddDeleteButtons, ExportButton, ImportButton);
    // No trigger is shown yet, so nothing can be saved, tested or scheduled. CheckControlsEnabled
    // takes over from Opening onwards.
    for (QWidget* designedOff : std::initializer_list<QWidget*>{ScheduleButton, TestActionsButton, ImportButton,
                                                                 ExportButton, RevertButton, SaveButton})
        designedOff->setEnabled(false);
}

// Builds the first tab: the rule editor, the All or Any choice and the period, which is given
// either as a number of reads or as hours.
void EventManagerTriggersContainer::CreateRulesPanel()
{
    QWidget* panel = RulesTabPanel0;
    AddRuleButton = new CrossPlatformPushButton(QStringLiteral("Add Rule"), panel);
    AddRuleButton->setObjectName(QStringLiteral("AddRuleButton"));
    // RuleEditor is created further down, which is fine because the lambda reads the member only
    // when the button is pressed.
    connect(AddRuleButton, &CrossPlatformPushButton::Action, this, [this] {
        RuleEditor->AddRow();
        SetModifiedAndCheck(true);
    });
    MatchLabel = Caption(panel, QStringLiteral("Match:"), Qt::AlignRight);
    MatchMenu = new CrossPlatformPopupMenu(panel);
    MatchMenu->setObjectName(QStringLiteral("MatchMenu"));
    // Row 0 means that all rules must hold. MatchMenu_Change stores MatchAllCriteria as "row 0 is
    // selected", so these two rows must keep their order.
    MatchMenu->AddRow(QStringLiteral("All"));
    MatchMenu->AddRow(QStringLiteral("Any"));
    MatchMenu->SetListIndex(0);
    connect(MatchMenu, &CrossPlatformPopupMenu::Change, this, [this] { MatchMenu_Change(); });
    info_trigger_rules = app::help::HelpButton(panel, QStringLiteral("info_trigger_rules"));
    RuleEditor = new DataTriggerRuleEditor(panel);
    RuleEditor->setObjectName(QStringLiteral("RuleEditor"));
    // The editor fetches the meter through this callback when it needs one, so a change in the
    // meter menu does not have to be pushed to it.
    RuleEditor->GetMeter.Set([this] { return SelectedMeter(); });
    connect(RuleEditor, &DataTriggerRuleEditor::Modified, this, [this] { RuleEditor_Modified(); });
    PeriodLabel = Caption(panel, QStringLiteral("Period:"));
    periodTypeGroup = new CrossPlatformRadioGroup(this);
    static const QStringList units = {QStringLiteral("reads"), QStringLiteral("hours")};
    // The button ids are the stored PeriodType: 0 counts reads and 1 counts hours. Each button
    // belongs to the number field placed to its right.
    for (int index = 0; index < 2; ++index) {
        auto* button = new QRadioButton(QStringLiteral("Last"), panel);
        button->setObjectName(QStringLiteral("periodType%1").arg(index));
        button->setAccessibleName(QStringLiteral("Last N ") + units[index]);
        periodTypeGroup->addButton(button, index);
        periodType[size_t(index)] = button;
    }
    connect(periodTypeGroup, &CrossPlatformRadioGroup::ChangedByUser, this,
            [this] { periodType_Action(periodTypeGroup->Value()); });
    // Accepts up to six digits with an optional point and up to two decimals; an empty field
    // matches too. The decimals do not survive for reads, since PeriodField_TextChange cuts them
    // off.
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}(\\.\\d{0,2})?")), this);
    PeriodField = new CrossPlatformTextField(panel);
    PeriodField->setObjectName(QStringLiteral("PeriodField"));
    PeriodField->setAccessibleName(QStringLiteral("Number of reads"));
    PeriodField->setValidator(validator);
    controls::DecimalKeys::Guard(PeriodField);
    connect(PeriodField, &CrossPlatformTextField::TextChange, this, [this] { PeriodField_TextChange(); });
    PeriodSuffixLabel = Caption(panel, units[0]);
    PeriodHours = new CrossPlatformTextField(panel);
    PeriodHours->setObjectName(QStringLiteral("PeriodHours"));
    PeriodHours->setAccessibleName(QStringLiteral("Number of hours"));
    // Hours may have up to six decimals, unlike reads, because the fraction is kept in the
    // trigger.
    PeriodHours->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}(\\.\\d{0,6})?")), this));
    controls::DecimalKeys::Guard(PeriodHours);
    connect(PeriodHours, &CrossPlatformTextField::TextChange, this, [this] { PeriodHours_TextChange(); });
    PeriodSuffixLabel1 = Caption(panel, units[1]);
}

// Builds the leak tab. Its handlers write into the LeakDetector owned by the working copy, and the
// box on the right tests those same settings against data already recorded.
void EventManagerTriggersContainer::CreateLeakPanel()
{
    QWidget* panel = RulesTabPanel1;
    // The parent is the page and not the canvas, so the help can still be opened while no meter is
    // chosen. Being created after the canvas, the button also lies above it.
    info_trigger_leaks = app::help::HelpButton(PagePanel1->widget(1), QStringLiteral("info_trigger_leaks"));
    CrossPlatformLabel10 = BetaLabel(panel);
    CrossPlatformLabel1 = Caption(panel, QStringLiteral("Leak detection period"), Qt::AlignRight);
    CrossPlatformLabel1->setWordWrap(true);
    LDPeriodStart = new controls::TimeDigitPicker_Container(panel);
    LDPeriodStart->setObjectName(QStringLiteral("LDPeriodStart"));
    LDPeriodStart->setToolTip(QStringLiteral("Time of day to start detection"));
    LDPeriodStart->setAccessibleName(QStringLiteral("Detection start"));
    CrossPlatformLabel2 = Caption(panel, QStringLiteral("to"), Qt::AlignHCenter);
    LDPeriodEnd = new controls::TimeDigitPicker_Container(panel);
    LDPeriodEnd->setObjectName(QStringLiteral("LDPeriodEnd"));
    LDPeriodEnd->setToolTip(QStringLiteral("Time of day to end detection"));
    LDPeriodEnd->setAccessibleName(QStringLiteral("Detection end"));
    for (controls::TimeDigitPicker_Container* picker : {LDPeriodStart, LDPeriodEnd}) {
        // With a 24-hour picker the hour text converts straight to a number from 0 to 23, which
        // LDPeriodPicker_SelectedTime relies on; it ignores the minute and the third text.
        picker->SetTimeMode(24);
        const bool start = picker == LDPeriodStart;
        connect(picker, &controls::TimeContainerBase::SelectedTime, this,
                [this, start](const QString& hour, const QString&, const QString&) { LDPeriodPicker_SelectedTime(start, hour); });
    }
    CrossPlatformLabel4 = Caption(panel, QStringLiteral("Pulse source"), Qt::AlignRight);
    LDPulseSource = new controls::PopupMenuBase(panel);
    LDPulseSource->setObjectName(QStringLiteral("LDPulseSource"));
    // A first set of rows tagged 1 to 3. SetupPulseSourcesForMeter rebuilds them as soon as a
    // known meter is chosen; the tag, not the row, is what the trigger stores.
    for (qint64 source = 1; source <= 3; ++source)
        LDPulseSource->AddValueWithRowTag(QStringLiteral("Pulse %1 Count").arg(source), source);
    connect(LDPulseSource, &CrossPlatformPopupMenu::Change, this, [this] { LDPulseSource_Change(); });
    CrossPlatformLabel3 = Caption(panel, QStringLiteral("Type of leak"), Qt::AlignRight);
    LDLeakType = new controls::PopupMenuBase(panel);
    LDLeakType->setObjectName(QStringLiteral("LDLeakType"));
    // The row index is the stored leak type: 0 for slow and 1 for fast.
    LDLeakType->AddRow(QStringLiteral("Slow"));
    LDLeakType->AddRow(QStringLiteral("Fast"));
    LDLeakType->SetListIndex(0);
    connect(LDLeakType, &CrossPlatformPopupMenu::Change, this, [this] { LDLeakType_Change(); });
    MinimumPeriodLabel = Caption(panel, QStringLiteral("Minimum period between pulses"), Qt::AlignRight);
    LDMinimumPeriod = new controls::NumberField(panel);
    LDMinimumPeriod->setObjectName(QStringLiteral("LDMinimumPeriod"));
    MinPeriodCaption = Caption(panel, QStringLiteral("minutes"));
    UsagePeriodTitle = Caption(panel, QStringLiteral("Usage indicated if pulse separation <"), Qt::AlignRight);
    LDUsagePeriod = new controls::NumberField(panel);
    LDUsagePeriod->setObjectName(QStringLiteral("LDUsagePeriod"));
    UsagePeriodCaption = Caption(panel, QStringLiteral("minutes"));
    // The captions stand on a page that may never have been shown: name the fields here.
    LDMinimumPeriod->setAccessibleName(QStringLiteral("Minimum period between pulses, minutes"));
    LDUsagePeriod->setAccessibleName(QStringLiteral("Usage pulse separation, minutes"));
    // Each field has two handlers. TextChange checks and stores the single value at every
    // keystroke, while editingFinished compares the two fields with each other. Comparing them
    // earlier would correct a number that is still half typed.
    for (controls::NumberField* field : {LDMinimumPeriod, LDUsagePeriod}) {
        field->SetText(QStringLiteral("1"));
        const bool minimum = field == LDMinimumPeriod;
        connect(field, &CrossPlatformTextField::TextChange, this, [this, minimum] { LDPeriodField_TextChange(minimum); });
        connect(field, &QLineEdit::editingFinished, this, [this, minimum] { LDPeriodField_LostFocus(minimum); });
    }
    LDTriggerFastLeakImmediately = new CrossPlatformCheckBox(QStringLiteral("Trigger leak immediately upon detection"), panel);
    LDTriggerFastLeakImmediately->setObjectName(QStringLiteral("LDTriggerFastLeakImmediately"));
    // Shares its place with the usage controls. Slow is the starting type, so the usage controls
    // are visible and this box is not; LDLeakType_Change swaps them.
    LDTriggerFastLeakImmediately->hide();
    connect(LDTriggerFastLeakImmediately, &CrossPlatformCheckBox::ChangedByUser, this,
            [this] { LDTriggerFastLeakImmediately_Action(); });
    CrossPlatformLabel7 = Caption(panel, QStringLiteral("Trigger if:"), Qt::AlignRight);
    LDTriggerIfGroup = new CrossPlatformRadioGroup(this);
    static const QStringList outcomes = {QStringLiteral("Leak detected"), QStringLiteral("No leak detected"),
                                         QStringLiteral("Both")};
    // The ids are stored as TriggerIf: 0 for a leak, 1 for no leak and 2 for both.
    for (int index = 0; index < 3; ++index) {
        auto* button = new QRadioButton(outcomes[index], panel);
        button->setObjectName(QStringLiteral("LDTriggerIf%1").arg(index));
        LDTriggerIfGroup->addButton(button, index);
        LDTriggerIf[size_t(index)] = button;
    }
    LDTriggerIfGroup->SetValue(0);
    connect(LDTriggerIfGroup, &CrossPlatformRadioGroup::ChangedByUser, this,
            [this] { LDTriggerIf_Action(LDTriggerIfGroup->Value()); });
    LDNextPeriodInfo = Caption(panel, QString(), Qt::AlignHCenter);
    LDNextPeriodInfo->setObjectName(QStringLiteral("LDNextPeriodInfo"));
    QPalette blue = LDNextPeriodInfo->palette();
    blue.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    LDNextPeriodInfo->setPalette(blue);

    GroupBox1 = new controls::LumoGroupBox(panel);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->Caption = QStringLiteral("Historic Data");
    GroupBox1->setAccessibleName(GroupBox1->Caption);
    LDHistoricDate = new controls::CalendarPopup_Container(GroupBox1);
    LDHistoricDate->setObjectName(QStringLiteral("LDHistoricDate"));
    LDHistoricDate->setAccessibleName(QStringLiteral("Historic date"));
    // Picking a date only rewrites the text that tells the stretch to be tested. The test itself
    // starts with the button.
    connect(LDHistoricDate, &controls::CalendarPopup_Container::DateSelection, this,
            [this](const core::Date& date) { ComputeHistoricRange(date.CalendarDay()); });
    LDHistoricRange = Caption(GroupBox1, QString(), Qt::AlignHCenter);
    LDHistoricRange->setObjectName(QStringLiteral("LDHistoricRange"));
    LDHistoricRange->setWordWrap(true);
    LDHistoricRange->setPalette(blue);
    QFont rangeFont = LDHistoricRange->font();
    rangeFont.setPointSize(11);
    LDHistoricRange->setFont(rangeFont);
    LDHistoricTestButton = new CrossPlatformPushButton(QStringLiteral("Test for Leaks"), GroupBox1);
    LDHistoricTestButton->setObjectName(QStringLiteral("LDHistoricTestButton"));
    // Stays off until UpdateLeakTestButton finds a shown trigger whose meter has pulse counts.
    LDHistoricTestButton->setEnabled(false);
    connect(LDHistoricTestButton, &CrossPlatformPushButton::Action, this, [this] { LDHistoricTestButton_Action(); });
}

// Builds the error tab: a tick list of error kinds and the number of minutes one of them has to
// last. The rows are not made here but in SetupErrorsForMeter, since they depend on the meter.
void EventManagerTriggersContainer::CreateErrorPanel()
{
    QWidget* panel = RulesTabPanel2;
    info_trigger_error_detection =
        app::help::HelpButton(PagePanel1->widget(2), QStringLiteral("info_trigger_error_detection"));
    CrossPlatformLabel11 = BetaLabel(panel);
    EDlist = new controls::Listbox(panel);
    EDlist->setObjectName(QStringLiteral("EDlist"));
    EDlist->setAccessibleName(QStringLiteral("Detectable Errors"));
    EDlist->SetColumnCount(1);
    EDlist->SetHeadingText(QStringLiteral("Detectable Errors"));
    EDlist->SetDefaultRowHeight(20);
    EDlist->SetColumnCheckBox(0, true);
    EDlist->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Covers ticks made by the user. Code that sets many ticks at once, as SwitchAllErrorsTo does,
    // calls SaveEDList itself afterwards and so stores them in one go.
    connect(&EDlist->Model(), &controls::ListboxModel::CellCheckedByUser, this, [this](int, int) { SaveEDList(); });
    AllErrorsBtn = new CrossPlatformPushButton(QStringLiteral("All"), panel);
    AllErrorsBtn->setObjectName(QStringLiteral("AllErrorsBtn"));
    AllErrorsBtn->setAccessibleName(QStringLiteral("Check all errors"));
    connect(AllErrorsBtn, &CrossPlatformPushButton::Action, this, [this] { SwitchAllErrorsTo(true); });
    NoErrorsBtn = new CrossPlatformPushButton(QStringLiteral("None"), panel);
    NoErrorsBtn->setObjectName(QStringLiteral("NoErrorsBtn"));
    NoErrorsBtn->setAccessibleName(QStringLiteral("Check no errors"));
    connect(NoErrorsBtn, &CrossPlatformPushButton::Action, this, [this] { SwitchAllErrorsTo(false); });
    CrossPlatformLabel12 = Caption(panel, QStringLiteral("Trigger if same error \n  occurs for:"), Qt::AlignHCenter);
    QFont big = CrossPlatformLabel12->font();
    big.setPointSize(14);
    CrossPlatformLabel12->setFont(big);
    EDTriggerTime = new controls::NumberField(panel);
    EDTriggerTime->setObjectName(QStringLiteral("EDTriggerTime"));
    EDTriggerTime->setAccessibleName(QStringLiteral("Minutes the same error lasts"));
    EDTriggerTime->SetText(QStringLiteral("5"));
    connect(EDTriggerTime, &CrossPlatformTextField::TextChange, this, [this] { EDTriggerTime_TextChange(); });
    CrossPlatformLabel9 = Caption(panel, QStringLiteral("consecutive minutes"));
    CrossPlatformLabel9->setFont(big);
}

// Builds the box with the trigger's actions. The list rows carry the same shared action objects as
// the working copy, so Edit and double-click reach the trigger's own action and not a duplicate.
void EventManagerTriggersContainer::CreateActionsGroup()
{
    ActionsGroup = new controls::LumoGroupBox(this);
    ActionsGroup->setObjectName(QStringLiteral("ActionsGroup"));
    ActionsGroup->Caption = QStringLiteral("Actions");
    ActionsGroup->setAccessibleName(ActionsGroup->Caption);
    NewEMailActionButton = new CrossPlatformPushButton(QStringLiteral("New E-Mail"), ActionsGroup);
    NewTextActionButton = new CrossPlatformPushButton(QStringLiteral("New Text"), ActionsGroup);
    NewRelayActionButton = new CrossPlatformPushButton(QStringLiteral("New Relay"), ActionsGroup);
    DeleteActionButton = new CrossPlatformPushButton(QStringLiteral("Delete"), ActionsGroup);
    EditActionButton = new CrossPlatformPushButton(QStringLiteral("Edit"), ActionsGroup);
    NewEMailActionButton->setObjectName(QStringLiteral("NewEMailActionButton"));
    NewTextActionButton->setObjectName(QStringLiteral("NewTextActionButton"));
    NewRelayActionButton->setObjectName(QStringLiteral("NewRelayActionButton"));
    DeleteActionButton->setObjectName(QStringLiteral("DeleteActionButton"));
    DeleteActionButton->setAccessibleName(QStringLiteral("Delete action"));
    EditActionButton->setObjectName(QStringLiteral("EditActionButton"));
    EditActionButton->setAccessibleName(QStringLiteral("Edit action"));
    // Edit and Delete need a selected row, which ActionsList_Change watches. The relay button
    // needs a suitable meter, which UpdateRelayButton decides.
    for (QWidget* designedOff : std::initializer_list<QWidget*>{NewRelayActionButton, DeleteActionButton, EditActionButton})
        designedOff->setEnabled(false);
    connect(NewEMailActionButton, &CrossPlatformPushButton::Action, this, [this] { NewActionButton_Action(DataTriggerAction::Email); });
    connect(NewTextActionButton, &CrossPlatformPushButton::Action, this, [this] { NewActionButton_Action(DataTriggerAction::Text); });
    connect(NewRelayActionButton, &CrossPlatformPushButton::Action, this, [this] { NewActionButton_Action(DataTriggerAction::Relay); });
    connect(DeleteActionButton, &CrossPlatformPushButton::Action, this, [this] { DeleteActionButton_Action(); });
    // ListIndex is -1 with no selection, and the check keeps that from being used as a row. The
    // double-click handler below does the same.
    connect(EditActionButton, &CrossPlatformPushButton::Action, this, [this] {
        if (ActionsList->ListIndex() >= 0)
            EditAction(ActionsList->RowTag(ActionsList->ListIndex()).value<ActionPtr>());
    });
    info_trigger_actions = app::help::HelpButton(ActionsGroup, QStringLiteral("info_trigger_actions"));
    ActionsList = new controls::Listbox(ActionsGroup);
    ActionsList->setObjectName(QStringLiteral("ActionsList"));
    ActionsList->setAccessibleName(QStringLiteral("Actions"));
    ActionsList->SetColumnCount(1);
    ActionsList->SetHasHeading(false);
    ActionsList->SetDefaultRowHeight(22);
    ActionsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(ActionsList, &controls::Listbox::SelectionChanged, this, [this] { ActionsList_Change(); });
    connect(ActionsList, &QAbstractItemView::doubleClicked, this, [this] {
        if (ActionsList->ListIndex() >= 0)
            EditAction(ActionsList->RowTag(ActionsList->ListIndex()).value<ActionPtr>());
    });
}

// Places everything by absolute coordinates; there is no layout object. Sizes below 900 by 600 are
// treated as 900 by 600, so a smaller window cuts the page off at the edge instead of letting
// controls overlap.
void EventManagerTriggersContainer::PlaceControls()
{
    const int w = qMax(width(), 900);
    const int h = qMax(height(), 600);
    TriggersList->setGeometry(20, 20, 200, h - 70);
    AddDeleteButtons->move(20, h - 44);
    NameLabel->setGeometry(232, 20, 60, 22);
    NameField->setGeometry(300, 20, w - 352, 22);
    info_trigger_name->setGeometry(w - 42, 21, 20, 20);
    MetersLabel->setGeometry(232, 52, 60, 22);
    MetersMenu->setGeometry(300, 52, 260, 22);
    ScheduleLabel->setGeometry(w - 212, 52, 80, 22);
    ScheduleButton->setGeometry(w - 122, 52, 100, 22);
    // 86 pixels above hold the name and meter rows, and 236 below hold the actions, hold-off,
    // restart and button rows. At a height of 600 the tabs get 278 pixels and end at 364, six
    // above the actions box at 370.
    const int tabHeight = h - 86 - 236;
    RulesTab->setGeometry(232, 86, w - 252, tabHeight);
    PagePanel1->setGeometry(233, 111, w - 254, tabHeight - 26);
    const int pw = w - 254;
    const int ph = tabHeight - 26;
    // Relies on the object names given in CreateControls. A renamed canvas would make findChild
    // return null, which is dereferenced here.
    for (int index = 0; index < 3; ++index)
        PagePanel1->widget(index)->findChild<QWidget*>(QStringLiteral("RulesTabPanel%1").arg(index))->setGeometry(0, 0, pw, ph);
    // Rules
    AddRuleButton->setGeometry(10, 10, 90, 22);
    info_trigger_rules->setGeometry(108, 11, 20, 20);
    MatchLabel->setGeometry(pw - 190, 10, 60, 22);
    MatchMenu->setGeometry(pw - 124, 10, 110, 22);
    RuleEditor->setGeometry(10, 40, pw - 20, ph - 80);
    // The rule editor ends 40 pixels above the bottom of the canvas, so a period row starting at
    // 32 leaves a gap of 8.
    const int py = ph - 32;
    PeriodLabel->setGeometry(10, py, 55, 22);
    periodType[0]->setGeometry(70, py, 55, 22);
    PeriodField->setGeometry(128, py, 70, 22);
    PeriodSuffixLabel->setGeometry(204, py, 45, 22);
    periodType[1]->setGeometry(260, py, 55, 22);
    PeriodHours->setGeometry(318, py, 70, 22);
    PeriodSuffixLabel1->setGeometry(394, py, 45, 22);
    // Leak detection
    info_trigger_leaks->setGeometry(pw - 30, 6, 20, 20);
    CrossPlatformLabel10->setGeometry(pw - 130, 2, 90, 30);
    CrossPlatformLabel1->setGeometry(10, 8, 150, 32);
    LDPeriodStart->setGeometry(168, 12, 87, 23);
    CrossPlatformLabel2->setGeometry(258, 12, 24, 22);
    LDPeriodEnd->setGeometry(286, 12, 87, 23);
    CrossPlatformLabel4->setGeometry(10, 46, 150, 22);
    LDPulseSource->setGeometry(168, 46, 205, 22);
    CrossPlatformLabel3->setGeometry(10, 74, 150, 22);
    LDLeakType->setGeometry(168, 74, 100, 22);
    MinimumPeriodLabel->setGeometry(10, 102, 240, 22);
    LDMinimumPeriod->setGeometry(258, 102, 60, 22);
    MinPeriodCaption->setGeometry(324, 102, 60, 22);
    UsagePeriodTitle->setGeometry(10, 130, 240, 22);
    LDUsagePeriod->setGeometry(258, 130, 60, 22);
    UsagePeriodCaption->setGeometry(324, 130, 60, 22);
    // Lies on the same row as the usage controls. LDLeakType_Change shows one or the other, so the
    // visibility code there and this position belong together.
    LDTriggerFastLeakImmediately->setGeometry(40, 130, 320, 22);
    CrossPlatformLabel7->setGeometry(10, 158, 80, 22);
    LDTriggerIf[0]->setGeometry(96, 158, 115, 22);
    LDTriggerIf[1]->setGeometry(215, 158, 135, 22);
    LDTriggerIf[2]->setGeometry(354, 158, 70, 22);
    LDNextPeriodInfo->setGeometry(10, qMin(ph - 26, 190), pw - 230, 22);
    GroupBox1->setGeometry(pw - 215, 40, 205, 150);
    LDHistoricDate->setGeometry(14, 28, 176, 24);
    LDHistoricRange->setGeometry(8, 58, 189, 44);
    LDHistoricTestButton->setGeometry(42, 112, 120, 22);
    // Error detection
    info_trigger_error_detection->setGeometry(pw - 30, 6, 20, 20);
    CrossPlatformLabel11->setGeometry(pw - 130, 2, 90, 30);
    EDlist->setGeometry(10, 10, 340, ph - 50);
    AllErrorsBtn->setGeometry(10, ph - 34, 70, 22);
    NoErrorsBtn->setGeometry(86, ph - 34, 70, 22);
    CrossPlatformLabel12->setGeometry(370, 50, 240, 48);
    EDTriggerTime->setGeometry(390, 106, 60, 22);
    CrossPlatformLabel9->setGeometry(456, 106, 180, 22);
    // Actions
    const int gy = h - 230;
    const int gw = w - 252;
    ActionsGroup->setGeometry(232, gy, gw, 124);
    NewEMailActionButton->setGeometry(12, 24, 100, 22);
    NewTextActionButton->setGeometry(118, 24, 100, 22);
    NewRelayActionButton->setGeometry(224, 24, 100, 22);
    DeleteActionButton->setGeometry(gw - 232, 24, 90, 22);
    EditActionButton->setGeometry(gw - 136, 24, 90, 22);
    info_trigger_actions->setGeometry(gw - 38, 25, 20, 20);
    ActionsList->setGeometry(12, 52, gw - 24, 62);
    // Re-activation, restart, bottom row
    IgnoreDurationLabel->setGeometry(232, h - 98, 170, 22);
    IgnoreDurationMenu->setGeometry(408, h - 98, 160, 22);
    info_trigger_reactivate->setGeometry(574, h - 97, 20, 20);
    IgnoreUntilLabel->setGeometry(600, h - 98, w - 662, 22);
    IgnoreUntilClearButton->setGeometry(w - 56, h - 103, 32, 32);
    RestartTriggeringLabel->setGeometry(232, h - 70, 170, 22);
    RestartTriggering->setGeometry(408, h - 70, 420, 22);
    info_trigger_restart->setGeometry(834, h - 69, 20, 20);
    TestActionsButton->setGeometry(232, h - 36, 110, 22);
    info_trigger_test->setGeometry(348, h - 35, 20, 20);
    ImportButton->setGeometry(w - 432, h - 36, 90, 22);
    ExportButton->setGeometry(w - 336, h - 36, 90, 22);
    info_trigger_import_export->setGeometry(w - 240, h - 35, 20, 20);
    RevertButton->setGeometry(w - 208, h - 36, 90, 22);
    SaveButton->setGeometry(w - 112, h - 36, 90, 22);
}

// There is no layout to follow the new size, so the controls are placed again after the base class
// has handled the event.
void EventManagerTriggersContainer::resizeEvent(QResizeEvent* event)
{
    EventManagerContainer::resizeEvent(event);
    PlaceControls();
}

// Runs once, as the last step of construction. It subscribes the page to changes and brings the
// controls into the state of a page with no trigger chosen.
void EventManagerTriggersContainer::Opening()
{
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::TriggerMeterChange>(this);
    // The meters as the main window follows them: the manager's ends of saves (an edit, an import,
    // a new meter), of renumberings and of removals, and its drop of a meter being removed.
    // A meter being removed leaves the meters offered at once; its triggers go at the end.
    if (const auto manager = Manager())
        connect(manager.get(), &meters::MeterManager::MeterChanged, this,
                [this](qint64, const meters::HeldMeterChange& change) {
                    using Kind = meters::HeldMeterChange::Kind;
                    // FollowMeters takes the old and new number and whether the stored triggers
                    // may have changed. A renumbering counts only once it is done, because the
                    // stored triggers carry the new number only then.
                    switch (change.kind) {
                    case Kind::Renumbered:
                        if (change.done)
                            FollowMeters(change.oldNumber, change.newNumber, true);
                        break;
                    // An unfinished removal refreshes just the meter menu. With done set, the
                    // trigger list is read again too, since the meter's triggers have gone by
                    // then.
                    case Kind::Deleted:
                        FollowMeters(0, 0, change.done);
                        break;
                    // A saved or dropped meter may alter the names or the rows offered, but not
                    // the triggers, so the list is left alone.
                    case Kind::Saved:
                    case Kind::Dropped:
                        FollowMeters(0, 0, false);
                        break;
                    }
                });
    // The historic test's day: the same time yesterday.
    LDHistoricDate->SetSelectedDate(QDateTime::currentDateTime().addSecs(-86400));
    ComputeHistoricRange(LDHistoricDate->SelectedDate()->date());
    // The meter menu has to be filled before a trigger can be shown, as SetCurrentTrigger looks up
    // the trigger's meter among its rows.
    UpdateMetersList();
    UpdateTriggersList(nullptr);
    CheckControlsEnabled();
    // Number 0 stands for no meter, so the list starts with the error kinds that are offered
    // without one.
    SetupErrorsForMeter(0);
    mOpened = true;
}

// ---------------------------------------------------------------------------------------------
// List, working copy and editing cycle

const events::DataTriggerManager& EventManagerTriggersContainer::Triggers()
{
    // Asked again at every call, so the page moves over to the running engine as soon as there is
    // one. For that reason use the returned reference at once and do not store it.
    if (events::DataTriggerManager* running = events::DataTriggerManager::Instance())
        return *running;
    // Before start-up has made the engine: a manager of the page's own for the stored triggers,
    // which evaluates nothing.
    if (!mOwnManager) {
        mOwnManager = std::make_unique<events::DataTriggerManager>();
        mOwnManager->Stop();
    }
    return *mOwnManager;
}

// Returns null for number 0 or below, which the page uses for "no meter", as well as when no
// lookup is installed. Callers can therefore pass a trigger's MeterNumber without checking it
// first.
std::shared_ptr<meters::Meter> EventManagerTriggersContainer::MeterOfNumber(qint64 number) const
{
    const auto lookup = readings::InstalledMeterLookup();
    return lookup && number > 0 ? lookup->ReturnMeterByMeterNumber(number) : nullptr;
}

// Reads the menu and not the working copy, so it answers even when no trigger is shown but a row
// is selected.
std::shared_ptr<meters::Meter> EventManagerTriggersContainer::SelectedMeter() const
{
    const int row = MetersMenu->ListIndex();
    return row < 0 ? nullptr : MeterOfNumber(MetersMenu->RowTag(row).toLongLong());
}

// Rows outside the list give null, so the -1 that ListIndex returns for no selection can be passed
// in directly.
TriggerPtr EventManagerTriggersContainer::TriggerOfRow(int row) const
{
    return row >= 0 && row < TriggersList->RowCount() ? TriggersList->RowTag(row).value<TriggerPtr>() : nullptr;
}

void EventManagerTriggersContainer::InformPlain(const QString& message)
{
    platform::MessageRequest request;
    request.message = message;
    request.icon = platform::DialogIcon::Caution;
    platform::Dialogs().ShowMessage(request);
}

// The common end of the edit handlers. mEdits only counts up and is not reset when the page
// becomes unmodified: SaveCurrentTrigger notes the count and SaveEnded compares it. If a save
// starts at 7 and the user types one letter, the count is 8 and the refusal knows that newer edits
// exist.
void EventManagerTriggersContainer::SetModifiedAndCheck(bool modified)
{
    if (modified)
        ++mEdits;
    SetModified(modified);
    CheckControlsEnabled();
}

// Rebuilds the menu with each meter's number as row tag. The selection is lost on the way, so a
// caller that needs it has to select the row again, as FollowMeters does. Without a manager the
// menu stays empty.
void EventManagerTriggersContainer::UpdateMetersList()
{
    MetersMenu->RemoveAllRows();
    const auto manager = Manager();
    if (!manager)
        return;
    for (qint64 index = 0; index < manager->Count(); ++index)
        if (const auto meter = manager->ReturnMeterAtIndex(index))
            MetersMenu->AddRow(meter->Name(), meter->Number());
}

// Brings the page in line after a meter change made elsewhere. If meter 12 became 15 and the shown
// trigger used 12, the working copy now says 15, the menu is rebuilt and the row tagged 15 is
// selected again.
void EventManagerTriggersContainer::FollowMeters(qint64 oldNumber, qint64 newNumber, bool triggersChanged)
{
    // The stored row of the trigger followed its meter's number (the file's cascade): so does
    // the working copy, which is no edit of the user's.
    if (mCurrentTrigger && oldNumber > 0 && mCurrentTrigger->MeterNumber == oldNumber)
        mCurrentTrigger->MeterNumber = newNumber;
    // Mutes MetersMenu_Change while the menu is emptied and selected again. Otherwise a mere
    // refresh would count as the user choosing a meter: it would mark the trigger as modified,
    // announce a meter change and possibly set its meter number to 0.
    mFollowingMeters = true;
    UpdateMetersList();
    int meterRow = -1;
    for (int row = 0; mCurrentTrigger && row < MetersMenu->RowCount() && meterRow < 0; ++row)
        if (MetersMenu->RowTag(row).toLongLong() == mCurrentTrigger->MeterNumber)
            meterRow = row;
    // The index is -1 when the meter is no longer offered. The menu then shows nothing, while the
    // working copy keeps its number because the handler is muted.
    MetersMenu->SetListIndex(meterRow);
    mFollowingMeters = false;
    if (triggersChanged) {
        // Passing null means "keep the current trigger selected". No selection afterwards tells
        // that the shown trigger has no row any more, and that is what the next check tests. An
        // edited copy stays on screen, so the user's work is not thrown away.
        UpdateTriggersList(nullptr);
        // An unedited copy of a stored trigger whose row went with its meter is no longer shown.
        if (mCurrentTrigger && !Modified() && mCurrentTrigger->PersistentObjectInterface_Id() != 0 &&
            TriggersList->ListIndex() < 0)
            SetCurrentTrigger(nullptr);
    }
    // The meter is the same one: its error kinds and pulse sources, set up when it was chosen, stay.
    if (mCurrentTrigger)
        UpdateRelayButton(MeterOfNumber(mCurrentTrigger->MeterNumber));
    CheckControlsEnabled();
}

// Reads all triggers again from the manager and rebuilds the rows. The argument names the trigger
// to select; null stands for the one being edited. Each row's tag holds the trigger object itself.
void EventManagerTriggersContainer::UpdateTriggersList(const TriggerPtr& selectedTrigger)
{
    // Keeps TriggersList_Change quiet while rows vanish and the selection moves. It is cleared
    // only after the final SetListIndex, since that call changes the selection as well.
    ListRebuilding = true;
    const TriggerPtr selected = selectedTrigger ? selectedTrigger : mCurrentTrigger;
    TriggersList->DeleteAllRows();
    int selectRow = -1;
    const auto& manager = Triggers();
    const qint64 count = manager.TriggerCount();
    for (qint64 index = 0; index < count; ++index) {
        const TriggerPtr trigger = manager.LoadTriggerAtIndex(index);
        if (!trigger)
            continue;
        TriggersList->Listbox::AddRow(QStringList{QString(), trigger->Name});
        const int row = TriggersList->LastIndex();
        TriggersList->SetRowTag(row, QVariant::fromValue(trigger));
        TriggersList->SetCellCheck(row, 0, trigger->Enabled);
        // The working copy is a different object from the one in the row, so the match goes
        // through Operator_Compare and not through the pointers.
        if (selected && selected->Operator_Compare(trigger.get()) == 0)
            selectRow = row;
    }
    // A trigger never saved has Id 0 and is not among the stored ones, so it gets an extra row.
    // That row's tag is the working copy itself, which TriggersList_CellAction uses to recognise
    // it.
    if (mCurrentTrigger && mCurrentTrigger->PersistentObjectInterface_Id() == 0) {
        TriggersList->Listbox::AddRow(
            QStringList{QString(), mCurrentTrigger->Name.isEmpty() ? QStringLiteral("New Trigger") : mCurrentTrigger->Name});
        const int row = TriggersList->LastIndex();
        TriggersList->SetRowTag(row, QVariant::fromValue(mCurrentTrigger));
        TriggersList->SetCellCheck(row, 0, mCurrentTrigger->Enabled);
        if (selected && selected->PersistentObjectInterface_Id() == 0)
            selectRow = row;
    }
    // Sorting moves rows, so the selected trigger is remembered by its object here and its row is
    // searched for again afterwards.
    const TriggerPtr chosen = TriggerOfRow(selectRow);
    const int sortColumn = TriggersList->header()->isSortIndicatorShown() ? TriggersList->header()->sortIndicatorSection() : -1;
    if (sortColumn >= 0) {
        TriggersList->SortRows(sortColumn);
        selectRow = -1;
        for (int row = 0; row < TriggersList->RowCount() && chosen; ++row)
            if (TriggerOfRow(row) == chosen)
                selectRow = row;
    }
    TriggersList->SetListIndex(selectRow);
    ListRebuilding = false;
}

// Puts the selection back on the trigger in the editor after the user declined to leave it. When
// its row is found, the change handler sees the same trigger and stops, so nothing is loaded
// again.
void EventManagerTriggersContainer::SyncTriggersListIndex()
{
    int found = -1;
    for (int row = 0; row < TriggersList->RowCount() && mCurrentTrigger && found < 0; ++row) {
        const TriggerPtr trigger = TriggerOfRow(row);
        if (trigger && mCurrentTrigger->Operator_Compare(trigger.get()) == 0)
            found = row;
    }
    TriggersList->SetListIndex(found);
}

// Makes the given trigger the one being edited, as a copy, so that the row's object stays as it
// was until a save. A null value empties the editor.
void EventManagerTriggersContainer::SetCurrentTrigger(const TriggerPtr& value)
{
    // A trigger equal to the shown one is not loaded again. Code that needs a reload, such as
    // Revert or Copy, first calls this with nullptr and then with the trigger.
    if (mCurrentTrigger && mCurrentTrigger->Operator_Compare(value.get()) == 0)
        return;
    if (!mCurrentTrigger)
        SetModified(false);
    // A test's answer belongs to the trigger it was started for.
    CancelLeakTest();
    // The flag is true because this copy stands for the same stored trigger; the Copy button
    // passes false for a separate one. For a null value a blank trigger is used for the time
    // being, so the controls fill with defaults and the handlers have an object to write to. It is
    // dropped at the end.
    mCurrentTrigger = value ? std::make_shared<DataTrigger>(*value, true) : std::make_shared<DataTrigger>();
    DataTrigger& trigger = *mCurrentTrigger;
    // The handlers that run while the controls are filled write back into the working copy (a
    // rebuilt pulse-source menu, the hold-off row chosen for an error trigger without a meter):
    // every control is filled from the settings as loaded.
    const events::LeakDetector leak(*trigger.LeakDetection());
    // Taken before the first control is touched, for the reason given above: the trigger's own
    // fields may already have been changed by a handler when their control's turn comes.
    const qint64 ignoreDuration = trigger.IgnoreDuration;
    const qint64 restartTrigger = trigger.RestartTrigger;
    const double edTriggerTime = trigger.EDTriggerTime;
    // The meter first: selecting the trigger's own meter sets the error list and the pulse
    // sources up for it, and posts nothing.
    int meterRow = -1;
    for (int row = 0; row < MetersMenu->RowCount() && meterRow < 0; ++row)
        if (MetersMenu->RowTag(row).toLongLong() == trigger.MeterNumber)
            meterRow = row;
    if (MetersMenu->ListIndex() == meterRow) {
        // The same row stays selected, so its handler does not run: set the lists up here.
        SetupErrorsForMeter(trigger.MeterNumber);
        SetupPulseSourcesForMeter(trigger.MeterNumber);
    } else {
        // Runs MetersMenu_Change. For the trigger's own meter it only sets up the two lists. If no
        // row matches, the index is -1 and the handler sets the copy's MeterNumber to 0, so the
        // lines below work with that number.
        MetersMenu->SetListIndex(meterRow);
    }
    // The relay button follows the shown trigger's meter, not only a meter the user picks.
    UpdateRelayButton(MeterOfNumber(trigger.MeterNumber));
    NameField->SetText(trigger.Name);
    RuleEditor->Setup(trigger.Criteria);
    MatchMenu->SetListIndex(trigger.MatchAllCriteria ? 0 : 1);
    // Other values leave the radio buttons as they were. periodType_Action is called by hand
    // because the group is connected through ChangedByUser only, and the right number field still
    // has to be enabled.
    if (trigger.PeriodType == 0 || trigger.PeriodType == 1) {
        periodTypeGroup->SetValue(int(trigger.PeriodType));
        periodType_Action(int(trigger.PeriodType));
    }
    PeriodField->SetText(QString::number(trigger.NumberOfReads));
    // With the decimals it has: one decimal would store 1.25 hours back as 1.3 at the next save.
    PeriodHours->SetText(TriggerRules::HoursText(trigger.PeriodHours));
    // Has to follow the meter, since RulesTab_Change judges a tab by the meter number in the
    // working copy.
    RulesTab->SetValue(trigger.TriggerType);
    // The detector keeps hours as fractions, while the picker shows the whole hour and keeps its
    // own minutes. A start of 22.5 is shown as hour 22, and 24 becomes 0, because QTime accepts
    // hours 0 to 23 only.
    for (auto [picker, hours] : {std::pair{LDPeriodStart, leak.PeriodStart()}, std::pair{LDPeriodEnd, leak.PeriodEnd()}}) {
        QDateTime time = picker->Time();
        time.setTime(QTime(int(std::floor(hours)) % 24, time.time().minute()));
        picker->SetTime(time);
    }
    // The historic test's stretch follows the period now shown (the pickers raise nothing here).
    if (LDHistoricDate->SelectedDate())
        ComputeHistoricRange(LDHistoricDate->SelectedDate()->date());
    LDPulseSource->SelectValueBasedOnRowTag(leak.PulseSource());
    // The type has to be set before the minutes. LDPeriodField_TextChange picks the slow or the
    // fast setting by the selected type, so in the other order the number would land in the wrong
    // one.
    LDLeakType->SetListIndex(int(leak.LeakType()));
    if (leak.LeakType() == 0)
        LDMinimumPeriod->SetValue(leak.MinimumPeriodForSlowLeak());
    else if (leak.LeakType() == 1)
        LDMinimumPeriod->SetValue(leak.MaximumPeriodForFastLeak());
    LDUsagePeriod->SetValue(leak.UsagePeriod());
    if (leak.TriggerIf() >= 0 && leak.TriggerIf() <= 2)
        LDTriggerIfGroup->SetValue(int(leak.TriggerIf()));
    LDTriggerFastLeakImmediately->SetValue(leak.TriggerFastLeakImmediately());
    int holdOffRow = -1;
    for (int row = 0; row < IgnoreDurationMenu->RowCount() && holdOffRow < 0; ++row)
        if (IgnoreDurationMenu->RowTag(row).toLongLong() == ignoreDuration)
            holdOffRow = row;
    // A stored value without a matching row gives -1. The handler ignores that, so the unusual
    // value stays in the trigger until the user picks a row.
    IgnoreDurationMenu->SetListIndex(holdOffRow);
    RestartTriggering->SetListIndex(int(restartTrigger));
    SetEDErrors();
    EDTriggerTime->SetValue(edTriggerTime);
    ShowHoldOff();
    UpdateActionsList();
    // The blank trigger has done its work: the controls show defaults. From here on the handlers
    // find no trigger and return at once.
    if (!value)
        mCurrentTrigger.reset();
    // Must stay last. Filling the controls ran handlers that marked the page as modified, although
    // the user has changed nothing.
    SetModifiedAndCheck(false);
}

// Moves the editor to the picked row, but first gives the user the chance to keep unsaved edits.
// Selecting the trigger already shown, or nothing while nothing is shown, ends here without a
// question.
void EventManagerTriggersContainer::TriggersList_Change()
{
    if (ListRebuilding)
        return;
    const TriggerPtr picked = TriggerOfRow(TriggersList->ListIndex());
    const bool same = picked ? (mCurrentTrigger && mCurrentTrigger->Operator_Compare(picked.get()) == 0) : !mCurrentTrigger;
    if (same)
        return;
    if (CanClose()) {
        SetCurrentTrigger(picked);
        // Rebuilds the rows because the old trigger may have been a new one that was never saved:
        // its extra row must disappear once another trigger is shown. The picked pointer keeps its
        // object alive while the rows are deleted.
        UpdateTriggersList(picked);
    } else {
        SyncTriggersListIndex();
    }
}

// Shows a trigger that is not in the stored list. Clearing the editor first makes sure that the
// new trigger is loaded even if it compares equal to the shown one. With null, the page is simply
// left empty, as after a failed import.
void EventManagerTriggersContainer::EditNewTrigger(const TriggerPtr& trigger)
{
    SetCurrentTrigger(nullptr);
    TriggersList->SetListIndex(-1);
    if (!trigger)
        return;
    SetCurrentTrigger(trigger);
    NameField->setFocus();
    UpdateTriggersList(nullptr);
    CheckControlsEnabled();
}

// Turns a trigger on or off from the list without opening it. The box already has its new state
// when this runs, so the state is read from the cell and not inverted.
void EventManagerTriggersContainer::TriggersList_CellAction(int row, int column)
{
    if (column != 0)
        return;
    const TriggerPtr trigger = TriggerOfRow(row);
    if (!trigger)
        return;
    trigger->Enabled = TriggersList->CellCheck(row, 0);
    // The row of a trigger never saved is the working copy itself: it is stored with Save, never
    // here, so an incomplete trigger is never stored by a click.
    if (trigger == mCurrentTrigger)
        return;
    // The row of the trigger in the editor: the working copy follows, so a later Save keeps it.
    if (mCurrentTrigger && mCurrentTrigger->Operator_Compare(trigger.get()) == 0)
        mCurrentTrigger->Enabled = trigger->Enabled;
    if (Modified())
        return;
    Triggers().SaveTriggerAsync(trigger);
}

void EventManagerTriggersContainer::AddDeleteButtons_Action(int index)
{
    switch (index) {
    case 0: {
        if (!CanClose())
            return;
        // Nothing is stored yet. The new trigger gets the extra row that UpdateTriggersList adds
        // for Id 0 and stays there until it is saved or left.
        EditNewTrigger(std::make_shared<DataTrigger>());
        break;
    }
    case 2: {
        if (!mCurrentTrigger)
            return;
        // Copies what is in the editor and not what is stored, so edits not yet saved are in the
        // duplicate as well.
        auto copy = std::make_shared<DataTrigger>(*mCurrentTrigger, false);
        copy->Name += QStringLiteral(" Copy");
        SetCurrentTrigger(nullptr);
        SetCurrentTrigger(copy);
        UpdateTriggersList(nullptr);
        // Has to come after SetCurrentTrigger, which ends by clearing the mark. The duplicate
        // exists only on this page, so it counts as unsaved from the start.
        SetModifiedAndCheck(true);
        break;
    }
    case 1: {
        if (!ConfirmOnWindow(QStringLiteral("Are you sure you want to delete this trigger?"), QStringLiteral("Delete")))
            return;
        // Keeps the trigger alive and its Id readable after SetCurrentTrigger(nullptr) has let go
        // of the working copy. The modified mark is cleared too, since edits to a trigger being
        // deleted need no question.
        const TriggerPtr doomed = mCurrentTrigger;
        SetModified(false);
        SetCurrentTrigger(nullptr);
        // The list shows what is stored: it is read again once the rows have gone.
        if (doomed && doomed->PersistentObjectInterface_Id() != 0)
            Triggers().DeleteTriggerAsync(
                doomed->PersistentObjectInterface_Id(), [this](bool) { UpdateTriggersList(nullptr); }, this);
        else
            UpdateTriggersList(nullptr);
        break;
    }
    default:
        break;
    }
}

// Like the other edit handlers, it does nothing without a working copy. That covers changes made
// to the controls while no trigger is shown.
void EventManagerTriggersContainer::NameField_TextChange()
{
    if (!mCurrentTrigger)
        return;
    mCurrentTrigger->Name = NameField->Text();
    SetModifiedAndCheck(true);
}

// Follows the choice of a meter in three ways: muted during a refresh, lists only when the
// trigger's own meter is selected, and as a real change otherwise.
void EventManagerTriggersContainer::MetersMenu_Change()
{
    if (mFollowingMeters)
        return;
    qint64 chosen = 0;
    if (MetersMenu->ListIndex() < 0) {
        if (mCurrentTrigger)
            mCurrentTrigger->MeterNumber = 0;
    } else {
        chosen = MetersMenu->RowTag(MetersMenu->ListIndex()).toLongLong();
        // The case in which SetCurrentTrigger selects the row of the trigger being loaded. The
        // error kinds and pulse sources are set up directly, and no edit is recorded or announced.
        if (mCurrentTrigger && chosen == mCurrentTrigger->MeterNumber) {
            SetupErrorsForMeter(chosen);
            SetupPulseSourcesForMeter(chosen);
            return;
        }
    }
    // Number 0 gives a null meter. A meter without pulse counts cannot be used for leak detection,
    // so the page goes back to the Rules tab whichever tab was open.
    const auto meter = MeterOfNumber(chosen);
    if (meter && !meter->hasPulseCounts())
        RulesTab->SetValue(0);
    if (mCurrentTrigger)
        mCurrentTrigger->MeterNumber = chosen;
    UpdateRelayButton(meter);
    SetModifiedAndCheck(true);
    // The page is a receiver of this notification itself: Notify then sets up the error kinds and
    // pulse sources for the number sent, which is why that is not done here.
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::TriggerMeterChange>(QVariantList{chosen}));
    // Error kinds the new meter cannot raise would keep the trigger waiting for them forever.
    if (mCurrentTrigger)
        mCurrentTrigger->EDErrors =
            TriggerRules::KeptErrorCodes(mCurrentTrigger->EDErrors, UsableErrorMessagesForMeter(meter.get()));
}

// Depends on how the meter is connected, on its model and on whether it is a ZTower. No meter
// means no relay. SetCurrentTrigger and FollowMeters call it too, so the button fits the shown
// trigger and not just the last pick in the menu.
void EventManagerTriggersContainer::UpdateRelayButton(const std::shared_ptr<meters::Meter>& meter)
{
    NewRelayActionButton->setEnabled(
        meter && TriggerRules::RelayActionOffered(dynamic_cast<meters::LocalMeter*>(meter.get()) ||
                                                      dynamic_cast<meters::RemoteMeter*>(meter.get()),
                                                  meter->IsV4() || meter->IsV5(), meter->IsZTower()));
}

// With number 0 the error list falls back to the kinds offered without a meter, while the pulse
// sources stay as they are, because SetupPulseSourcesForMeter returns early.
void EventManagerTriggersContainer::Notify(const core::Notification& notification)
{
    if (!notification.Is<core::Notifications::TriggerMeterChange>())
        return;
    const qint64 number = notification.Data(0).toLongLong();
    SetupErrorsForMeter(number);
    SetupPulseSourcesForMeter(number);
}

// Asks for the meter's password only if the trigger switches a relay; without a relay action the
// answer is true at once. The first relay action decides, since all of them act on the trigger's
// one meter.
bool EventManagerTriggersContainer::CheckMeterPassword()
{
    if (!mCurrentTrigger)
        return false;
    // ActionsUbound is the last valid index and not a count, hence the comparison with <=.
    for (qint64 index = 0; index <= mCurrentTrigger->ActionsUbound(); ++index) {
        if (mCurrentTrigger->Action(index)->Type != DataTriggerAction::Relay)
            continue;
        const auto meter = MeterOfNumber(mCurrentTrigger->MeterNumber);
        // Without the meter there is nothing to switch and nobody to ask.
        if (!meter)
            return false;
        controls::WindowEnterPassword::Confirm(GetWindow(), meter);
        // The dialog's return value is not used. The outcome is read from the meter, whose
        // password is -1 as long as none is known.
        return meter->Password() != -1;
    }
    return true;
}

// Hands the working copy over for storing and returns before the outcome is known; SaveEnded deals
// with that. Callers have already made sure that the trigger may be saved.
void EventManagerTriggersContainer::SaveCurrentTrigger()
{
    // A new trigger is stored once: its row Id comes with the outcome.
    if (!mCurrentTrigger || mSaving)
        return;
    // This pointer travels with the callback, so the trigger lives until the answer arrives, even
    // if the editor has moved on to another one.
    const TriggerPtr saved = mCurrentTrigger;
    // The edits count as saved once handed in (the page may close, or show another trigger); a
    // refusal brings the flag back while they are still shown.
    const quint64 edits = mEdits;
    // Blocks a second save until SaveEnded runs. A new trigger still has Id 0 in the meantime, so
    // a second request would store it twice.
    mSaving = true;
    // Clearing the mark does not raise mEdits, so the count noted above still matches unless the
    // user really edits something. The call also turns the Save button off through
    // CheckControlsEnabled.
    SetModifiedAndCheck(false);
    // Becomes null if the page is destroyed first. The callback then reports a refusal through
    // LogMessageItem, naming the trigger, because there is no window left to ask on.
    QPointer<EventManagerTriggersContainer> self(this);
    Triggers().SaveTriggerAsync(saved, [self, saved, edits](bool stored, const QString& failure) {
        if (self) {
            self->SaveEnded(saved, edits, stored, failure);
        } else if (!stored) {
            platform::MessageRequest request;
            request.message = QStringLiteral("The trigger \"%1\" could not be saved.").arg(saved->Name);
            request.explanation = TriggerRules::SaveRefusedExplanation(failure, false);
            request.icon = platform::DialogIcon::Caution;
            core::LogMessageItem::Ask(request, {});
        }
    });
}

void EventManagerTriggersContainer::SaveEnded(const TriggerPtr& saved, quint64 edits, bool stored,
                                              const QString& failure)
{
    // Cleared before CheckControlsEnabled is called on any path, so the Save button can come back.
    mSaving = false;
    if (!stored) {
        // Compares pointers on purpose: the question is whether this very working copy is still in
        // the editor, not whether an equal trigger is.
        if (saved == mCurrentTrigger) {
            // An unchanged count means nothing was typed since the save was handed in, so the mark
            // has to be restored. With a different count, the later edit has already set it.
            if (edits == mEdits)
                SetModified(true);
            CheckControlsEnabled();
            AskOnWindow(QStringLiteral("The trigger could not be saved."),
                        TriggerRules::SaveRefusedExplanation(failure, true));
        } else {
            // Another trigger is on screen by now, so its modified mark is left alone and the
            // message names the one that was refused.
            CheckControlsEnabled();
            AskOnWindow(QStringLiteral("The trigger \"%1\" could not be saved.").arg(saved->Name),
                        TriggerRules::SaveRefusedExplanation(failure, false));
        }
        return;
    }
    // The trigger has its row Id now, so a new one moves from the extra row to a stored row, and
    // changed names show up in the list.
    UpdateTriggersList(mCurrentTrigger);
    CheckControlsEnabled();
}

void EventManagerTriggersContainer::SaveButton_Action()
{
    // The save state is tested first, so that no password is asked for while a save is still
    // running.
    if (!mSaving && CheckMeterPassword())
        SaveCurrentTrigger();
}

void EventManagerTriggersContainer::RevertButton_Action()
{
    if (!ConfirmOnWindow(QStringLiteral("Are you sure you want to revert this trigger?"), QStringLiteral("Revert")))
        return;
    // Stays null for a trigger never saved, or if the stored one can no longer be loaded. In both
    // cases the editor starts again with a blank trigger.
    TriggerPtr stored;
    if (mCurrentTrigger && mCurrentTrigger->PersistentObjectInterface_Id() != 0)
        stored = Triggers().LoadTriggerByID(mCurrentTrigger->PersistentObjectInterface_Id());
    // The stored trigger compares equal to the edited one, so without this step SetCurrentTrigger
    // would return early and leave the edits on screen.
    SetCurrentTrigger(nullptr);
    SetCurrentTrigger(stored ? stored : std::make_shared<DataTrigger>());
    UpdateTriggersList(mCurrentTrigger);
    CheckControlsEnabled();
}

bool EventManagerTriggersContainer::CancelClose()
{
    // The second argument tells whether saving can be offered at all, and the function is what
    // saving means here. It returns false if the password was not given, so nothing was saved.
    // True means that the save was handed in; a refusal arrives later in SaveEnded.
    return KeepUnsavedEdits(QStringLiteral("trigger"), mCurrentTrigger && mCurrentTrigger->ReadyToSave(), [this] {
        if (!CheckMeterPassword())
            return false;
        SaveCurrentTrigger();
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Enabling

void EventManagerTriggersContainer::CheckControlsEnabled()
{
    // Works out the enabled state of the page from scratch: whether a trigger is shown, whether it
    // is complete, whether its meter is known and whether a save or test is running. It can be
    // called at any time and in any order with other changes.
    const bool shown = mCurrentTrigger != nullptr;
    const bool complete = shown && mCurrentTrigger->ReadyToSave();
    const auto meter = shown ? MeterOfNumber(mCurrentTrigger->MeterNumber) : nullptr;
    const bool known = meter != nullptr;
    const bool rowSelected = TriggersList->ListIndex() >= 0;
    RulesTab->SetEnable(true);
    // Switching off a canvas switches off everything on it. The settings below that depend on
    // "shown" alone therefore have no effect inside the tabs until the meter is known as well.
    RulesTabPanel0->setEnabled(shown && known);
    RulesTabPanel1->setEnabled(shown && known);
    RulesTabPanel2->setEnabled(shown && known);
    UpdateEditorButtons(shown, complete && !mSaving, rowSelected);
    NameField->setEnabled(shown);
    NameLabel->setEnabled(shown);
    MetersMenu->setEnabled(shown);
    MetersLabel->setEnabled(shown);
    AddRuleButton->setEnabled(shown);
    MatchLabel->setEnabled(shown);
    MatchMenu->setEnabled(shown);
    RuleEditor->setEnabled(shown);
    ActionsGroup->setEnabled(shown && known);
    PeriodLabel->setEnabled(shown);
    periodType[0]->setEnabled(shown);
    periodType[1]->setEnabled(shown);
    PeriodField->setEnabled(shown && periodType[0]->isChecked());
    PeriodHours->setEnabled(shown && periodType[1]->isChecked());
    // Depends on completeness and not on being saved, since the test runs on the working copy. It
    // stays off while an earlier test is waiting for its messages.
    TestActionsButton->setEnabled(complete && !mTestMails);
    IgnoreDurationMenu->setEnabled(shown && known);
    IgnoreDurationLabel->setEnabled(shown && known);
    RestartTriggering->setEnabled(shown && known);
    RestartTriggeringLabel->setEnabled(shown && known);
    ScheduleButton->setEnabled(shown);
    ScheduleLabel->setEnabled(shown);
    // Must come last. It narrows the hold-off and restart menus, both enabled above for any known
    // meter, to the tabs they apply to.
    RuleTypeChange(meter);
}

// Restart applies to the Rules tab only, and the hold-off to every tab but leak detection. On tab
// 2, for example, the hold-off menu is on and the restart menu is off.
void EventManagerTriggersContainer::RuleTypeChange(const std::shared_ptr<meters::Meter>& meter)
{
    const bool ok = mCurrentTrigger && meter;
    IgnoreDurationMenu->setEnabled(ok && RulesTab->Value() != 1);
    RestartTriggering->setEnabled(ok && RulesTab->Value() == 0);
}

// ---------------------------------------------------------------------------------------------
// Rules tab

void EventManagerTriggersContainer::RulesTab_Change()
{
    if (!mCurrentTrigger)
        return;
    const qint64 tab = RulesTab->Value();
    const auto meter = MeterOfNumber(mCurrentTrigger->MeterNumber);
    // The refused tab is left before the message appears, and the return keeps its number from
    // being stored as the trigger's type.
    if (const auto refusal = TriggerRules::RulesTabRefusal(tab, meter != nullptr, meter && meter->hasPulseCounts())) {
        RulesTab->SetValue(0);
        InformPlain(*refusal);
        return;
    }
    // Row 2 is "after one hour". Choosing it runs IgnoreDurationMenu_Change, which writes the
    // value into the trigger.
    if (tab == 2 && !meter)
        IgnoreDurationMenu->SetListIndex(2);
    mCurrentTrigger->TriggerType = tab;
    SetModifiedAndCheck(true);
    RuleTypeChange(meter);
}

void EventManagerTriggersContainer::MatchMenu_Change()
{
    if (!mCurrentTrigger)
        return;
    mCurrentTrigger->MatchAllCriteria = MatchMenu->ListIndex() == 0;
    SetModifiedAndCheck(true);
}

// Called for the user's click and from SetCurrentTrigger, which clears the modified mark
// afterwards. Only the number field of the chosen unit can be edited, but the trigger keeps both
// numbers, so switching back loses nothing.
void EventManagerTriggersContainer::periodType_Action(int index)
{
    if (mCurrentTrigger) {
        mCurrentTrigger->PeriodType = index;
        SetModifiedAndCheck(true);
    }
    PeriodField->setEnabled(index == 0 && mCurrentTrigger);
    PeriodHours->setEnabled(index == 1 && mCurrentTrigger);
}

void EventManagerTriggersContainer::PeriodField_TextChange()
{
    if (!mCurrentTrigger)
        return;
    // Reads are whole numbers: "12.75" is stored as 12, and an empty field as 0.
    mCurrentTrigger->NumberOfReads = qint64(std::trunc(PeriodField->Text().toDouble()));
    SetModifiedAndCheck(true);
}

void EventManagerTriggersContainer::PeriodHours_TextChange()
{
    if (!mCurrentTrigger)
        return;
    mCurrentTrigger->PeriodHours = PeriodHours->Text().toDouble();
    SetModifiedAndCheck(true);
}

void EventManagerTriggersContainer::RuleEditor_Modified()
{
    if (!mCurrentTrigger)
        return;
    // The complete rule list is taken from the editor each time, so rules that were removed there
    // vanish from the working copy too.
    mCurrentTrigger->Criteria = RuleEditor->GetCriteria();
    SetModifiedAndCheck(true);
}

// ---------------------------------------------------------------------------------------------
// Leak detection tab

void EventManagerTriggersContainer::SetupPulseSourcesForMeter(qint64 meterNumber)
{
    // Rebuilds the menu for a meter and tries to keep the chosen source. An unknown meter leaves
    // the old rows in place.
    const auto meter = MeterOfNumber(meterNumber);
    if (!meter)
        return;
    // The source is remembered by its tag, because the rows are about to be removed; 0 stands for
    // none.
    const qint64 remembered = LDPulseSource->ListIndex() < 0 ? 0 : LDPulseSource->ReturnSelectedRowTagValue().toLongLong();
    LDPulseSource->RemoveAllRows();
    // A ZTower has four sources, titled by its own pin names where there are any. Other meters
    // have three with fixed names.
    if (meter->IsZTower()) {
        const auto pins = readings::SubstitutionsFor(*meter);
        for (qint64 source = 1; source <= 4; ++source)
            LDPulseSource->AddValueWithRowTag(pins ? pins->TitleForKey(TriggerRules::PulseSourceKey(source)) : TriggerRules::PulseSourceKey(source), source);
    } else {
        for (qint64 source = 1; source <= 3; ++source)
            LDPulseSource->AddValueWithRowTag(QStringLiteral("Pulse %1 Count").arg(source), source);
    }
    // With source 4 chosen on a ZTower and then a meter with three sources, no row matches. The
    // selection stays empty, and the call below writes 0 into the trigger so that it does not keep
    // a source the meter lacks.
    LDPulseSource->SelectValueBasedOnRowTag(remembered);
    // Removing the rows cleared the selection silently: a source the meter lacks becomes none.
    if (LDPulseSource->ListIndex() < 0)
        LDPulseSource_Change();
}

// Refreshes what depends on the leak settings: the text about the next detection period and the
// test button. The handlers call it after writing their value, because the text is computed from
// the working copy.
void EventManagerTriggersContainer::LDChanged()
{
    if (!mCurrentTrigger)
        return;
    LDNextPeriodInfo->setText(TriggerRules::NextPeriodText(mCurrentTrigger->LeakDetection()->NextActivePeriod(false)));
    UpdateLeakTestButton();
}

void EventManagerTriggersContainer::LDPulseSource_Change()
{
    if (!mCurrentTrigger)
        return;
    mCurrentTrigger->LeakDetection()->SetPulseSource(
        LDPulseSource->ListIndex() < 0 ? 0 : LDPulseSource->ReturnSelectedRowTagValue().toLongLong());
    LDChanged();
    SetModifiedAndCheck(true);
}

// Changes the type and adapts the panel. The usage fields belong to slow leaks and the
// "immediately" box to fast ones; they share a row, so one goes when the other comes.
void EventManagerTriggersContainer::LDLeakType_Change()
{
    if (!mCurrentTrigger)
        return;
    const int index = LDLeakType->ListIndex();
    mCurrentTrigger->LeakDetection()->SetLeakType(index);
    LDChanged();
    for (QWidget* usage : std::initializer_list<QWidget*>{UsagePeriodTitle, UsagePeriodCaption, LDUsagePeriod})
        usage->setVisible(index == 0);
    // The present caption is passed in and its text for the given type comes back, as one label
    // and one field serve both types.
    MinimumPeriodLabel->setText(TriggerRules::LeakPeriodCaption(MinimumPeriodLabel->text(), index));
    LDTriggerFastLeakImmediately->setVisible(index == 1);
    SetModifiedAndCheck(true);
}

void EventManagerTriggersContainer::LDPeriodField_TextChange(bool minimumField)
{
    controls::NumberField* field = minimumField ? LDMinimumPeriod : LDUsagePeriod;
    const double value = field->Value().toDouble();
    // Text that is not a number or minutes out of range turn the field red and go no further. The
    // working copy keeps the last valid value, so it can differ from what the field shows.
    const bool valid = controls::NumberField::IsNumeric(field->Text()) && TriggerRules::LeakMinutesValid(value);
    SetTextColour(field, valid ? QColor(0x00, 0x00, 0x00) : QColor(0xFF, 0x00, 0x00));
    if (!valid || !mCurrentTrigger)
        return;
    // The first field feeds two different settings: the minimum period for a slow leak and the
    // maximum period for a fast one. The selected type decides which one gets the number.
    events::LeakDetector& leak = *mCurrentTrigger->LeakDetection();
    if (!minimumField)
        leak.SetUsagePeriod(value);
    else if (LDLeakType->ListIndex() == 0)
        leak.SetMinimumPeriodForSlowLeak(value);
    else if (LDLeakType->ListIndex() == 1)
        leak.SetMaximumPeriodForFastLeak(value);
    LDChanged();
    SetModifiedAndCheck(true);
}

// Checks the two periods against each other once a field is left. Only slow leaks use both, so
// other types are skipped. Which field was left is passed on, and the correction may name either
// of them.
void EventManagerTriggersContainer::LDPeriodField_LostFocus(bool minimumField)
{
    if (LDLeakType->ListIndex() != 0)
        return;
    const auto correction = TriggerRules::CorrectedLeakPeriods(minimumField, LDMinimumPeriod->Value().toDouble(),
                                                                 LDUsagePeriod->Value().toDouble());
    if (!correction)
        return;
    InformPlain(QStringLiteral("Minimum period between pulses must be larger than Usage pulse separation period"));
    // Setting the value in the field also brings it into the working copy, by way of the field's
    // TextChange handler.
    if (correction->minimum)
        LDMinimumPeriod->SetValue(*correction->minimum);
    if (correction->usage)
        LDUsagePeriod->SetValue(*correction->usage);
}

// One handler for both pickers; the flag tells the start from the end. Only the hour is stored, as
// a whole number.
void EventManagerTriggersContainer::LDPeriodPicker_SelectedTime(bool start, const QString& hourText)
{
    if (mCurrentTrigger) {
        const double hour = hourText.toInt();
        if (start)
            mCurrentTrigger->LeakDetection()->SetPeriodStart(hour);
        else
            mCurrentTrigger->LeakDetection()->SetPeriodEnd(hour);
        LDChanged();
        SetModifiedAndCheck(true);
    }
    // Outside the trigger check because the historic range is read from the pickers, so its text
    // has to follow them even with no trigger shown.
    if (LDHistoricDate->SelectedDate())
        ComputeHistoricRange(LDHistoricDate->SelectedDate()->date());
}

void EventManagerTriggersContainer::LDTriggerIf_Action(int index)
{
    if (!mCurrentTrigger)
        return;
    mCurrentTrigger->LeakDetection()->SetTriggerIf(index);
    LDChanged();
    SetModifiedAndCheck(true);
}

void EventManagerTriggersContainer::LDTriggerFastLeakImmediately_Action()
{
    if (!mCurrentTrigger)
        return;
    mCurrentTrigger->LeakDetection()->SetTriggerFastLeakImmediately(LDTriggerFastLeakImmediately->Value());
    LDChanged();
    SetModifiedAndCheck(true);
}

void EventManagerTriggersContainer::ComputeHistoricRange(const QDate& date)
{
    // Built from hour and minute alone, which drops any seconds the picker's time may carry.
    const QTime startTime(LDPeriodStart->Time().time().hour(), LDPeriodStart->Time().time().minute());
    const QTime endTime(LDPeriodEnd->Time().time().hour(), LDPeriodEnd->Time().time().minute());
    LDHistoricRange->setText(TriggerRules::HistoricRangeText(TriggerRules::HistoricRange(date, startTime, endTime)));
}

void EventManagerTriggersContainer::LDHistoricTestButton_Action()
{
    if (LDHistoricDate->SelectedDate())
        TestLeaksForDate(LDHistoricDate->SelectedDate()->toLocalTime().date());
}

// Starts the test of one day's data on a worker thread and returns at once; false means that it
// was not started. The result comes back through LeakTestAnswered. One test at a time is allowed
// for each page.
bool EventManagerTriggersContainer::TestLeaksForDate(const QDate& date)
{
    if (!mCurrentTrigger || mLeakTestRunning)
        return false;
    const auto meter = MeterOfNumber(mCurrentTrigger->MeterNumber);
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!meter || !database)
        return false;
    // The worker gets the settings as they are now; edits made meanwhile do not reach it.
    const events::LeakDetector& leak = *mCurrentTrigger->LeakDetection();
    const auto [start, end] = TriggerRules::LeakTestPeriod(date, leak.PeriodStart(), leak.PeriodEnd());
    // A constant copy shared with the worker, so the detector in the editor can be changed or
    // destroyed while the test runs.
    auto settings = std::make_shared<const events::LeakDetector>(leak);
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    const qint64 number = meter->Number();
    const QString name = meter->Name();
    // Gives this run its own number. An answer is accepted only if it still carries the latest
    // one.
    const quint64 id = ++mLeakTest;
    ShowLeakTestRunning(true);
    const QPointer<EventManagerTriggersContainer> page(this);
    // The worker gets plain values and not the meter or the page. The start and end are copied by
    // name because a lambda in C++17 cannot capture structured bindings directly.
    storage::StorageWorkers::Run([database, meterId, number, name, settings, start = start, end = end, page,
                                  id] {
        auto test = std::make_shared<events::HistoricLeakTest>(
            events::HistoricLeakTest::Run(*database, meterId, number, *settings, start, end));
        // The result goes back to the main thread, where the page pointer is tested and the
        // widgets may be touched. If the page has closed in the meantime, the result is dropped.
        storage::StorageWorkers::PostToMain([page, id, name, test] {
            if (page)
                page->LeakTestAnswered(id, name, *test);
        });
    });
    return true;
}

void EventManagerTriggersContainer::LeakTestAnswered(quint64 id, const QString& meterName,
                                                     const events::HistoricLeakTest& test)
{
    // Drops answers that nobody waits for any more, for example after the user has moved to
    // another trigger.
    if (id != mLeakTest || !mLeakTestRunning)
        return;
    ShowLeakTestRunning(false);
    using Outcome = events::HistoricLeakTest::Outcome;
    // Outcomes other than Tested have no result to show. The user gets the reason, and
    // LeakTestEnded carries null in place of a window.
    if (test.outcome != Outcome::Tested) {
        InformPlain(test.outcome == Outcome::NoAccess
                        ? QStringLiteral("Could not access data for the specified date!")
                        : QStringLiteral("No data were found in the database for the specified period!"));
        emit LeakTestEnded(nullptr);
        return;
    }
    const events::LeakDetector& leak = *test.detector;
    auto* window = new LeakDetectorWindow();
    window->SetMeter(meterName);
    QString source = leak.PulseSourceString();
    // On a ZTower the source is shown under its pin title, as in the pulse source menu. In other
    // cases the detector's own text stays.
    const auto meter = mCurrentTrigger ? MeterOfNumber(mCurrentTrigger->MeterNumber) : nullptr;
    if (meter && meter->IsZTower() && leak.PulseSource() >= 1 && leak.PulseSource() <= 4) {
        const auto pins = readings::SubstitutionsFor(*meter);
        source = pins ? pins->TitleForKey(TriggerRules::PulseSourceKey(leak.PulseSource())) : TriggerRules::PulseSourceKey(leak.PulseSource());
    }
    window->SetLeak(leak, source);
    window->show();
    emit LeakTestEnded(window);
}

// The worker is not stopped; its answer is made worthless. If test 3 is running, the counter goes
// to 4, and the answer marked 3 is turned away in LeakTestAnswered.
void EventManagerTriggersContainer::CancelLeakTest()
{
    if (!mLeakTestRunning)
        return;
    ++mLeakTest;
    ShowLeakTestRunning(false);
}

// The one place where the running flag changes, so that the button's text and enabled state go
// with it.
void EventManagerTriggersContainer::ShowLeakTestRunning(bool running)
{
    mLeakTestRunning = running;
    LDHistoricTestButton->setText(running ? QStringLiteral("Testing…") : QStringLiteral("Test for Leaks"));
    UpdateLeakTestButton();
}

void EventManagerTriggersContainer::UpdateLeakTestButton()
{
    const auto meter = mCurrentTrigger ? MeterOfNumber(mCurrentTrigger->MeterNumber) : nullptr;
    LDHistoricTestButton->setEnabled(!mLeakTestRunning && meter && meter->hasPulseCounts());
}

// ---------------------------------------------------------------------------------------------
// Error detection tab

QList<qint64> EventManagerTriggersContainer::UsableErrorMessagesForMeter(const meters::Meter* meter)
{
    using TriggerRules::MeterLink;
    // The order of the tests counts: a missing meter first, then the local and the Nimbo kind.
    // Whatever is left, a remote meter included, is treated as Other.
    const MeterLink link = !meter                                              ? MeterLink::None
                           : dynamic_cast<const meters::LocalMeter*>(meter)  ? MeterLink::Serial
                           : dynamic_cast<const meters::NimboMeter*>(meter)  ? MeterLink::Cloud
                                                                              : MeterLink::Other;
    return TriggerRules::UsableErrorCodes(link);
}

// Fills the list with the error kinds that this meter's connection can produce. The code goes into
// the row tag, because sorting by text below separates row numbers from codes.
void EventManagerTriggersContainer::SetupErrorsForMeter(qint64 meterNumber)
{
    using protocol::CommunicationProtocol;
    const auto meter = MeterOfNumber(meterNumber);
    const QList<qint64> usable = UsableErrorMessagesForMeter(meter.get());
    EDlist->DeleteAllRows();
    for (qint64 code = 1; code <= CommunicationProtocol::LastError; ++code) {
        if (!usable.contains(code))
            continue;
        const QString text = CommunicationProtocol::ErrorMessage(code, meter.get());
        EDlist->AddRow({text});
        const int row = EDlist->LastIndex();
        EDlist->SetCellHelpTag(row, 0, text);
        EDlist->SetRowTag(row, code);
    }
    EDlist->SetColumnSortDirection(0, 1);
    EDlist->SortRows(0);
    // The rows are new and unticked, so the trigger's choice has to be put back on them.
    SetEDErrors();
}

// Sets each row from the working copy by its code. With no trigger shown, every tick is cleared.
void EventManagerTriggersContainer::SetEDErrors()
{
    for (int row = 0; row < EDlist->RowCount(); ++row)
        EDlist->SetCellCheck(row, 0, mCurrentTrigger && mCurrentTrigger->EDErrors.contains(EDlist->RowTag(row).toLongLong()));
}

void EventManagerTriggersContainer::SaveEDList()
{
    if (!mCurrentTrigger)
        return;
    // The selection is rebuilt from the visible rows, so a code without a row in the list does not
    // survive this step.
    mCurrentTrigger->EDErrors.clear();
    for (int row = 0; row < EDlist->RowCount(); ++row)
        if (EDlist->CellCheck(row, 0))
            mCurrentTrigger->EDErrors << EDlist->RowTag(row).toLongLong();
    SetModifiedAndCheck(true);
}

void EventManagerTriggersContainer::SwitchAllErrorsTo(bool value)
{
    for (int row = 0; row < EDlist->RowCount(); ++row)
        EDlist->SetCellCheck(row, 0, value);
    // Stores the outcome once, after the last row, and not row by row.
    SaveEDList();
}

void EventManagerTriggersContainer::EDTriggerTime_TextChange()
{
    const double value = EDTriggerTime->Value().toDouble();
    // Follows the same rule as the leak minutes: a rejected entry is shown in red and the trigger
    // keeps the last valid time.
    const bool valid = controls::NumberField::IsNumeric(EDTriggerTime->Text()) && TriggerRules::ErrorMinutesValid(value);
    SetTextColour(EDTriggerTime, valid ? QColor(0x00, 0x00, 0x00) : QColor(0xFF, 0x00, 0x00));
    if (!valid || !mCurrentTrigger)
        return;
    mCurrentTrigger->EDTriggerTime = value;
    SetModifiedAndCheck(true);
}

// ---------------------------------------------------------------------------------------------
// Actions

void EventManagerTriggersContainer::UpdateActionsList()
{
    // The selected action is remembered by its object. After an edit its description may differ,
    // but the pointer is the same, so the row is found again.
    const ActionPtr remembered =
        ActionsList->ListIndex() >= 0 ? ActionsList->RowTag(ActionsList->ListIndex()).value<ActionPtr>() : nullptr;
    ActionsList->DeleteAllRows();
    int select = -1;
    if (mCurrentTrigger) {
        for (qint64 index = 0; index <= mCurrentTrigger->ActionsUbound(); ++index) {
            const ActionPtr& action = mCurrentTrigger->Action(index);
            ActionsList->AddRow({action->Description()});
            ActionsList->SetRowTag(ActionsList->LastIndex(), QVariant::fromValue(action));
            if (action == remembered)
                select = ActionsList->LastIndex();
        }
    }
    ActionsList->SetListIndex(select);
    // Called by hand because the index may be -1 before and after, in which case no change would
    // be reported and the Edit and Delete buttons could keep an old state.
    ActionsList_Change();
}

void EventManagerTriggersContainer::ActionsList_Change()
{
    const bool selected = ActionsList->ListIndex() >= 0;
    EditActionButton->setEnabled(selected);
    DeleteActionButton->setEnabled(selected);
}

// The dialogs work directly on the action given. The answer is true if the user confirmed; an
// unknown type shows nothing and gives false.
bool EventManagerTriggersContainer::PresentActionDialog(DataTriggerAction& action)
{
    switch (action.Type) {
    case DataTriggerAction::Email:
        return ActionEmailOptions::Present(GetWindow(), action, SelectedMeter());
    case DataTriggerAction::Relay:
        return ActionRelayOptions::Present(GetWindow(), action);
    case DataTriggerAction::Text:
        return ActionTextOptions::Present(GetWindow(), action);
    default:
        return false;
    }
}

void EventManagerTriggersContainer::NewActionButton_Action(qint64 type)
{
    if (!mCurrentTrigger)
        return;
    const auto meter = SelectedMeter();
    // The action belongs to nobody yet. It joins the trigger only after the dialog is confirmed,
    // so cancelling leaves the trigger untouched and the object is simply released.
    auto action = std::make_shared<DataTriggerAction>(meter ? meter->Number() : 0);
    action->SetTriggerType(mCurrentTrigger->TriggerType);
    // The dialog is chosen by the kind asked for; it sets the action's type on confirmation.
    action->Type = type;
    const bool confirmed = PresentActionDialog(*action);
    if (!confirmed)
        return;
    mCurrentTrigger->AppendAction(action);
    SetModifiedAndCheck(true);
    UpdateActionsList();
}

// Changes the trigger's own action in place, so nothing has to be put back after confirmation. The
// trigger type is passed on first, since the user may have changed tabs after the action was made.
void EventManagerTriggersContainer::EditAction(const ActionPtr& action)
{
    if (!action || !mCurrentTrigger)
        return;
    action->SetTriggerType(mCurrentTrigger->TriggerType);
    if (!PresentActionDialog(*action))
        return;
    SetModifiedAndCheck(true);
    UpdateActionsList();
}

void EventManagerTriggersContainer::DeleteActionButton_Action()
{
    if (ActionsList->ListIndex() < 0 || !mCurrentTrigger)
        return;
    const ActionPtr action = ActionsList->RowTag(ActionsList->ListIndex()).value<ActionPtr>();
    // Finds the action by its object and removes that one. The method returns straight after the
    // removal because the indexes have shifted by then.
    for (qint64 index = mCurrentTrigger->ActionsUbound(); index >= 0; --index) {
        if (mCurrentTrigger->Action(index) != action)
            continue;
        mCurrentTrigger->RemoveAction(index);
        SetModifiedAndCheck(true);
        UpdateActionsList();
        return;
    }
}

void EventManagerTriggersContainer::TestActionsButton_Action()
{
    // A set mTestMails means that an earlier test is still waiting. It is checked before the
    // password, so no dialog opens in vain.
    if (!mCurrentTrigger || mTestMails || !CheckMeterPassword())
        return;
    QStringList notDone;
    auto mails = std::make_shared<events::MailOutcomes>();
    // False with an empty list means that the test could not run at all. False with entries means
    // that single actions failed; those are passed on and reported together with the message
    // outcomes.
    if (!mCurrentTrigger->Test(&notDone, mails) && notDone.isEmpty()) {
        AskOnWindow(QStringLiteral("Trigger test failed"),
                    QStringLiteral("The trigger test failed. This is usually means the selected meter has not read any "
                                   "data yet."));
        return;
    }
    // A message is executed once the server or the relay has taken it: the test waits for that
    // beside the window, holding the outcomes while it waits.
    mTestMails = mails;
    mails->WaitForAll(
        this, notDone,
        [this](const QStringList& told) {
            mTestMails.reset();
            CheckControlsEnabled();
            TellTestOutcome(told);
        },
        mTestMailsWaitLimitMs);
    CheckControlsEnabled();
}

void EventManagerTriggersContainer::TellTestOutcome(const QStringList& notDone)
{
    if (notDone.isEmpty())
        AskOnWindow(QStringLiteral("Trigger test succeeded"), QStringLiteral("All trigger actions have been executed."));
    else
        AskOnWindow(QStringLiteral("Trigger test failed"), notDone.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------------------------------------
// Re-activation, restart, schedule

void EventManagerTriggersContainer::IgnoreDurationMenu_Change()
{
    // No selected row means that the stored value has no row of its own. It is left as it is and
    // not overwritten.
    if (IgnoreDurationMenu->ListIndex() < 0 || !mCurrentTrigger)
        return;
    mCurrentTrigger->IgnoreDuration = IgnoreDurationMenu->RowTag(IgnoreDurationMenu->ListIndex()).toLongLong();
    SetModifiedAndCheck(true);
}

void EventManagerTriggersContainer::RestartTriggering_Change()
{
    if (RestartTriggering->ListIndex() < 0 || !mCurrentTrigger)
        return;
    mCurrentTrigger->RestartTrigger = RestartTriggering->ListIndex();
    SetModifiedAndCheck(true);
}

// Gives an empty text unless the trigger is held off right now and has an end time; ShowHoldOff
// takes an empty text as "hide". With a known meter the time is formatted with that meter's zone,
// otherwise with none.
QString EventManagerTriggersContainer::IgnoreUntilText() const
{
    if (!mCurrentTrigger || !mCurrentTrigger->Ignored() || !mCurrentTrigger->IgnoreUntil())
        return {};
    std::optional<TriggerRules::MeterZone> zone;
    if (const auto meter = MeterOfNumber(mCurrentTrigger->MeterNumber))
        zone = TriggerRules::MeterZone{meter->GMTOffset(), meter->TimezoneUTCoffsetTxt()};
    return TriggerRules::HoldOffText(*mCurrentTrigger->IgnoreUntil(), zone);
}

void EventManagerTriggersContainer::ShowHoldOff()
{
    const QString text = IgnoreUntilText();
    IgnoreUntilLabel->setText(text);
    IgnoreUntilLabel->setVisible(!text.isEmpty());
    IgnoreUntilClearButton->setVisible(!text.isEmpty());
}

// Ends the hold-off in the working copy only. It takes effect in the stored trigger with the next
// save, so the page is marked as modified.
void EventManagerTriggersContainer::IgnoreUntilClearButton_Pressed()
{
    if (!mCurrentTrigger)
        return;
    mCurrentTrigger->ClearIgnore();
    SetModifiedAndCheck(true);
    IgnoreUntilClearButton->hide();
    IgnoreUntilLabel->hide();
}

void EventManagerTriggersContainer::ScheduleButton_Action()
{
    if (!mCurrentTrigger)
        return;
    // The schedule window writes straight into the working copy, so comparing the text before and
    // after is how a change is noticed. Closing it without a change leaves the page unmodified.
    const QString before = mCurrentTrigger->Schedule;
    ReportScheduleEditor::Present(GetWindow(), *mCurrentTrigger);
    if (mCurrentTrigger->Schedule != before)
        SetModifiedAndCheck(true);
}

// ---------------------------------------------------------------------------------------------
// Trigger files

void EventManagerTriggersContainer::Export()
{
    if (!mCurrentTrigger)
        return;
    // An empty path means that the user gave up. The file is written from the working copy, so
    // edits not yet saved are exported too.
    const QString path = ChooseDefinitionFile(FileUse::Save, QStringLiteral("Export Trigger"),
                                              events::TriggerDefinitionFile::ProposedName(*mCurrentTrigger), false);
    if (path.isEmpty())
        return;
    SaveDefinitionFile(
        path, events::TriggerDefinitionFile::Contents(*mCurrentTrigger, core::AppHelper::DisplayVersion()),
        QStringLiteral("The trigger could not be exported."), platform::DialogIcon::Note);
}

// Returns the text of an error, or an empty text when the import went through or the user chose no
// file.
QString EventManagerTriggersContainer::Import()
{
    const QString path = ChooseDefinitionFile(FileUse::Open, QStringLiteral("Import Trigger"), {}, false);
    if (path.isEmpty())
        return {};
    const auto manager = Manager();
    auto result = events::TriggerDefinitionFile::Read(path, manager ? manager->Count() : 0);
    // Has to match the text that Read gives, letter for letter. A file of another kind is turned
    // down here, before the user is asked about unsaved edits and before the editor is cleared.
    static const QString notOurs = QStringLiteral("Not a Lumo data trigger file!");
    if (!result.definition && result.error == notOurs)
        return result.error;
    if (!CanClose())
        return QStringLiteral("Can't add a new trigger to the list!");
    // A meter this installation does not have cannot be referenced: the trigger is stored without
    // one and waits for the user to choose it.
    if (result.definition && !MeterOfNumber(result.definition->MeterNumber))
        result.definition->MeterNumber = 0;
    // If the file could not be read for another reason, the definition is null and this empties
    // the editor before the error is returned.
    EditNewTrigger(result.definition);
    if (!result.definition)
        return result.error;
    // The imported trigger is stored at once, without waiting for the Save button. A refusal is
    // reported later by SaveEnded and not through the text returned here.
    SaveCurrentTrigger();
    return {};
}

void EventManagerTriggersContainer::ImportButton_Action()
{
    const QString error = Import();
    if (error.isEmpty())
        return;
    InformPlain(QStringLiteral("Data Trigger import error: ") + error);
}

}  // namespace lumo::ui::eventmanager
