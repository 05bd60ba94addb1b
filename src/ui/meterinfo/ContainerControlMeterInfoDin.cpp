/*
 * Reads, shows and edits the pulse data and the count, level and rate watches of a zTower's four
 * digital inputs. A full read is a chain with one request in flight: a timer waits for an idle
 * meter and sends, HandleSocketEvent passes the reply to Load, and Advance picks the next pin or
 * kind of data. A write is followed by reading back the one item it changed. The timers, handlers
 * and replies share nextPin, watchType and onceOnly, so these must be set before a command starts
 * and left alone until its reply is in. Selecting an input shows its stored replies and sends
 * nothing.
 */
#include "ui/meterinfo/ContainerControlMeterInfoDin.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "meters/Meter.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/ZTowerDinRules.h"
#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/PinCommand.h"
#include "ztower/ZTower.h"
#include "ztower/ZTowerProtocols.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::meterinfo {

namespace Rules = ZTowerDinRules;
using controls::AlternatingListBox;
using controls::LumoTabPanelController;
using controls::NumberField;
using controls::CrossPlatformControls::CrossPlatformCheckBox;
using controls::CrossPlatformControls::CrossPlatformPopupMenu;
using controls::CrossPlatformControls::CrossPlatformPushButton;

namespace {

// Control makers for the pages: every control is named, placed and given an accessible name.
QLabel* Label(QWidget* parent, const QString& text, const QRect& place, Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setAlignment(alignment);
    label->setStyleSheet(QStringLiteral("color: #000000;"));
    return label;
}

QLabel* Value(QWidget* parent, const QString& name, const QString& accessible, const QRect& place)
{
    QLabel* label = Label(parent, QStringLiteral("-"), place, Qt::AlignLeft | Qt::AlignVCenter);
    label->setObjectName(name);
    label->setAccessibleName(accessible);
    // Setting a style sheet replaces the widget's earlier one, so the black set by Label gives way
    // to this blue.
    label->setStyleSheet(QStringLiteral("color: #0000FE;"));
    return label;
}

// Keeps the low 32 bits of the field's whole number, so 4294967297 would come out as 1. The range
// has to be judged beforehand, which CheckWatchButtons does by enabling the Set button only for a
// passed check.
quint32 Whole32(NumberField* field)
{
    return static_cast<quint32>(field->Value().toULongLong());
}

quint8 Bit(CrossPlatformCheckBox* box)
{
    return box->Value() ? 1 : 0;
}
}  // namespace

ContainerControlMeterInfoDin::ContainerControlMeterInfoDin(QWidget* parent) : ZTowerNamedPanel(parent)
{
    resize(603, 515);
    tabs = new LumoTabPanelController(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setAccessibleName(QStringLiteral("Input pages"));
    tabs->setGeometry(20, 160, 563, 340);
    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setGeometry(28, 188, 547, 306);
    // The position in this array is the page number the tabs use: 0 pulse, 1 count, 2 level, 3
    // rate. The headings given in Wire follow the same order, and the tab order code below picks
    // pages 2 and 3 by it.
    QWidget* pages[4];
    for (QWidget*& page : pages) {
        page = new QWidget(PagePanel1);
        PagePanel1->addWidget(page);
    }
    BuildPulsePage(pages[0]);
    BuildCountPage(pages[1]);
    BuildLevelPage(pages[2]);
    BuildRatePage(pages[3]);

    // Reads and writes have a protocol object each. The names matter beyond lookup: WireProtocol
    // gets the same texts, and HandleSocketEvent tells a write's reply from a read's by them.
    SocketReadCurrentValues = new ztower::ReadZTowerDataProtocol(this);
    SocketReadCurrentValues->setObjectName(QStringLiteral("SocketReadCurrentValues"));
    SocketWriteValues = new ztower::WriteZTowerDataProtocol(this);
    SocketWriteValues->setObjectName(QStringLiteral("SocketWriteValues"));
    using P = ContainerControlMeterInfoDin;
    // The timers made without an action get their handlers in Wire. The last two are bound here to
    // their own methods, because they choose between three commands by watchType.
    TimerReadCurrentValues = MakeTimer(QStringLiteral("TimerReadCurrentValues"));
    TimerReadCurrentPulseInfo = MakeTimer(QStringLiteral("TimerReadCurrentPulseInfo"));
    TimerReadCurrentCounts = MakeTimer(QStringLiteral("TimerReadCurrentCounts"));
    TimerReadCurrentCountWatch = MakeTimer(QStringLiteral("TimerReadCurrentCountWatch"));
    TimerReadCurrentLevelWatch = MakeTimer(QStringLiteral("TimerReadCurrentLevelWatch"));
    TimerReadCurrentRateWatch = MakeTimer(QStringLiteral("TimerReadCurrentRateWatch"));
    TimerResetCount = MakeTimer(QStringLiteral("TimerResetCount"));
    TimerSetWatch = MakeTimer(QStringLiteral("TimerSetWatch"), &P::TimerSetWatch_Action);
    TimerClearWatch = MakeTimer(QStringLiteral("TimerClearWatch"), &P::TimerClearWatch_Action);

    pinsList = new AlternatingListBox(this);
    pinsList->setObjectName(QStringLiteral("pinsList"));
    pinsList->setAccessibleName(QStringLiteral("Digital inputs"));
    pinsList->setGeometry(20, 20, 563, 100);
    pinsList->SetColumnCount(6);
    // Column numbers are used as plain numbers elsewhere: LoadDinValues writes the level into
    // column 2 and dots into 3 to 5, and Load replaces the dots with the watch marks. Moving a
    // column means changing both.
    pinsList->SetHeadingText(QStringLiteral("Din\tName\tValue\tCount Watch\tLevel Watch\tRate Watch"));
    pinsList->SetHasHeading(true);
    pinsList->SetColumnWidths(QStringLiteral("40,170,50,105,105,*"));
    pinsList->SetDefaultRowHeight(20);
    pinsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int column : {0, 2, 3, 4, 5})
        pinsList->SetColumnAlignment(column, Qt::AlignCenter);  // pinsList_Open
    ReadCurrentValuesBtn = FormButton(QStringLiteral("ReadCurrentValuesBtn"), QStringLiteral("Read Current Values"),
                                      QRect(20, 128, 200, 22));
    ReadCurrentValuesBtn->setAccessibleName(ReadCurrentValuesBtn->text());
    // Starts disabled because Startup launches the first read by itself; EndRead enables the
    // button when that read is over.
    ReadCurrentValuesBtn->setEnabled(false);
    Caption(QStringLiteral("CrossPlatformLabel18"), QStringLiteral("Din Pin:"), QRect(230, 129, 62, 20));
    dinPin = ValueLabel(QStringLiteral("dinPin"), QStringLiteral("-"), QRect(296, 129, 280, 20));
    // Comes after all pages, protocols, timers and the pin list are built, since Wire copies the
    // pointers into its connections and a control made later would be connected as null.
    Wire();

    // The tabs are reached by their header strip: the controller itself takes no focus.
    QWidget* order[] = {pinsList,
                        ReadCurrentValuesBtn,
                        tabs->Header(),
                        ResetCountBtn,
                        countCurrentSettings,
                        countDoutPin,
                        countReloadx,
                        countReloadTimes,
                        countRestart,
                        countIncrement,
                        countHigh,
                        countLow,
                        countCycles,
                        countInitialLevel,
                        countInterimLevel,
                        countFinalLevel,
                        ClearCountWatchBtn,
                        SetCountWatchBtn};
    controls::ChainTabOrder(order);
    // The level and rate pages' controls follow, each page in the order it was built in, so that
    // the shown page is reached right after the tabs whichever it is.
    QWidget* last = order[std::size(order) - 1];
    for (QWidget* page : {pages[2], pages[3]}) {
        // Each page's list opens with the last stop of the page before, which joins the pages into
        // one chain: the level page hangs on SetCountWatchBtn and the rate page on the level
        // page's last stop.
        QList<QWidget*> stops = {last};
        // The focus chain is a ring, so the walk ends when it is back at the page itself. The
        // stops are collected first and chained afterwards, because chaining rearranges the ring
        // being walked.
        for (QWidget* widget = page->nextInFocusChain(); widget != page; widget = widget->nextInFocusChain())
            if (page->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
                stops << widget;
        controls::ChainTabOrder(stops);
        last = stops.last();
    }
}

ContainerControlMeterInfoDin::~ContainerControlMeterInfoDin() = default;

// The captions, the object names and the assignments below the loop are matched by index alone, so
// a new row has to be added at the same place in all three. Rows are 28 pixels apart from 10 down,
// which puts row 3, "Previous High:", at 94.
void ContainerControlMeterInfoDin::BuildPulsePage(QWidget* page)
{
    const char* captions[] = {"Resettable Count:", "Lifetime Count:", "Current Width:", "Previous High:",
                              "Previous Low:",     "Lifetime High:",  "Lifetime Low:"};
    const char* names[] = {"resettableCount", "lifetimeCount", "currentWidth", "previousHigh",
                           "previousLow",     "lifetimeHigh",  "lifetimeLow"};
    QLabel* values[7];
    for (int row = 0; row < 7; ++row) {
        const int top = 10 + 28 * row;
        const QString caption = QString::fromLatin1(captions[row]);
        Label(page, caption, QRect(10, top, 130, 20));
        // The accessible name is the caption without its last character, so "Lifetime Low:" is
        // announced as "Lifetime Low". A caption without a colon would lose a letter.
        values[row] = Value(page, QString::fromLatin1(names[row]), caption.chopped(1), QRect(146, top, 200, 20));
    }
    resettableCount = values[0];
    lifetimeCount = values[1];
    currentWidth = values[2];
    previousHigh = values[3];
    previousLow = values[4];
    lifetimeHigh = values[5];
    lifetimeLow = values[6];
    ResetCountBtn = FormButton(QStringLiteral("ResetCountBtn"), QStringLiteral("Reset"), QRect(350, 9, 70, 22), page);
    ResetCountBtn->setAccessibleName(QStringLiteral("Reset the resettable count"));
    info_din_pulse = app::help::HelpButton(this, QStringLiteral("info_din_pulse"), QRect(519, 8, 20, 20));
    // The button is made as a child of the panel and then moved to the page, so that it shows and
    // hides with its page.
    info_din_pulse->setParent(page);
    info_din_pulse->setFocusPolicy(Qt::NoFocus);
}

// Makes the controls that the three watch pages have in common at the top and returns them for the
// caller to keep. Object names are built from the prefix: "count" gives countCurrentSettings and
// countDoutPin, and the title "Count watch" for the accessible names.
ContainerControlMeterInfoDin::WatchPageTop ContainerControlMeterInfoDin::BuildWatchPageTop(QWidget* page, const QString& prefix, const QString& firstRow)
{
    const QString title = prefix.left(1).toUpper() + prefix.mid(1) + QStringLiteral(" watch");
    WatchPageTop top;
    top.Settings = FormSettingsList(prefix + QStringLiteral("CurrentSettings"), title, QRect(8, 8, 200, 250), 100, page);
    // The row is a placeholder with an empty value. The first Show of this page's slot deletes it,
    // with or without a stored reply.
    if (!firstRow.isEmpty())
        top.Settings->controls::Listbox::AddRow({firstRow, QString()});
    Label(page, QStringLiteral("Dout Pin:"), QRect(215, 8, 75, 20));
    // The menu holds just "None" until Startup fills it with the outputs.
    top.DoutPin = FormPopup(prefix + QStringLiteral("DoutPin"), title + QStringLiteral(" Dout pin"), {QStringLiteral("None")},
                            0, QRect(295, 8, 220, 22), page);
    return top;
}

// Builds the lower part of a watch page and writes the new controls straight into the panel's own
// members: end is constant, but its entries refer to the caller's pointers, so nothing has to be
// returned. The prefix again makes the names, for example "ClearCountWatchBtn" from "count".
void ContainerControlMeterInfoDin::BuildWatchPageEnd(QWidget* page, const QString& prefix, const QString& helpKey,
                                                     const WatchPageEnd& end)
{
    const QString watch = prefix + QStringLiteral(" watch");
    const QString title = prefix.left(1).toUpper() + prefix.mid(1);
    // Restart is a pointer to the member, null when the page wants no such menu. The count page
    // passes null, has a check box for restarting instead, and uses the free row at 92 for its
    // count increment.
    if (end.Restart) {
        Label(page, QStringLiteral("Restart:"), QRect(215, 92, 75, 20));
        *end.Restart = FormPopup(prefix + QStringLiteral("Restart"), title + QStringLiteral(" watch restart"),
                                 Rules::RestartRows(), 1, QRect(295, 92, 240, 22), page);
    }
    // The waveform rows: High/Low, Cycles and Levels.
    const int top = 120;
    // From here the rows lie 28 pixels apart: High and Low at 120, Cycles at 148 and Levels at
    // 176. The pages put their own rows above 120.
    const QString zero = QStringLiteral("0"), seconds = QStringLiteral("sec");
    end.High = UnitField(page, QStringLiteral("High:"), QRect(215, top, 75, 20), prefix + QStringLiteral("High"),
                         QStringLiteral("High seconds"), zero, QRect(295, top, 60, 22), seconds);
    end.Low = UnitField(page, QStringLiteral("Low:"), QRect(386, top, 44, 20), prefix + QStringLiteral("Low"),
                        QStringLiteral("Low seconds"), zero, QRect(434, top, 60, 22), seconds);
    Label(page, QStringLiteral("Cycles:"), QRect(215, top + 28, 75, 20));
    end.Cycles = FormWholeNumberField(prefix + QStringLiteral("Cycles"), QStringLiteral("Cycles"), zero,
                                      QRect(295, top + 28, 80, 22), page);
    Label(page, QStringLiteral("Levels:"), QRect(215, top + 56, 75, 20));
    end.Initial = FormCheckBox(prefix + QStringLiteral("InitialLevel"), QStringLiteral("Initial"),
                               QStringLiteral("Initial level"), QRect(295, top + 56, 70, 20), page);
    end.Interim = FormCheckBox(prefix + QStringLiteral("InterimLevel"), QStringLiteral("Interim"),
                               QStringLiteral("Interim level"), QRect(368, top + 56, 75, 20), page);
    end.Final = FormCheckBox(prefix + QStringLiteral("FinalLevel"), QStringLiteral("Final"), QStringLiteral("Final level"),
                             QRect(446, top + 56, 60, 20), page);
    end.Clear = FormButton(QStringLiteral("Clear") + title + QStringLiteral("WatchBtn"), QStringLiteral("Clear"),
                           QRect(295, 210, 60, 22), page);
    end.Clear->setAccessibleName(QStringLiteral("Clear the ") + watch);
    end.Set = FormButton(QStringLiteral("Set") + title + QStringLiteral("WatchBtn"), QStringLiteral("Set"),
                         QRect(475, 210, 60, 22), page);
    end.Set->setAccessibleName(QStringLiteral("Set the ") + watch);
    end.Info = app::help::HelpButton(this, helpKey, QRect(519, 270, 20, 20));
    end.Info->setParent(page);
    end.Info->setFocusPolicy(Qt::NoFocus);
}

// Places a caption, a whole-number field and its unit in one row. QRect::right() is the last pixel
// inside the rectangle, so for a field at 295 that is 60 wide it is 354, and the unit starts at
// 358. A unit of more than three letters gets 34 pixels instead of 28, as "msec" does.
NumberField* ContainerControlMeterInfoDin::UnitField(QWidget* page, const QString& caption, const QRect& captionPlace,
                                                     const QString& name, const QString& accessible,
                                                     const QString& text, const QRect& place, const QString& unit)
{
    Label(page, caption, captionPlace);
    NumberField* field = FormWholeNumberField(name, accessible, text, place, page);
    Label(page, unit, QRect(place.right() + 4, place.y(), unit.size() > 3 ? 34 : 28, 20), Qt::AlignLeft | Qt::AlignVCenter);
    return field;
}

void ContainerControlMeterInfoDin::BuildCountPage(QWidget* page)
{
    const WatchPageTop top = BuildWatchPageTop(page, QStringLiteral("count"), QStringLiteral("Din Current Level"));
    countCurrentSettings = top.Settings;
    countDoutPin = top.DoutPin;
    Label(page, QStringLiteral("Reload:"), QRect(215, 36, 75, 20));
    // Opens on row 2, "Limit to", which is why the times field beside it starts out visible with
    // 1. The row number is what countReloadx_Change hands to the rules.
    countReloadx = FormPopup(QStringLiteral("countReloadx"), QStringLiteral("Reload"),
                             {QStringLiteral("No"), QStringLiteral("Always"), QStringLiteral("Limit to")}, 2,
                             QRect(295, 36, 100, 22), page);
    countReloadTimes = FormWholeNumberField(QStringLiteral("countReloadTimes"), QStringLiteral("Reload times"),
                                            QStringLiteral("1"), QRect(400, 36, 60, 22), page);
    CountReloadCaption = Label(page, QStringLiteral("times"), QRect(464, 37, 40, 20), Qt::AlignLeft | Qt::AlignVCenter);
    CountReloadCaption->setObjectName(QStringLiteral("CountReloadCaption"));
    Label(page, QStringLiteral("Restart:"), QRect(215, 64, 75, 20));
    countRestart = FormCheckBox(QStringLiteral("countRestart"), QStringLiteral("Restart after chip reset"),
                                QStringLiteral("Restart after chip reset"), QRect(295, 64, 240, 20), page);
    Label(page, QStringLiteral("Count Incr:"), QRect(215, 92, 75, 20));
    countIncrement = FormWholeNumberField(QStringLiteral("countIncrement"), QStringLiteral("Count increment"),
                                          QStringLiteral("0"), QRect(295, 92, 100, 22), page);
    BuildWatchPageEnd(page, QStringLiteral("count"), QStringLiteral("info_din_count"),
                      {nullptr, countHigh, countLow, countCycles, countInitialLevel, countInterimLevel, countFinalLevel,
                       ClearCountWatchBtn, SetCountWatchBtn, info_din_count});
}

void ContainerControlMeterInfoDin::BuildLevelPage(QWidget* page)
{
    // No first row is given, so this settings list starts empty, unlike those of the count and
    // rate pages.
    const WatchPageTop top = BuildWatchPageTop(page, QStringLiteral("level"), QString());
    levelCurrentSettings = top.Settings;
    levelDoutPin = top.DoutPin;
    levelDinLevel = FormCheckBox(QStringLiteral("levelDinLevel"), QStringLiteral("Din level"),
                                 QStringLiteral("Din level to detect"), QRect(295, 36, 200, 20), page);
    const QString one = QStringLiteral("1"), seconds = QStringLiteral("sec");
    levelMinTrueSec = UnitField(page, QStringLiteral("Min TRUE:"), QRect(215, 64, 75, 20), QStringLiteral("levelMinTrueSec"),
                                QStringLiteral("Min TRUE seconds"), one, QRect(295, 64, 60, 22), seconds);
    levelMinFalseSec = UnitField(page, QStringLiteral("Min FALSE:"), QRect(386, 64, 70, 20),
                                 QStringLiteral("levelMinFalseSec"), QStringLiteral("Min FALSE seconds"), one,
                                 QRect(460, 64, 50, 22), seconds);
    // The Level Watch page's help is keyed "info_din_rate" (and the Rate Watch page's "info_din_level").
    BuildWatchPageEnd(page, QStringLiteral("level"), QStringLiteral("info_din_rate"),
                      {&levelRestart, levelHigh, levelLow, levelCycles, levelInitialLevel, levelInterimLevel,
                       levelFinalLevel, ClearLevelWatchBtn, SetLevelWatchBtn, info_level_watch});
}

void ContainerControlMeterInfoDin::BuildRatePage(QWidget* page)
{
    const WatchPageTop top = BuildWatchPageTop(page, QStringLiteral("rate"), QStringLiteral("Current Min Hits"));
    rateCurrentSettings = top.Settings;
    rateDoutPin = top.DoutPin;
    const QString one = QStringLiteral("1"), milliseconds = QStringLiteral("msec");
    // The order of building decides the order of tabbing on this page, because the constructor
    // chains the level and rate controls as it finds them in the focus chain.
    rateMinMSec = UnitField(page, QStringLiteral("Min:"), QRect(215, 36, 75, 20), QStringLiteral("rateMinMSec"),
                            QStringLiteral("Min milliseconds"), one, QRect(295, 36, 80, 22), milliseconds);
    rateMaxMsec = UnitField(page, QStringLiteral("Max:"), QRect(412, 36, 36, 20), QStringLiteral("rateMaxMsec"),
                            QStringLiteral("Max milliseconds"), one, QRect(452, 36, 56, 22), milliseconds);
    Label(page, QStringLiteral("Allowed Hits:"), QRect(200, 64, 90, 20));
    rateAllowedHits = FormWholeNumberField(QStringLiteral("rateAllowedHits"), QStringLiteral("Allowed hits"), one,
                                           QRect(295, 64, 60, 22), page);
    BuildWatchPageEnd(page, QStringLiteral("rate"), QStringLiteral("info_din_level"),
                      {&rateRestart, rateHigh, rateLow, rateCycles, rateInitialLevel, rateInterimLevel, rateFinalLevel,
                       ClearRateWatchBtn, SetRateWatchBtn, info_rate_watch});
}

// Connects every control, timer and protocol to its handler. It sends nothing itself: the handlers
// start a timer, and the timer's own handler sends when the meter is idle.
void ContainerControlMeterInfoDin::Wire()
{
    tabs->GetPagePanel.Set([this] { return PagePanel1; });
    tabs->GetPanelHeadings.Set([] {
        return std::optional<QStringList>(
            {QStringLiteral("Pulse"), QStringLiteral("Count Watch"), QStringLiteral("Level Watch"), QStringLiteral("Rate Watch")});
    });
    // The tab's page number is used directly as the watch kind, so the kinds in the rules and the
    // page order have to agree. A number that is none of the three kinds makes CheckWatchButtons
    // return at once.
    connect(tabs, &LumoTabPanelController::Change, this, [this] { CheckWatchButtons(tabs->Value()); });
    WireProtocol(SocketReadCurrentValues, QStringLiteral("SocketReadCurrentValues"));
    WireProtocol(SocketWriteValues, QStringLiteral("SocketWriteValues"));
    using Read = ztower::ReadZTowerDataProtocol;
    // The five reads for one pin differ in the command alone, so each timer is tied to SendRead
    // with a pointer to its command. Reading the levels takes no pin, which is why that timer has
    // a handler of its own below.
    auto reader = [this](QTimer* timer, bool (Read::*send)(qint64)) {
        connect(timer, &QTimer::timeout, this, [this, timer, send] { SendRead(timer, send); });
    };
    connect(TimerReadCurrentValues, &QTimer::timeout, this, [this] {
        if (!MeterIdle(TimerReadCurrentValues))
            return;
        // The meter is asked for when the command is sent, not when it is wired, so each command
        // goes to the meter the panel has at that moment.
        SocketReadCurrentValues->SetMeter(MyMeter());
        SocketReadCurrentValues->SendCommandDinGetLevels();
    });
    reader(TimerReadCurrentPulseInfo, &Read::SendCommandDinGetPulseInfo);
    reader(TimerReadCurrentCounts, &Read::SendCommandDinGetCounts);
    reader(TimerReadCurrentCountWatch, &Read::SendCommandDinGetCountWatch);
    reader(TimerReadCurrentLevelWatch, &Read::SendCommandDinGetLevelWatch);
    reader(TimerReadCurrentRateWatch, &Read::SendCommandDinGetRateWatch);
    connect(TimerResetCount, &QTimer::timeout, this, [this] {
        if (!MeterIdle(TimerResetCount))
            return;
        SocketWriteValues->SetMeter(MyMeter());
        SocketWriteValues->SendCommandZeroResettableCount(nextPin);
    });
    connect(pinsList, &AlternatingListBox::SelectionChanged, this, [this] { pinsList_Change(); });
    connect(ReadCurrentValuesBtn, &CrossPlatformPushButton::Action, this, [this] {
        // Disabled before the read starts, so a second click can't restart the chain and reset its
        // position halfway. EndRead enables it again.
        ReadCurrentValuesBtn->setEnabled(false);
        GetCurrentValues(true);
    });
    // Without a selected row the index is -1, which ResetCount refuses.
    connect(ResetCountBtn, &CrossPlatformPushButton::Action, this, [this] { ResetCount(true, pinsList->ListIndex()); });
    // One entry for each watch kind, so that the three editors are wired alike. countReloadx is
    // left out of the menus because its own handler, connected last, changes the times field first
    // and then runs the same check.
    const struct {
        qint64 kind;
        CrossPlatformPushButton *set, *clear;
        std::vector<NumberField*> fields;
        std::vector<CrossPlatformPopupMenu*> menus;
    } editors[] = {
        {Rules::Count, SetCountWatchBtn, ClearCountWatchBtn, {countIncrement, countReloadTimes, countHigh, countLow, countCycles}, {countDoutPin}},
        {Rules::Level, SetLevelWatchBtn, ClearLevelWatchBtn, {levelMinTrueSec, levelMinFalseSec, levelHigh, levelLow, levelCycles}, {levelDoutPin, levelRestart}},
        {Rules::Rate, SetRateWatchBtn, ClearRateWatchBtn, {rateAllowedHits, rateMaxMsec, rateMinMSec, rateHigh, rateLow, rateCycles}, {rateDoutPin, rateRestart}},
    };
    for (const auto& editor : editors) {
        // The handlers copy this number and never refer to the table, which is gone when Wire
        // returns.
        const qint64 kind = editor.kind;
        for (NumberField* field : editor.fields)
            connect(field, &NumberField::TextChange, this, [this, kind] { CheckWatchButtons(kind); });
        for (CrossPlatformPopupMenu* menu : editor.menus)
            connect(menu, &CrossPlatformPopupMenu::Change, this, [this, kind] { CheckWatchButtons(kind); });
        connect(editor.set, &CrossPlatformPushButton::Action, this, [this, kind] {
            const int row = pinsList->ListIndex();
            // The Set button depends on the typed values alone, not on a selection, so the row is
            // tested here; with no row selected a click does nothing.
            if (row >= 0 && row <= 3)
                SetWatch(row, kind);
        });
        connect(editor.clear, &CrossPlatformPushButton::Action, this, [this, kind] {
            const int row = pinsList->ListIndex();
            if (row >= 0 && row <= 3)
                ClearWatch(row, kind);
        });
    }
    connect(countReloadx, &CrossPlatformPopupMenu::Change, this, [this] { countReloadx_Change(); });
}

// ---------------------------------------------------------------- lifecycle and names

void ContainerControlMeterInfoDin::Opened()
{
    LoadCurrentDinValue();
}

QString ContainerControlMeterInfoDin::NameForPin(qint64 input) const
{
    return PinName(QStringLiteral("Digital Input "), input, 4);
}

void ContainerControlMeterInfoDin::Startup()
{
    pinsList->SetListIndex(-1);
    // The output menus are filled before the read starts, so the entries are there when the first
    // watch reply is shown in them.
    for (CrossPlatformPopupMenu* menu : {countDoutPin, levelDoutPin, rateDoutPin})
        FillDoutPinMenu(menu);
    GetCurrentValues(true);
}

// ---------------------------------------------------------------- selection and showing

ContainerControlMeterInfoDin::ReplyPtr ContainerControlMeterInfoDin::Stored(int input, Slot slot) const
{
    // Row -1, no selection, gives null like an input that has not been read, so callers can pass
    // the list index unchecked.
    if (input < 0 || input > 3)
        return nullptr;
    return mReplies[size_t(input)][size_t(slot)];
}

void ContainerControlMeterInfoDin::pinsList_Change()
{
    // Without a selection the tabs and their pages are disabled, and LoadCurrentDinValue puts the
    // dashes back.
    const int row = pinsList->ListIndex();
    tabs->setEnabled(row >= 0);
    PagePanel1->setEnabled(row >= 0);
    dinPin->setText(row < 0 ? QStringLiteral("-")
                            : ZTowerPanelRules::NumberedPin(row, NameForPin(row)));
    LoadCurrentDinValue();
}

void ContainerControlMeterInfoDin::LoadCurrentDinValue()
{
    const int row = pinsList->ListIndex();
    // With nothing selected the tabs go back to the pulse page. All five slots are then shown with
    // null replies, which sets the texts to "-" and empties the settings lists.
    if (row < 0)
        tabs->SetValue(0);
    for (Slot slot : {PulseSlot, CountsSlot, CountWatchSlot, LevelWatchSlot, RateWatchSlot})
        Show(slot, Stored(row, slot));
}

// Stores a reply for its input and slot, marks it in the pin list and, if that input is selected,
// shows it. Replies for other inputs wait in mReplies until their row is selected. The row count
// is tested as well as the range, because the list has no rows before the first levels reply.
void ContainerControlMeterInfoDin::Load(Slot slot, qint64 input, const ReplyPtr& reply)
{
    if (input < 0 || input > 3 || input >= pinsList->RowCount() || !reply)
        return;
    mReplies[size_t(input)][size_t(slot)] = reply;
    // Only the three watch slots have a column in the pin list; pulse info and counts give -1 and
    // set no cell.
    const int column = slot == CountWatchSlot ? 3 : slot == LevelWatchSlot ? 4 : slot == RateWatchSlot ? 5 : -1;
    if (column > 0)
        pinsList->SetCell(int(input), column, Rules::WatchMark(*reply));
    if (input == pinsList->ListIndex())
        Show(slot, reply);
}

void ContainerControlMeterInfoDin::Show(Slot slot, const ReplyPtr& reply)
{
    if (slot == PulseSlot) {
        // The labels stand in the order of the texts from PulseTexts, which must give at least
        // six. The lifetime count is missing here because it arrives in the counts reply, shown
        // just below.
        QLabel* labels[] = {resettableCount, currentWidth, previousHigh, previousLow, lifetimeHigh, lifetimeLow};
        const QStringList texts = reply ? Rules::PulseTexts(*reply) : QStringList();
        for (int i = 0; i < 6; ++i)
            labels[i]->setText(reply ? texts.at(i) : QStringLiteral("-"));
        return;
    }
    if (slot == CountsSlot) {
        lifetimeCount->setText(reply ? Rules::Grouped(reply->Value("LifetimeCount")) : QStringLiteral("-"));
        return;
    }
    AlternatingListBox* list = slot == CountWatchSlot ? countCurrentSettings
                               : slot == LevelWatchSlot ? levelCurrentSettings
                                                        : rateCurrentSettings;
    // The rows go before the test for null, so an input without a stored reply shows an empty list
    // and not the settings of the input selected earlier. The editor's fields are not touched in
    // that case.
    list->DeleteAllRows();
    if (!reply)
        return;
    // A reply saying that no watch exists is still listed and loaded into the editor; the
    // difference it makes here is that Clear is disabled, as there is nothing to clear.
    const bool none = reply->responseCode() == ztower::ZTower::NoWatchFound;
    const Rules::Rows rows = slot == CountWatchSlot   ? Rules::CountWatchRows(*reply)
                             : slot == LevelWatchSlot ? Rules::LevelWatchRows(*reply)
                                                      : Rules::RateWatchRows(*reply);
    for (const auto& [parameter, value] : rows)
        list->controls::Listbox::AddRow({parameter, value});
    auto value = [&reply](const char* field) { return QVariant::fromValue(reply->Value(field)); };
    if (slot == CountWatchSlot) {
        ClearCountWatchBtn->setEnabled(!none);
        countIncrement->SetValue(value("DICountIncrement"));
        countRestart->SetValue(reply->Value("Restart") != 0);
        countReloadTimes->SetValue(value("Reload"));
        ShowWatchAction({countDoutPin, countHigh, countLow, countCycles, countInitialLevel, countInterimLevel,
                         countFinalLevel}, *reply);
        // Judges the fields together once they are all filled. Each branch ends with this call, so
        // the Set button is right even if the reply left every text as it was.
        CheckWatchButtons(Rules::Count);
    } else if (slot == LevelWatchSlot) {
        ClearLevelWatchBtn->setEnabled(!none);
        levelMinTrueSec->SetValue(value("MinTrueSec"));
        levelMinFalseSec->SetValue(value("MinFalseSec"));
        levelDinLevel->SetValue(reply->Value("DILevel") != 0);
        ShowWatchAction({levelDoutPin, levelHigh, levelLow, levelCycles, levelInitialLevel, levelInterimLevel,
                         levelFinalLevel}, *reply);
        ShowRestart(levelRestart, *reply);
        CheckWatchButtons(Rules::Level);
    } else {
        ClearRateWatchBtn->setEnabled(!none);
        rateMaxMsec->SetValue(value("MaxMSec"));
        rateMinMSec->SetValue(value("MinMSec"));
        rateAllowedHits->SetValue(value("AllowedHits"));
        ShowWatchAction({rateDoutPin, rateHigh, rateLow, rateCycles, rateInitialLevel, rateInterimLevel, rateFinalLevel},
                        *reply);
        ShowRestart(rateRestart, *reply);
        CheckWatchButtons(Rules::Rate);
    }
}

// Takes one bit for each input, the lowest for the first: levels of 5, binary 0101, show 1 for
// inputs 1 and 3 and 0 for inputs 2 and 4. It is the first step of a full read, so the watch
// columns go to "..." until Load brings the new marks.
void ContainerControlMeterInfoDin::LoadDinValues(quint64 levels)
{
    // The rows are made once and updated in place afterwards, so a selection survives a new read.
    if (pinsList->RowCount() == 0) {
        const QString dots = QStringLiteral("...");
        for (int input = 0; input < 4; ++input)
            pinsList->controls::Listbox::AddRow({QString::number(input + 1), NameForPin(input),
                                                 QString::number((levels >> input) & 1), dots, dots, dots});
        return;
    }
    for (int input = 0; input < 4; ++input) {
        const QString level = QString::number((levels >> input) & 1);
        if (pinsList->Cell(input, 2) != level)
            pinsList->SetCell(input, 2, level);
        for (int column = 3; column <= 5; ++column)
            pinsList->SetCell(input, column, QStringLiteral("..."));
    }
}

// ---------------------------------------------------------------- editors

void ContainerControlMeterInfoDin::countReloadx_Change()
{
    // The rules turn the chosen menu row and the present count into the reload value and say
    // whether the field is shown. The value goes into the field even when it is hidden, because
    // the check and the set command both read it from there.
    const auto [reload, shown] = Rules::ReloadFor(countReloadx->ListIndex(), countReloadTimes->Value().toULongLong());
    countReloadTimes->SetValue(QVariant::fromValue(reload));
    countReloadTimes->setVisible(shown);
    CountReloadCaption->setVisible(shown);
    CheckWatchButtons(Rules::Count);
}

// Checks the texts of one watch editor, marks each field and enables Set when the whole set
// passes. It runs on every edit, menu change, tab change and loaded reply, so it must not change a
// value itself.
void ContainerControlMeterInfoDin::CheckWatchButtons(qint64 kind)
{
    std::vector<NumberField*> fields;
    Rules::Check check;
    CrossPlatformPushButton* set = nullptr;
    if (kind == Rules::Count) {
        fields = {countHigh, countLow, countCycles, countIncrement, countReloadTimes};
        check = Rules::CheckCountWatch(countHigh->Text(), countLow->Text(), countCycles->Text(), countIncrement->Text(),
                                       countReloadTimes->Text());
        set = SetCountWatchBtn;
    } else if (kind == Rules::Level) {
        fields = {levelMinTrueSec, levelMinFalseSec, levelHigh, levelLow, levelCycles};
        check = Rules::CheckLevelWatch(levelMinTrueSec->Text(), levelMinFalseSec->Text(), levelHigh->Text(),
                                       levelLow->Text(), levelCycles->Text());
        set = SetLevelWatchBtn;
    } else if (kind == Rules::Rate) {
        fields = {rateMinMSec, rateMaxMsec, rateAllowedHits, rateHigh, rateLow, rateCycles};
        check = Rules::CheckRateWatch(rateMinMSec->Text(), rateMaxMsec->Text(), rateAllowedHits->Text(),
                                      rateHigh->Text(), rateLow->Text(), rateCycles->Text());
        set = SetRateWatchBtn;
    } else {
        return;
    }
    // The marks are matched by index, so each field list above has to keep the order of the texts
    // given to its check: for the rate watch that is Min, Max, Allowed Hits, High, Low, Cycles.
    for (size_t i = 0; i < fields.size(); ++i)
        MarkValid(fields[i], check.Fields[i]);
    set->setEnabled(check.Set);
}

// ---------------------------------------------------------------- commands

void ContainerControlMeterInfoDin::GetCurrentValues(bool showProcessing)
{
    // A full read walks every input, whatever a failed read-back left behind.
    onceOnly = false;
    // Shows the processing state if the caller asks for it. The later steps of the chain pass
    // false, since they run inside the wait that is already open.
    StartTimer(TimerReadCurrentValues, showProcessing);
}

// Like the four starters after it, this leaves nextPin as it is: the caller has to set the pin
// first. Advance and the read-back after a write both do so or rely on the pin of the write.
void ContainerControlMeterInfoDin::GetCurrentPulseInfo(bool showProcessing)
{
    StartTimer(TimerReadCurrentPulseInfo, showProcessing);
}

void ContainerControlMeterInfoDin::GetCurrentCounts(bool showProcessing)
{
    StartTimer(TimerReadCurrentCounts, showProcessing);
}

void ContainerControlMeterInfoDin::GetCurrentCountWatch(bool showProcessing)
{
    StartTimer(TimerReadCurrentCountWatch, showProcessing);
}

void ContainerControlMeterInfoDin::GetCurrentLevelWatch(bool showProcessing)
{
    StartTimer(TimerReadCurrentLevelWatch, showProcessing);
}

void ContainerControlMeterInfoDin::GetCurrentRateWatch(bool showProcessing)
{
    StartTimer(TimerReadCurrentRateWatch, showProcessing);
}

// Runs when one of the five read timers fires. The pin is taken from nextPin at the moment of
// sending, not when the timer was started, so nextPin must not change in between.
void ContainerControlMeterInfoDin::SendRead(QTimer* timer, bool (ztower::ReadZTowerDataProtocol::*send)(qint64))
{
    if (!MeterIdle(timer))
        return;
    SocketReadCurrentValues->SetMeter(MyMeter());
    (SocketReadCurrentValues->*send)(nextPin);
}

void ContainerControlMeterInfoDin::ResetCount(bool showProcessing, qint64 input)
{
    if (input < 0 || input > 3)
        return;
    // Kept for two uses: the write command takes the pin from here, and so does the pulse info
    // read that follows the meter's reply.
    nextPin = input;
    StartTimer(TimerResetCount, showProcessing);
}

// Notes the pin and the kind and leaves the rest to the timer. The editor's fields are read when
// the timer's action sends, so what goes out is what they hold then.
void ContainerControlMeterInfoDin::SetWatch(qint64 input, qint64 kind)
{
    nextPin = input;
    watchType = kind;
    StartTimer(TimerSetWatch, true);
}

void ContainerControlMeterInfoDin::ClearWatch(qint64 input, qint64 kind)
{
    nextPin = input;
    watchType = kind;
    StartTimer(TimerClearWatch, true);
}

void ContainerControlMeterInfoDin::TimerSetWatch_Action()
{
    if (!MeterIdle(TimerSetWatch))
        return;
    SocketWriteValues->SetMeter(MyMeter());
    // The reload value and the cycles are cut to 16 bits and the allowed hits to 8: 70000 would be
    // sent as 4464, and 300 hits as 44. The count increment alone goes out as a full 64-bit
    // number. DoutPinFor turns the menu row into the output number the command takes.
    if (watchType == Rules::Count) {
        SocketWriteValues->SendCommandSetCountWatch(
            nextPin, countIncrement->Value().toULongLong(), static_cast<quint16>(Whole32(countReloadTimes)),
            Bit(countRestart), Rules::DoutPinFor(countDoutPin->ListIndex()), Whole32(countHigh), Whole32(countLow),
            static_cast<quint16>(Whole32(countCycles)), Bit(countInitialLevel), Bit(countInterimLevel),
            Bit(countFinalLevel));
    } else if (watchType == Rules::Level) {
        SocketWriteValues->SendCommandSetDinLevelWatch(
            nextPin, Bit(levelDinLevel), Whole32(levelMinTrueSec), Whole32(levelMinFalseSec),
            static_cast<quint8>(levelRestart->ListIndex()), Rules::DoutPinFor(levelDoutPin->ListIndex()),
            Whole32(levelHigh), Whole32(levelLow), static_cast<quint16>(Whole32(levelCycles)), Bit(levelInitialLevel),
            Bit(levelInterimLevel), Bit(levelFinalLevel));
    } else if (watchType == Rules::Rate) {
        SocketWriteValues->SendCommandSetRateWatch(
            nextPin, Whole32(rateMinMSec), Whole32(rateMaxMsec), static_cast<quint8>(Whole32(rateAllowedHits)),
            static_cast<quint8>(rateRestart->ListIndex()), Rules::DoutPinFor(rateDoutPin->ListIndex()),
            Whole32(rateHigh), Whole32(rateLow), static_cast<quint16>(Whole32(rateCycles)), Bit(rateInitialLevel),
            Bit(rateInterimLevel), Bit(rateFinalLevel));
    }
}

void ContainerControlMeterInfoDin::TimerClearWatch_Action()
{
    if (!MeterIdle(TimerClearWatch))
        return;
    // The set command with every setting 0 (the output 0 too) clears the watch.
    SocketWriteValues->SetMeter(MyMeter());
    // As these are the ordinary set commands, their replies take the same cases in
    // HandleSocketEvent, and the cleared watch is read back once like one just set.
    if (watchType == Rules::Count)
        SocketWriteValues->SendCommandSetCountWatch(nextPin, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    else if (watchType == Rules::Level)
        SocketWriteValues->SendCommandSetDinLevelWatch(nextPin, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    else if (watchType == Rules::Rate)
        SocketWriteValues->SendCommandSetRateWatch(nextPin, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// ---------------------------------------------------------------- results

void ContainerControlMeterInfoDin::EndRead()
{
    // Each way a read can finish in the result handling comes through here, after a full chain, a
    // single read-back or an unusable reply, so the button does not stay disabled.
    ReadCurrentValuesBtn->setEnabled(true);
    EndProcessing();
}

// Chooses what follows a stored reply. In a full read nextPin runs from 0 to 3 within a slot, then
// starts again at 0 for the next: pulse info, counts, count watch, level watch, rate watch. With
// the levels request in front, that makes 1 + 5 x 4 = 21 requests.
void ContainerControlMeterInfoDin::Advance(Slot slot)
{
    // A read-back after a write ends after its single reply. Counts are left out because no write
    // is followed by a counts read; that slot occurs only within the full chain.
    if (slot != CountsSlot && onceOnly) {
        onceOnly = false;
        EndRead();
        return;
    }
    // After the reply for pin 2 the pin becomes 3 and the same kind is read again; after pin 3 it
    // becomes 4 and the code falls through to the next kind.
    if (++nextPin <= 3) {
        switch (slot) {
        case PulseSlot: GetCurrentPulseInfo(false); return;
        case CountsSlot: GetCurrentCounts(false); return;
        case CountWatchSlot: GetCurrentCountWatch(false); return;
        case LevelWatchSlot: GetCurrentLevelWatch(false); return;
        case RateWatchSlot: GetCurrentRateWatch(false); return;
        }
    }
    // The rate watch is the last kind, so its fourth reply ends the read. It has to be tested
    // before the switch below, whose default would otherwise start the rate reads again.
    if (slot == RateWatchSlot) {
        EndRead();
        return;
    }
    nextPin = 0;
    switch (slot) {
    case PulseSlot: GetCurrentCounts(false); return;
    case CountsSlot: GetCurrentCountWatch(false); return;
    case CountWatchSlot: GetCurrentLevelWatch(false); return;
    // Reached for the level watch alone, as the other four slots are handled above.
    default: GetCurrentRateWatch(false); return;
    }
}

void ContainerControlMeterInfoDin::HandleSocketEvent(const SocketEvent& event)
{
    if (!TakeResult(event))
        return;
    const CommandSource& source = event.Source;
    if (source.Is("SocketWriteValues")) {
        const auto reply = SocketWriteValues->LatestData();
        // A missing reply is switched on as 0 instead of being dereferenced.
        switch (reply ? reply->GetOpcode() : 0) {
        // The write left nextPin on its input, so the read started here fetches that input, and
        // onceOnly makes Advance stop after it. The flag must be set before the read starts. A
        // reset shows up in the pulse info, which carries the resettable count.
        case ztower::ZTower::DIZeroResettableCount: onceOnly = true; GetCurrentPulseInfo(false); return;
        case ztower::ZTower::DISetCountWatch: onceOnly = true; GetCurrentCountWatch(false); return;
        case ztower::ZTower::DISetLevelWatch: onceOnly = true; GetCurrentLevelWatch(false); return;
        case ztower::ZTower::DISetRateWatch: onceOnly = true; GetCurrentRateWatch(false); return;
        default: EndProcessing(); return;
        }
    }
    if (!source.Is("SocketReadCurrentValues")) {
        EndProcessing();
        return;
    }
    const MeterPtr meter = MyMeter();
    // Null when the latest data is not a pin command, in which case the chain ends below. What was
    // loaded before that stays stored and shown.
    const auto reply = std::dynamic_pointer_cast<const ztower::PinCommand>(SocketReadCurrentValues->LatestData());
    if (!meter->LatestMeterData || !reply) {
        EndRead();
        return;
    }
    switch (reply->GetOpcode()) {
    case ztower::ZTower::DIGetLevels:
        LoadDinValues(reply->Value("DILevels"));
        // The levels reply covers all four inputs at once; from here on there is one request for
        // each input, beginning with the first.
        nextPin = 0;
        GetCurrentPulseInfo(false);
        return;
    // Load has to come before Advance: the reply belongs to the pin in nextPin, and Advance moves
    // that on. In the other order the data of input 1 would be filed under input 2.
    case ztower::ZTower::DIGetPulseInfo: Load(PulseSlot, nextPin, reply); Advance(PulseSlot); return;
    case ztower::ZTower::DIGetCounts: Load(CountsSlot, nextPin, reply); Advance(CountsSlot); return;
    case ztower::ZTower::DIGetCountWatch: Load(CountWatchSlot, nextPin, reply); Advance(CountWatchSlot); return;
    case ztower::ZTower::DIGetLevelWatch: Load(LevelWatchSlot, nextPin, reply); Advance(LevelWatchSlot); return;
    case ztower::ZTower::DIGetRateWatch: Load(RateWatchSlot, nextPin, reply); Advance(RateWatchSlot); return;
    default: EndRead(); return;
    }
}

}  // namespace lumo::ui::meterinfo
