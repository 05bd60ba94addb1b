/*
 * Builds the panel for a meter's number, password, CT ratio, pulse output ratio and LCD items, and
 * runs the commands that change them. A Set button checks its input, StartCommand has the password
 * confirmed, and the command's timer then calls SendChange. Results reach HandleSocketEvent, which
 * updates the meter's latest reading, tells the user and ends the window's processing. A new meter
 * number takes its own path: the manager writes it and NumberWriteEnded sorts the outcomes.
 * Discovery goes through its own timer and a copy of the meter with a wildcard address.
 */
#include "ui/meterinfo/ContainerControlMeterInfoAdvanced.h"

#include "app/help/HelpButton.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/util/IntegerExtensions.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterEnabledStates.h"
#include "meters/MeterManager.h"
#include "meters/MeterProtocol.h"
#include "platform/DialogService.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabOrder.h"
#include "ui/meterinfo/AdvancedPanelRules.h"
#include "ui/meterinfo/ContainerControlMeterInfoWaitForCommandToFinish.h"
#include "ui/meterinfo/MeterInfoServices.h"
#include "ui/meterinfo/MeterRenumbering.h"
#include "ui/meterinfo/WindowMeterInfo.h"
#include "ztower/AutoDetectBitRate.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/ZTower.h"

#include <QPointer>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>


namespace lumo::ui::meterinfo {

using controls::CrossPlatformControls::CrossPlatformCheckBox;
using controls::CrossPlatformControls::CrossPlatformLabel;
using controls::CrossPlatformControls::CrossPlatformPushButton;
namespace Rules = AdvancedPanelRules;

namespace {

const QString kTraceSource = QStringLiteral("ContainerControlMeterInfoAdvanced.");
// These names travel with a command and come back in its result, where HandleSocketEvent compares
// them. AdvancedPanelRules looks up the message texts by the same strings, so a change must be
// made in both places.
const QString kChangeCTRatio = QStringLiteral("SocketChangeCTRatio");
const QString kChangeLcdDisplay = QStringLiteral("SocketChangeLcdDisplay");
const QString kChangeMeterNumber = QStringLiteral("SocketChangeMeterNumber");
const QString kChangePassword = QStringLiteral("SocketChangePassword");
const QString kChangePulseOutputRatio = QStringLiteral("SocketChangePulseOutputRatio");
const QString kDiscoverMeterNumber = QStringLiteral("SocketDiscoverMeterNumber");
constexpr int kPageTop = 14;  // where the page panel stands in the designed form

// The next Select All press ticks every box (true) or clears them; one state for the whole run.
bool& SelectAllState()
{
    static bool state = true;
    return state;
}

}  // namespace

ContainerControlMeterInfoAdvanced::ContainerControlMeterInfoAdvanced(QWidget* parent) : MeterCommandPanel(parent)
{
    BuildForm();
    // Without a manager the panel still works but does not follow renumberings made elsewhere.
    if (const auto manager = MeterInfoServices::Manager())
        connect(manager.get(), &meters::MeterManager::MeterChanged, this,
                [this](qint64 rowId, const meters::HeldMeterChange& change) {
                    // Other kinds of change to a held meter do not concern this panel.
                    if (change.kind == meters::HeldMeterChange::Kind::Renumbered)
                        FollowRenumbering(rowId, change.oldNumber, change.newNumber, change.done);
                });
}

ContainerControlMeterInfoAdvanced::~ContainerControlMeterInfoAdvanced()
{
    ReleaseProtocol(mProtocol);
}

// The two captions also identify the pages: ViewSwitcher_Action and PagePanel1_Change compare a
// segment's text with them. Their translations must therefore differ from each other.
QString ContainerControlMeterInfoAdvanced::CaptionGeneral(const QString&)
{
    return QCoreApplication::translate("ContainerControlMeterInfoAdvanced", "General");
}

QString ContainerControlMeterInfoAdvanced::CaptionLCD(const QString&)
{
    return QCoreApplication::translate("ContainerControlMeterInfoAdvanced", "LCD Values");
}

// ---------------------------------------------------------------- the form

void ContainerControlMeterInfoAdvanced::BuildForm()
{
    // Widgets are created first, then timers and signals are connected, and UpdateSetButtons runs
    // last because it reads the finished fields and lists. The order of creation also matters for
    // placing, since a group must stand in its place before its children are positioned.
    resize(600, 588);

    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setGeometry(0, kPageTop, 600, 560);
    auto* general = new QWidget();
    general->setObjectName(QStringLiteral("PageGeneral"));
    auto* lcd = new QWidget();
    lcd->setObjectName(QStringLiteral("PageLCD"));
    PagePanel1->addWidget(general);
    PagePanel1->addWidget(lcd);

    // Places are the form's, in panel coordinates with the page panel at its designed top.
    auto place = [](QWidget* widget, QWidget* holder, const QRect& inPanel) {
        // Converts panel coordinates into those of the holder. GroupBox1 at (20, 20) lands at (20,
        // 6) on its page, as the page panel starts at 14. The number field at (148, 50) then lands
        // at (128, 30) in the group.
        widget->setParent(holder);
        QPoint origin = holder->pos() + QPoint(0, kPageTop);
        // For a page of the stack, its own position is left out and just the page panel's offset
        // is subtracted.
        if (qobject_cast<QStackedWidget*>(holder->parentWidget()))
            origin = QPoint(0, kPageTop);
        widget->setGeometry(inPanel.translated(-origin));
    };
    auto group = [&](const char* name, const QString& caption, const QRect& where) {
        auto* box = new controls::LumoGroupBox();
        box->setObjectName(QLatin1String(name));
        box->Caption = caption;
        box->setAccessibleName(caption);
        place(box, general, where);
        return box;
    };
    auto button = [&](const char* name, const QString& text, QWidget* holder, const QRect& where,
                      const QString& access) {
        auto* b = new CrossPlatformPushButton(text);
        b->setObjectName(QLatin1String(name));
        // With auto-default on, a button in a QDialog could be pressed by Return while a field has
        // the focus.
        b->setAutoDefault(false);
        b->setAccessibleName(access);
        place(b, holder, where);
        return b;
    };
    auto help = [&](const char* name, QWidget* holder, const QRect& where) {
        auto* info = app::help::HelpButton(this, QLatin1String(name), where);
        place(info, holder, where);
        return info;
    };
    auto numberField = [&](const char* name, QWidget* holder, const QRect& where, int length, const QString& access) {
        auto* field = new controls::NumberField();
        field->setObjectName(QLatin1String(name));
        field->setMaxLength(length);
        field->WholeNumbersOnly = true;
        field->setAccessibleName(access);
        place(field, holder, where);
        return field;
    };

    GroupBox1 = group("GroupBox1", QStringLiteral("Meter Number"), {20, 20, 560, 112});
    // Twelve characters leave room for numbers above the ten-digit limit; these are then marked as
    // invalid rather than cut off.
    TextFieldMeterNumber = numberField("TextFieldMeterNumber", GroupBox1, {148, 50, 303, 22}, 12,
                                       QStringLiteral("Meter Number"));
    ButtonDiscoverMeterNumber = button("ButtonDiscoverMeterNumber", QStringLiteral("Discover"), GroupBox1,
                                       {148, 82, 143, 22}, QStringLiteral("Discover meter number"));
    ButtonDiscoverMeterNumber->setToolTip(QStringLiteral(
        "Use this button to find the meter number of the meter connected the serial port and display that number above."));
    ButtonSetMeterNumber = button("ButtonSetMeterNumber", QStringLiteral("Set"), GroupBox1, {308, 82, 143, 22},
                                  QStringLiteral("Set meter number"));
    ButtonSetMeterNumber->setToolTip(QStringLiteral(
        "Use this button to set the meter number of the meter connected the serial port to the number above."));
    // Enabled by TextFieldMeterNumber_TextChange once a valid number is in the field.
    // UpdateSetButtons does not touch this button.
    ButtonSetMeterNumber->setEnabled(false);
    help("info_meter_discover_number", GroupBox1, {540, 50, 20, 20});
    serialPortStatus = new CrossPlatformLabel();
    serialPortStatus->setObjectName(QStringLiteral("serialPortStatus"));
    serialPortStatus->setAlignment(Qt::AlignCenter);
    serialPortStatus->setStyleSheet(QStringLiteral("color: #0000FE;"));
    serialPortStatus->setAccessibleName(QStringLiteral("Serial port status"));
    place(serialPortStatus, GroupBox1, {40, 103, 520, 20});

    GroupBoxPassword = group("GroupBoxPassword", QStringLiteral("Meter Password"), {20, 144, 560, 178});
    auto caption = [&](const char* name, const QString& text, const QRect& where, QWidget* buddy) {
        auto* label = new QLabel(text);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(buddy);
        place(label, GroupBoxPassword, where);
    };
    TextFieldNewPassword = numberField("TextFieldNewPassword", GroupBoxPassword, {214, 180, 237, 22}, 8,
                                       QStringLiteral("New Password"));
    TextFieldNewPassword->setEchoMode(QLineEdit::Password);
    TextFieldNewPasswordConfirm = numberField("TextFieldNewPasswordConfirm", GroupBoxPassword, {214, 214, 237, 22}, 8,
                                              QStringLiteral("Confirm"));
    TextFieldNewPasswordConfirm->setEchoMode(QLineEdit::Password);
    caption("Label1", QStringLiteral("New Password"), {102, 182, 100, 20}, TextFieldNewPassword);
    caption("Label2", QStringLiteral("Confirm"), {102, 214, 100, 20}, TextFieldNewPasswordConfirm);
    CheckBoxShowPassword = new CrossPlatformCheckBox(QStringLiteral("Show Passwords"));
    CheckBoxShowPassword->setObjectName(QStringLiteral("CheckBoxShowPassword"));
    CheckBoxShowPassword->setAccessibleName(QStringLiteral("Show Passwords"));
    place(CheckBoxShowPassword, GroupBoxPassword, {214, 248, 230, 20});
    ButtonSetMeterPassword = button("ButtonSetMeterPassword", QStringLiteral("Set"), GroupBoxPassword,
                                    {148, 280, 303, 22}, QStringLiteral("Set meter password"));
    help("info_meter_password", GroupBoxPassword, {540, 180, 20, 20});

    GroupBoxCTRatio = group("GroupBoxCTRatio", QStringLiteral("CT Ratio"), {20, 334, 560, 111});
    PopupMenuCTRatio = new controls::PopupMenuBase();
    PopupMenuCTRatio->setObjectName(QStringLiteral("PopupMenuCTRatio"));
    PopupMenuCTRatio->setAccessibleName(QStringLiteral("CT Ratio"));
    place(PopupMenuCTRatio, GroupBoxCTRatio, {148, 370, 303, 21});
    ButtonSetCTRatio = button("ButtonSetCTRatio", QStringLiteral("Set"), GroupBoxCTRatio, {148, 403, 303, 22},
                              QStringLiteral("Set CT ratio"));
    help("info_meter_ct_ratio", GroupBoxCTRatio, {540, 370, 20, 20});

    grpPulseOutputRatio = group("grpPulseOutputRatio", QStringLiteral("Pulse Output Ratio"), {20, 457, 560, 111});
    popPulseOutputRatio = new controls::PopupMenuBase();
    popPulseOutputRatio->setObjectName(QStringLiteral("popPulseOutputRatio"));
    popPulseOutputRatio->setAccessibleName(QStringLiteral("Pulse Output Ratio"));
    place(popPulseOutputRatio, grpPulseOutputRatio, {148, 493, 303, 21});
    // Despite its name this is the Set button of the pulse output ratio, not a second one for the
    // CT ratio.
    ButtonSetCTRatio1 = button("ButtonSetCTRatio1", QStringLiteral("Set"), grpPulseOutputRatio, {148, 526, 303, 22},
                               QStringLiteral("Set pulse output ratio"));
    help("info_meter_pout_ratio", grpPulseOutputRatio, {540, 493, 20, 20});

    BuildLcdPage(lcd);
    btnSelectAll = button("btnSelectAll", QStringLiteral("Select All"), lcd, {169, 543, 125, 22},
                          QStringLiteral("Select all LCD values"));
    btnSetLcdDisplay = button("btnSetLcdDisplay", QStringLiteral("Set"), lcd, {306, 543, 125, 22},
                              QStringLiteral("Set LCD display"));
    help("info_meter_lcd", lcd, {560, 511, 20, 20});

    // The switcher, last: two segments told apart by their titles, out of sight until the LCD
    // page is offered.
    ViewSwitcher = new QWidget(this);
    ViewSwitcher->setObjectName(QStringLiteral("ViewSwitcher"));
    ViewSwitcher->setAccessibleName(QStringLiteral("View"));
    auto* segments = new controls::CrossPlatformControls::CrossPlatformRadioGroup(ViewSwitcher);
    auto* row = new QHBoxLayout(ViewSwitcher);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QStringList titles{CaptionGeneral(), CaptionLCD()};
    for (int index = 0; index < 2; ++index) {
        auto* segment = new QToolButton(ViewSwitcher);
        segment->setObjectName(QStringLiteral("ViewSegment%1").arg(index));
        segment->setText(titles[index]);
        segment->setAccessibleName(titles[index]);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setFixedSize(109, 24);
        segments->addButton(segment, index);
        row->addWidget(segment);
        ViewSegment[index] = segment;
    }
    ViewSegment[0]->setChecked(true);
    ViewSwitcher->adjustSize();
    // A negative y puts the switcher above the panel's top edge. It is moved out of view rather
    // than hidden, and SetLCDVisible moves it in and out.
    ViewSwitcher->move(191, -53);
    connect(segments, &controls::CrossPlatformControls::CrossPlatformRadioGroup::ChangedByUser, this,
            [this, segments] { ViewSwitcher_Action(segments->Value()); });
    connect(PagePanel1, &QStackedWidget::currentChanged, this, [this] { PagePanel1_Change(); });

    // The commands.
    using P = ContainerControlMeterInfoAdvanced;
    // The timers made without an action get their timeout handlers below, through the change
    // helper or, for the LCD items, a connection of their own.
    TimerChangeMeterNumber = MakeTimer(QStringLiteral("TimerChangeMeterNumber"));
    TimerDiscover = MakeTimer(QStringLiteral("TimerDiscover"), &P::TimerDiscover_Action);
    TimerChangeMeterPassword = MakeTimer(QStringLiteral("TimerChangeMeterPassword"));
    TimerChangeCTRatio = MakeTimer(QStringLiteral("TimerChangeCTRatio"));
    TimerChangePulseOutputRatio = MakeTimer(QStringLiteral("TimerChangePulseOutputRatio"));
    TimerChangeLcdDisplay = MakeTimer(QStringLiteral("TimerChangeLcdDisplay"));
    // Connects a timer to the sending of one setting. The value comes from a function called at
    // the timeout, so what is sent is what the field holds at that moment. The inner lambda copies
    // the helper's arguments because it outlives this call.
    auto change = [this](QTimer* timer, const QString& source, meters::MeterChange::Kind kind,
                         std::function<qint64()> value) {
        connect(timer, &QTimer::timeout, this, [this, timer, source, kind, value] {
            meters::MeterChange setting;
            setting.What = kind;
            setting.Value = value();
            SendChange(timer, source, setting);
        });
    };
    change(TimerChangeMeterNumber, kChangeMeterNumber, meters::MeterChange::MeterNumber,
           [this] { return qint64(MeterNumber()); });
    change(TimerChangeMeterPassword, kChangePassword, meters::MeterChange::Password, [this] { return NewPassword(); });
    change(TimerChangeCTRatio, kChangeCTRatio, meters::MeterChange::CTRatio, [this] { return CTRatio(); });
    change(TimerChangePulseOutputRatio, kChangePulseOutputRatio, meters::MeterChange::PulseOutputRatio,
           [this] { return PulseOutputRatio(); });
    // The LCD command carries a list of items instead of a single value, so it does not fit the
    // helper above.
    connect(TimerChangeLcdDisplay, &QTimer::timeout, this, [this] {
        meters::MeterChange setting;
        setting.What = meters::MeterChange::LcdDisplay;
        setting.DisplayItems = LcdDisplayKeys();
        SendChange(TimerChangeLcdDisplay, kChangeLcdDisplay, setting);
    });
    BitRateSearch = new ztower::AutoDetectBitRate(this);
    BitRateSearch->setObjectName(QStringLiteral("BitRateSearch"));
    connect(BitRateSearch, &ztower::AutoDetectBitRate::Progress, serialPortStatus, &QLabel::setText);
    // The end of the search leads on to the discovery read, whether or not a rate was found.
    connect(BitRateSearch, &ztower::AutoDetectBitRate::Finished, this,
            [this](bool found, qint64 rate) { BitRateSearchFinished(found, rate); });

    connect(TextFieldMeterNumber, &controls::NumberField::TextChange, this, [this] { TextFieldMeterNumber_TextChange(); });
    connect(TextFieldNewPassword, &controls::NumberField::TextChange, this, [this] { UpdateSetButtons(); });
    connect(TextFieldNewPasswordConfirm, &controls::NumberField::TextChange, this, [this] { UpdateSetButtons(); });
    connect(PopupMenuCTRatio, &QComboBox::currentIndexChanged, this, [this] { UpdateSetButtons(); });
    connect(popPulseOutputRatio, &QComboBox::currentIndexChanged, this, [this] { UpdateSetButtons(); });
    connect(ButtonSetMeterNumber, &CrossPlatformPushButton::Action, this, [this] {
        // The button's enabled state stands for a valid number. It is tested first, so the dialog
        // about a number in use appears just for numbers that could be sent.
        if (ButtonSetMeterNumber->isEnabled() && !NumberTakenByAnotherMeter())
            StartCommand(TimerChangeMeterNumber);
    });
    connect(ButtonDiscoverMeterNumber, &CrossPlatformPushButton::Action, this, [this] { ButtonDiscoverMeterNumber_Action(); });
    connect(CheckBoxShowPassword, &CrossPlatformCheckBox::Action, this, [this] {
        const QLineEdit::EchoMode mode = CheckBoxShowPassword->Value() ? QLineEdit::Normal : QLineEdit::Password;
        TextFieldNewPassword->setEchoMode(mode);
        TextFieldNewPasswordConfirm->setEchoMode(mode);
    });
    connect(ButtonSetMeterPassword, &CrossPlatformPushButton::Action, this, [this] { ButtonSetMeterPassword_Action(); });
    connect(ButtonSetCTRatio, &CrossPlatformPushButton::Action, this, [this] {
        if (ButtonSetCTRatio->isEnabled())
            StartCommand(TimerChangeCTRatio);
    });
    connect(ButtonSetCTRatio1, &CrossPlatformPushButton::Action, this, [this] {
        if (ButtonSetCTRatio1->isEnabled())
            StartCommand(TimerChangePulseOutputRatio);
    });
    connect(btnSelectAll, &CrossPlatformPushButton::Action, this, [this] { btnSelectAll_Action(); });
    connect(btnSetLcdDisplay, &CrossPlatformPushButton::Action, this, [this] { btnSetLcdDisplay_Action(); });

    // The order follows the general page from top to bottom, after the two switcher segments. The
    // controls of the LCD page are not part of this chain.
    QWidget* order[] = {ViewSegment[0], ViewSegment[1], TextFieldMeterNumber, ButtonDiscoverMeterNumber,
                        ButtonSetMeterNumber, TextFieldNewPassword, TextFieldNewPasswordConfirm, CheckBoxShowPassword,
                        ButtonSetMeterPassword, PopupMenuCTRatio, ButtonSetCTRatio, popPulseOutputRatio,
                        ButtonSetCTRatio1};
    controls::ChainTabOrder(order);
    // Nothing is typed or selected yet, so this sets the starting state of the password and ratio
    // buttons.
    UpdateSetButtons();
}

void ContainerControlMeterInfoAdvanced::BuildLcdPage(QWidget* page)
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    for (int index = 0; index < 42; ++index) {
        // Two columns of 21 boxes, filled downwards: index 33 is row 12 of the right column.
        const int rowIndex = index % 21;
        // The first twelve rows are 25 pixels apart and end at 295. The others continue from 319
        // at 24 pixels, which puts the last row at 511.
        const int top = rowIndex < 12 ? 20 + 25 * rowIndex : 319 + 24 * (rowIndex - 12);
        const int left = index < 21 ? 94 : 306;
        const QString text = Rules::LcdItemCaption(index);
        auto* box = new CrossPlatformCheckBox(text, page);
        box->setObjectName(QStringLiteral("chkLcdKey%1").arg(index));
        box->setAccessibleName(text);
        box->setFont(small);
        // The right column is wider than designed so that its longest caption shows whole.
        box->setGeometry(left, top - kPageTop, index < 21 ? 200 : 250, 20);
        // The position in the array is the item number less one; LcdDisplayKeys depends on this
        // order.
        chkLcdKey[index] = box;
    }
}

void ContainerControlMeterInfoAdvanced::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

// ---------------------------------------------------------------- pages and heights

void ContainerControlMeterInfoAdvanced::ViewSwitcher_Action(int index)
{
    // Changing the page makes the stack report it to PagePanel1_Change. The shared flag makes that
    // call return at once, so the two handlers do not set each other off.
    if (mSwitchingViews)
        return;
    mSwitchingViews = true;
    // The page is found by the segment's title and not by its index. A request for the LCD page is
    // ignored while that page is not offered.
    const QString title = ViewSegment[index]->text();
    if (title == CaptionGeneral())
        PagePanel1->setCurrentIndex(0);
    else if (title == CaptionLCD() && mLCDVisible)
        PagePanel1->setCurrentIndex(1);
    mSwitchingViews = false;
}

void ContainerControlMeterInfoAdvanced::PagePanel1_Change()
{
    // Handles page changes that did not start at the switcher, such as SetLCDVisible going back to
    // the general page, and checks the matching segment.
    if (mSwitchingViews)
        return;
    mSwitchingViews = true;
    for (QToolButton* segment : ViewSegment) {
        if (segment->text() == CaptionGeneral())
            segment->setChecked(PagePanel1->currentIndex() == 0);
        else if (segment->text() == CaptionLCD())
            segment->setChecked(PagePanel1->currentIndex() == 1);
    }
    mSwitchingViews = false;
}

int ContainerControlMeterInfoAdvanced::PanelHeight() const
{
    // The groups stand one below the other, so the last visible one decides the height. As
    // designed, the general page needs 560 with the pulse output group, 437 down to the CT group
    // and 314 down to the password group.
    const QWidget* lowest = mPulseRatioVisible ? grpPulseOutputRatio
                            : mCTRatioVisible  ? GroupBoxCTRatio
                                               : GroupBoxPassword;
    // Children of the page stand in page coordinates: the page's top is 0.
    const int general = lowest->y() + lowest->height() + 6;
    // The LCD page counts just while it is offered, and the taller page wins so that switching
    // pages does not resize the panel.
    const int lcd = mLCDVisible ? btnSetLcdDisplay->y() + btnSetLcdDisplay->height() + 6 : 0;
    return qMax(general, lcd);
}

void ContainerControlMeterInfoAdvanced::Relayout()
{
    // The page panel is sized first because the height of the whole panel is computed from it,
    // with 14 pixels below.
    PagePanel1->resize(PagePanel1->width(), PanelHeight());
    resize(width(), PagePanel1->y() + PagePanel1->height() + 14);
}

void ContainerControlMeterInfoAdvanced::SetPulseRatioVisible(bool visible)
{
    if (visible == mPulseRatioVisible)
        return;
    // The flag must change before Relayout, as PanelHeight picks the lowest group by it.
    mPulseRatioVisible = visible;
    grpPulseOutputRatio->setVisible(visible);
    Relayout();
}

void ContainerControlMeterInfoAdvanced::SetCTRatioVisible(bool visible)
{
    if (visible == mCTRatioVisible)
        return;
    mCTRatioVisible = visible;
    GroupBoxCTRatio->setVisible(visible);
    Relayout();
}

void ContainerControlMeterInfoAdvanced::SetLCDVisible(bool visible)
{
    if (visible == mLCDVisible)
        return;
    mLCDVisible = visible;
    if (visible) {
        ViewSwitcher->move(ViewSwitcher->x(), 20);
        // The page panel moves down to make room: with segments 24 pixels high it starts at 20 +
        // 24 + 6 = 50 instead of 14.
        PagePanel1->move(0, 20 + ViewSwitcher->height() + 6);
    } else {
        ViewSwitcher->move(ViewSwitcher->x(), -(ViewSwitcher->height() + 20));
        PagePanel1->move(0, kPageTop);
        // The LCD page must not stay in front when its switcher goes, as the user would have no
        // way back to the general page.
        if (PagePanel1->currentIndex() == 1)
            PagePanel1->setCurrentIndex(0);
    }
    // Out of sight, its segments take no keyboard focus.
    for (QToolButton* segment : ViewSegment)
        segment->setFocusPolicy(visible ? Qt::StrongFocus : Qt::NoFocus);
    Relayout();
}

// ---------------------------------------------------------------- properties

quint64 ContainerControlMeterInfoAdvanced::MeterNumber() const
{
    // Empty or unreadable text gives 0, which is not a valid meter number.
    return TextFieldMeterNumber->Text().toULongLong();
}

void ContainerControlMeterInfoAdvanced::SetMeterNumber(quint64 number)
{
    // Replacing the text also drives the validity check when the field reports the change. The
    // notification goes out on each call, including those that put an old number back after a
    // failure.
    TextFieldMeterNumber->SetText(QString::number(number));
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Discovered_Meter_Number_Change>(
            QVariantList{QVariant::fromValue(qint64(number))}));
}

qint64 ContainerControlMeterInfoAdvanced::NewPassword() const
{
    // An empty field also gives 0, which is a real password. UpdateSetButtons therefore tests the
    // text itself before a password can be sent.
    return TextFieldNewPassword->Text().toLongLong();
}

void ContainerControlMeterInfoAdvanced::SetNewPassword(qint64 password)
{
    TextFieldNewPassword->SetText(QString::number(password));
}

qint64 ContainerControlMeterInfoAdvanced::NewPasswordConfirm() const
{
    return TextFieldNewPasswordConfirm->Text().toLongLong();
}

void ContainerControlMeterInfoAdvanced::SetNewPasswordConfirm(qint64 password)
{
    TextFieldNewPasswordConfirm->SetText(QString::number(password));
}

qint64 ContainerControlMeterInfoAdvanced::CTRatio() const
{
    // An invalid tag converts to 0, and 0 is also the value of the "5A : 5A" row. Whether a ratio
    // is selected must be judged by the tag's validity, as UpdateSetButtons does.
    return PopupMenuCTRatio->ReturnSelectedRowTagValue().toLongLong();
}

void ContainerControlMeterInfoAdvanced::SetCTRatio(qint64 ratio)
{
    PopupMenuCTRatio->SelectValueBasedOnRowTag(core::IntegerExtensions::IntegerToString(ratio));
    // Called directly because the combo box sends no index change when the selected row stays the
    // same.
    UpdateSetButtons();
}

qint64 ContainerControlMeterInfoAdvanced::PulseOutputRatio() const
{
    return popPulseOutputRatio->ReturnSelectedRowTagValue().toLongLong();
}

void ContainerControlMeterInfoAdvanced::SetPulseOutputRatio(qint64 ratio)
{
    popPulseOutputRatio->SelectValueBasedOnRowTag(core::IntegerExtensions::IntegerToString(ratio));
    UpdateSetButtons();
}

std::vector<qint64> ContainerControlMeterInfoAdvanced::LcdDisplayKeys() const
{
    std::vector<qint64> keys;
    for (std::size_t index = 0; index < chkLcdKey.size(); ++index)
        if (chkLcdKey[index]->Value())
            keys.push_back(qint64(index) + 1);
    return keys;
}

// ---------------------------------------------------------------- lists

void ContainerControlMeterInfoAdvanced::PopulateCTRatios()
{
    PopupMenuCTRatio->Reload(false);
    const MeterPtr meter = MyMeter();
    if (meter)
        for (const Rules::RatioRow& row : Rules::CTRatioRows(meter->Model()))
            PopupMenuCTRatio->AddValueWithRowTag(row.Text, row.Value);
    // Qt selects the first row added to an empty combo box. Clearing it keeps a ratio the meter
    // may not have from looking like its current one.
    PopupMenuCTRatio->setCurrentIndex(-1);
    UpdateSetButtons();
}

void ContainerControlMeterInfoAdvanced::PopulatePulseOutputRatios()
{
    const MeterPtr meter = MyMeter();
    // The list depends on the CT ratio in the latest reading; without a reading the rows shown
    // stay as they are.
    if (!meter || !meter->LatestMeterData)
        return;
    const std::vector<Rules::RatioRow> rows = Rules::PulseOutputRatioRows(meter->LatestMeterData->CTRatio);
    // The old selection has to be read before the reload below replaces the rows. With none, -1
    // makes the smallest ratio the nearest.
    const qint64 reference =
        popPulseOutputRatio->currentIndex() < 0 ? -1 : popPulseOutputRatio->ReturnSelectedRowTagValue().toLongLong();
    popPulseOutputRatio->Reload(false);
    // This row is added without a tag, so it shows that there is nothing to choose and leaves the
    // Set button disabled.
    if (rows.empty())
        popPulseOutputRatio->AddValueWithRowTag(QStringLiteral("No Values Currently Defined"));
    for (const Rules::RatioRow& row : rows)
        popPulseOutputRatio->AddValueWithRowTag(row.Text, row.Value);
    popPulseOutputRatio->setCurrentIndex(-1);
    // Keeps the choice as close as the new list allows: with 1600 selected, a change of the CT
    // ratio from 100 to 800 selects 200, the largest value offered there.
    SetPulseOutputRatio(Rules::NearestRatio(rows, reference));
}

// ---------------------------------------------------------------- the window's operations

void ContainerControlMeterInfoAdvanced::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    // The lists are filled before the values are set, since a ratio is selected by finding its
    // row. Where there is a reading, its own ratio then replaces the nearest one chosen while
    // filling.
    PopulateCTRatios();
    PopulatePulseOutputRatios();
    if (const std::shared_ptr<readings::MeterData> reading = meter->LatestMeterData) {
        SetMeterNumber(quint64(reading->MeterNumber));
        SetCTRatio(reading->CTRatio);
        SetPulseOutputRatio(reading->PulseOutputRatio);
        // -1 stands for no usable password, as set after the meter refused one. The fields are
        // then left alone.
        if (meter->Password() != -1) {
            SetNewPassword(meter->Password());
            SetNewPasswordConfirm(meter->Password());
        }
    }
    const bool newest = meter->IsV4() || meter->IsV5();
    // The pulse output group and the LCD page are offered together, for V4 and V5 meters. The CT
    // group depends on the model's list instead.
    SetPulseRatioVisible(newest);
    SetCTRatioVisible(!Rules::CTRatioRows(meter->Model()).empty());  // a model with CT rows
    SetLCDVisible(newest);
}

void ContainerControlMeterInfoAdvanced::Event_SaveMeterInformation(const MeterPtr& meter)
{
    // Puts the rate found during discovery on the meter being saved. Values up to 7 are skipped,
    // and a meter that is not a LocalMeter is left unchanged.
    if (meter->IsZTower() && mDiscoveredBaudRate > 7)
        if (auto* zTower = dynamic_cast<meters::LocalMeter*>(meter.get()))
            zTower->BaudRate = mDiscoveredBaudRate;
}

void ContainerControlMeterInfoAdvanced::Event_Closing()
{
    // A command whose timer is still waiting must not start once the window is closing.
    for (QTimer* timer : {TimerChangeMeterNumber, TimerDiscover, TimerChangeMeterPassword, TimerChangeCTRatio,
                          TimerChangePulseOutputRatio, TimerChangeLcdDisplay})
        timer->stop();
    // A search still running ends without going on to the read.
    BitRateSearch->disconnect(this);
    // Disconnected before this call, so that an end reported from within Cancel cannot reach
    // BitRateSearchFinished and start a discovery.
    BitRateSearch->Cancel();
}

// ---------------------------------------------------------------- validation

bool ContainerControlMeterInfoAdvanced::NumberTakenByAnotherMeter()
{
    // The program keeps the new number with the meter as soon as the meter takes it, so a number
    // another stored meter has would leave two meters under one number: refused before anything
    // is sent.
    const qint64 number = qint64(MeterNumber());
    const MeterPtr meter = MyMeter();
    const auto manager = MeterInfoServices::Manager();
    // Without a meter or a manager there is nothing to compare with, and the number is let
    // through. The meter's own number passes as well, so it can be sent again.
    if (!meter || !manager ||
        !Rules::NumberTakenByAnotherMeter(number, meter->Number(),
                                          [&manager](qint64 n) { return manager->DoesMeterNumberExist(n); }))
        return false;
    ShowValidationDialog(QStringLiteral("Meter number already in use"),
                         QStringLiteral("Another meter in Lumo already has the number %1. Choose a number no "
                                        "other meter has.")
                             .arg(number),
                         false);
    TextFieldMeterNumber->setFocus();
    return true;
}

void ContainerControlMeterInfoAdvanced::TextFieldMeterNumber_TextChange()
{
    // Text that is empty or too long for 64 bits reads as 0 and is thus invalid. Button, colour
    // and tooltip follow this one result.
    const qint64 number = TextFieldMeterNumber->Text().toLongLong();
    const bool valid = Rules::MeterNumberValid(number);
    ButtonSetMeterNumber->setEnabled(valid);
    TextFieldMeterNumber->setStyleSheet(valid ? QStringLiteral("color: #000000;") : QStringLiteral("color: #FF0000;"));
    TextFieldMeterNumber->setToolTip(Rules::MeterNumberHint(valid));
}

// Covers the password and both ratio buttons; the meter number has its own check. Two different
// passwords still enable the button, and ButtonSetMeterPassword_Action reports the mismatch when
// it is pressed.
void ContainerControlMeterInfoAdvanced::UpdateSetButtons()
{
    // A password is digits only: an empty or negative field has nothing to send.
    ButtonSetMeterPassword->setEnabled(Rules::PasswordTyped(TextFieldNewPassword->Text()) &&
                                       Rules::PasswordTyped(TextFieldNewPasswordConfirm->Text()));
    // The placeholder row carries no value.
    ButtonSetCTRatio->setEnabled(PopupMenuCTRatio->ReturnSelectedRowTagValue().isValid());
    ButtonSetCTRatio1->setEnabled(popPulseOutputRatio->ReturnSelectedRowTagValue().isValid());
}

// ---------------------------------------------------------------- commands

void ContainerControlMeterInfoAdvanced::StartCommand(QTimer* timer)
{
    // If the password is not confirmed, the timer is not started and nothing is sent. Callers
    // finish their own checks first, so the user is not asked in vain.
    if (ConfirmPassword())
        StartTimer(timer, true);
}

void ContainerControlMeterInfoAdvanced::SendChange(QTimer* timer, const QString& source, const meters::MeterChange& change)
{
    if (!MeterIdle(timer))
        return;
    const auto manager = MeterInfoServices::Manager();
    // A meter number goes through the manager so that the write outlives this panel. Without a
    // manager it falls through to the ordinary path below.
    if (change.What == meters::MeterChange::MeterNumber && manager) {
        // The manager holds the write and its note: the meter may take the number from the
        // moment the frame goes out, and its answer is handled whatever becomes of this window.
        ReleaseProtocol(mProtocol);
        mProtocol.reset();
        const MeterPtr meter = MyMeter();
        meters::NumberWriteListener listener;
        // The source is captured so that the outcome can later be reported as the result of this
        // same command.
        listener.ended = [this, source](const meters::NumberWriteOutcome& outcome) {
            NumberWriteEnded(source, outcome);
        };
        listener.context = this;
        listener.asking = [this](qint64 number, bool earlier) { ShowAskingMeter(number, earlier); };
        listener.waiting = [this, number = change.Value] { ShowNoteWaits(number); };
        // Both members are set before the write starts, so that a callback made from within the
        // call already finds them. mTypedNumber later tells an earlier number from the one just
        // typed.
        mWritingNumber = true;
        mTypedNumber = change.Value;
        manager->WriteNumberToMeter(meter, change.Value, meter->Password(), std::move(listener));
        return;
    }
    // The other settings use the panel's own protocol, and HandleSocketEvent gets their result.
    SendMeterChange(
        mProtocol, change, source, [this](const SocketEvent& result) { HandleSocketEvent(result); },
        kTraceSource + source);
}

void ContainerControlMeterInfoAdvanced::ShowAskingMeter(qint64 number, bool earlier)
{
    WindowMeterInfo* window = Owner();
    // The text is replaced just while this write is running and the window still shows its wait. A
    // late call after either has ended changes nothing.
    if (mWritingNumber && window && window->UserInterface_IsUIProcessing())
        window->ContainerControlMeterInfoWaitForCommandToFinish1->SetupWaitMsg(
            Rules::AskingMeterMessage(number, earlier));
}

void ContainerControlMeterInfoAdvanced::ShowNoteWaits(qint64 number)
{
    WindowMeterInfo* window = Owner();
    // Guarded in the same way as ShowAskingMeter, since both write to the same wait text.
    if (mWritingNumber && window && window->UserInterface_IsUIProcessing())
        window->ContainerControlMeterInfoWaitForCommandToFinish1->SetupWaitMsg(Rules::NoteWaitsMessage(number));
}

void ContainerControlMeterInfoAdvanced::NumberWriteEnded(const QString& source, const meters::NumberWriteOutcome& outcome)
{
    // Cleared first, so that a late progress call no longer changes the wait text.
    mWritingNumber = false;
    using End = meters::NumberWriteEnd;
    switch (outcome.end) {
    case End::TakenWhenAsked:
        // The meter was asked about a number sent before and has it, but the user has typed
        // another one. If both are the same, the wish is already met and the case goes on as a
        // success.
        if (outcome.earlier && outcome.number != mTypedNumber) {
            FollowEarlierNumber(outcome);
            return;
        }
        // The number the meter has.
        if (MeterNumber() != quint64(outcome.number))
            SetMeterNumber(quint64(outcome.number));
        // HandleSocketEvent reads the new number from the field, which is why the field had to be
        // set before falling through.
        [[fallthrough]];
    case End::Taken:
        HandleSocketEvent(SocketEvent::Success(source, QVariant()));
        return;
    case End::AnswersNeither:
    case End::NotTaken:
        TellNumberAsked(source, outcome);
        return;
    case End::NotSent:
        // A reason given by the manager is shown as it stands. A wrong password, or an empty
        // message, goes to the general error handling instead, which has its own texts.
        if (!outcome.message.isEmpty() && outcome.kind != protocol::CommunicationProtocol::InvalidPassword) {
            TellNotSent(source, outcome);
            return;
        }
        [[fallthrough]];
    case End::Unanswered:
    case End::Refused:
        HandleSocketEvent(SocketEvent::Error(source, outcome.kind, outcome.message));
        return;
    }
}

void ContainerControlMeterInfoAdvanced::TellNotSent(const QString& source, const meters::NumberWriteOutcome& outcome)
{
    // A null meter means that the result can no longer be shown, so the method leaves without a
    // message.
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    request.message = Rules::FailureMessage(CommandSource(source));
    request.explanation = outcome.message;
    request.parent = window();
    platform::Dialogs().ShowMessage(request);
    // Puts the number from the latest reading back in the field, as the typed one did not go out.
    if (const auto reading = meter->LatestMeterData)
        SetMeterNumber(quint64(reading->MeterNumber));
    EndProcessing();
}

void ContainerControlMeterInfoAdvanced::FollowEarlierNumber(const meters::NumberWriteOutcome& outcome)
{
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    // Copied because the callback below may run after another write has changed mTypedNumber.
    const qint64 typed = mTypedNumber;
    // Field, window and reading take the number the meter really has before its record is moved.
    // Example: the meter is stored as 100, 200 went unanswered and 300 is typed. If it answers to
    // 200, the record moves from 100 to 200 and 300 is sent afterwards.
    SetMeterNumber(quint64(outcome.number));
    Owner()->SetMeterNumber(outcome.number);
    if (const auto reading = meter->LatestMeterData)
        reading->MeterNumber = outcome.number;
    // Ended before the move, which may tell its end and send the typed number at once.
    EndProcessing();
    // The move can finish after the panel has been destroyed; the guarded pointer is then null and
    // the typed number is not sent.
    const QPointer<ContainerControlMeterInfoAdvanced> self(this);
    KeepNewNumber(meter, outcome.number, Rules::EarlierNumberTakenMessage(outcome.number, typed), [self, typed] {
        if (!self || !self->Owner())
            return;
        // Sent under the number the meter has now, with the password already confirmed.
        self->SetMeterNumber(quint64(typed));
        // Starts the timer directly and not through StartCommand, which would ask for the password
        // a second time.
        self->StartTimer(self->TimerChangeMeterNumber, true);
    });
}

void ContainerControlMeterInfoAdvanced::TellNumberAsked(const QString& source, const meters::NumberWriteOutcome& outcome)
{
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    namespace Told = meters::MeterNumberingRules;
    platform::MessageRequest request;
    // Two outcomes share this method. In this one the old number is known to be valid; in the
    // other the meter answered to neither, so the text has to name both numbers.
    if (outcome.end == meters::NumberWriteEnd::NotTaken) {
        // It answers to its old number: a new try goes out under it.
        request.message = Rules::FailureMessage(CommandSource(source));
        request.explanation = Told::StillAnswersOld(meter->Name(), outcome.held, outcome.number);
    } else {
        request = Told::MayHaveEither(meter->Name(), outcome.number, outcome.held,
                                      outcome.earlier ? Told::AskedWhen::BeforeNewAttempt : Told::AskedWhen::AfterNoAnswer);
    }
    request.parent = window();
    platform::Dialogs().ShowMessage(request);
    // The field goes back to the number of the latest reading in both cases.
    if (const auto reading = meter->LatestMeterData)
        SetMeterNumber(quint64(reading->MeterNumber));
    EndProcessing();
}

void ContainerControlMeterInfoAdvanced::FollowRenumbering(qint64 rowId, qint64 oldNumber, qint64 newNumber,
                                                          bool renumbered)
{
    // The window's pause and its Setup page follow it by themselves (WindowMeterInfo::FollowMeter).
    const MeterPtr meter = MyMeter();
    // Ignores a renumbering that did not succeed and those of other meters, told apart by the row
    // id because the number is what changes.
    if (!renumbered || !meter || meter->PersistentObjectInterface_Id() != rowId)
        return;
    // The field follows if it still shows the old number. A different number, perhaps just typed
    // by the user, is left alone.
    if (MeterNumber() == quint64(oldNumber))
        SetMeterNumber(quint64(newNumber));
}

void ContainerControlMeterInfoAdvanced::ButtonSetMeterPassword_Action()
{
    if (!ButtonSetMeterPassword->isEnabled())
        return;
    // Compares the numbers, not the texts, so "007" and "7" count as equal.
    if (NewPassword() != NewPasswordConfirm()) {
        ShowMessage(QStringLiteral("Passwords do not match"));
        return;
    }
    // The warning comes after the comparison and before StartCommand, so declining it ends the
    // command before a password is asked for.
    if (!ShowConfirmationDialog(
            QStringLiteral("Are you sure you want to change the meter password?"),
            QStringLiteral("The factory default password of Vantrel meters is 0. Do not change your meter "
                           "password unless you have a very compelling reason to do so, as Vantrel cannot recover a "
                           "lost meter password."),
            QStringLiteral("OK"), QStringLiteral("Cancel")))
        return;
    StartCommand(TimerChangeMeterPassword);
}

void ContainerControlMeterInfoAdvanced::btnSelectAll_Action()
{
    // A reference to the shared state, so the flip below is seen by the next press. The first
    // press finds true: it ticks the boxes, changes the caption to "Unselect All" and leaves
    // false.
    bool& state = SelectAllState();
    for (CrossPlatformCheckBox* box : chkLcdKey)
        box->SetValue(state);
    btnSelectAll->setText(state ? QStringLiteral("Unselect All") : QStringLiteral("Select All"));
    state = !state;
}

void ContainerControlMeterInfoAdvanced::btnSetLcdDisplay_Action()
{
    // Checked before the password is asked for. Select All ticks 42 boxes, so the user has to
    // clear two of them before this passes.
    const QString error = Rules::LcdSelectionError(LcdDisplayKeys().size());
    if (!error.isEmpty()) {
        ShowMessage(error);
        return;
    }
    StartCommand(TimerChangeLcdDisplay);
}

// ---------------------------------------------------------------- discovery

void ContainerControlMeterInfoAdvanced::ButtonDiscoverMeterNumber_Action()
{
    const MeterPtr meter = MyMeter();
    // A second press during a running search is ignored.
    if (!meter || BitRateSearch->IsRunning())
        return;
    if (const auto zTower = std::dynamic_pointer_cast<ztower::LocalMeterZTower>(meter)) {
        // The device's bit rate first; the window answers meanwhile.
        if (BitRateSearch->Start(zTower->GetSerialPortPath(), quint64(WildcardMeterNumber), 0)) {
            ButtonDiscoverMeterNumber->setEnabled(false);
            return;
        }
    }
    StartDiscovery();
}

void ContainerControlMeterInfoAdvanced::BitRateSearchFinished(bool found, qint64 rate)
{
    // The button is released before the meter is looked up, so it does not stay disabled if the
    // meter is gone.
    ButtonDiscoverMeterNumber->setEnabled(true);
    serialPortStatus->clear();
    const MeterPtr meter = MyMeter();
    if (!meter)
        return;
    // The rate is kept in the panel as well as on the meter, because the discovery result and
    // Event_SaveMeterInformation apply it again. Without a usable rate the discovery still runs,
    // with the settings the meter has.
    if (found && ztower::ZTower::IsBaudRate(rate)) {
        mDiscoveredBaudRate = ztower::ZTower::zTowerToSerialBaudRate(rate);
        if (auto* local = dynamic_cast<meters::LocalMeter*>(meter.get()))
            local->BaudRate = mDiscoveredBaudRate;
    }
    StartDiscovery();
}

void ContainerControlMeterInfoAdvanced::StartDiscovery()
{
    // Goes straight to the timer without ConfirmPassword, unlike the commands that change a
    // setting.
    StartTimer(TimerDiscover, true);
}

void ContainerControlMeterInfoAdvanced::TimerDiscover_Action()
{
    if (!MeterIdle(TimerDiscover))
        return;
    const MeterPtr meter = MyMeter();
    // The read goes out through a copy with the wildcard address, so the user's meter object keeps
    // its own number and schedule.
    const MeterPtr wildcard = Rules::WildcardCopy(*meter, WildcardMeterNumber);
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    // Without an installed factory, or for a kind of meter that cannot be copied, a null protocol
    // is passed on.
    RunProtocol(
        mProtocol, factory && wildcard ? factory->ReadRegularData(wildcard, nullptr, false) : nullptr,
        kDiscoverMeterNumber, kTraceSource + kDiscoverMeterNumber,
        [](meters::MeterProtocol& protocol) { protocol.SendCommand(); },
        [this, wildcard](const SocketEvent& result) {
            // The copy's line is closed with the result; it goes once the protocol has returned.
            wildcard->SocketClose();
            // The empty callback exists for what it captures: it holds the copy until the event
            // loop runs again, so that the protocol calling this handler can return first. Using
            // qApp makes this independent of the panel's life.
            QTimer::singleShot(0, qApp, [wildcard] {});
            HandleSocketEvent(result);
        });
}

// ---------------------------------------------------------------- results

void ContainerControlMeterInfoAdvanced::HandleSocketEvent(const SocketEvent& event)
{
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    const CommandSource& name = event.Source;
    // Shared with the meter, so values written to it below change the meter's latest data and are
    // shown when the panel is filled again.
    const std::shared_ptr<readings::MeterData> reading = meter->LatestMeterData;
    if (event.Result == SocketEvent::Outcome::Success) {
        if (name.Is(kChangeCTRatio)) {
            if (reading)
                reading->CTRatio = CTRatio();
            ShowMessage(Rules::SuccessMessage(name));
            // Comes after the reading has the new CT ratio, since the list of pulse output ratios
            // is chosen by it.
            PopulatePulseOutputRatios();
        } else if (name.Is(kChangeLcdDisplay)) {
            ShowMessage(Rules::SuccessMessage(name));
        } else if (name.Is(kChangeMeterNumber)) {
            // The number is taken from the field, which NumberWriteEnded has matched to the
            // meter's answer.
            const qint64 number = qint64(MeterNumber());
            Owner()->SetMeterNumber(number);
            if (reading)
                reading->MeterNumber = number;
            // KeepNewNumber shows the success text itself, because for a stored meter it may be
            // told just after the record has moved.
            KeepNewNumber(meter, number, Rules::SuccessMessage(name));
        } else if (name.Is(kChangePassword)) {
            KeepNewPassword(meter, NewPassword());
            ShowMessage(Rules::SuccessMessage(name));
        } else if (name.Is(kChangePulseOutputRatio)) {
            if (reading)
                reading->PulseOutputRatio = PulseOutputRatio();
            ShowMessage(Rules::SuccessMessage(name));
        } else if (name.Is(kDiscoverMeterNumber)) {
            const auto readings = event.Payload.value<QList<std::shared_ptr<readings::MeterData>>>();
            if (meter->IsZTower() && mDiscoveredBaudRate > 7)
                if (auto* local = dynamic_cast<meters::LocalMeter*>(meter.get()))
                    local->BaudRate = mDiscoveredBaudRate;
            // A read can succeed without bringing a reading; the user then gets the failure text.
            // A discovered number goes into the field but is not given to the meter object here.
            if (!readings.isEmpty() && readings.last()) {
                SetMeterNumber(quint64(readings.last()->MeterNumber));
                ShowMessage(Rules::DiscoveredMessage(MeterNumber()));
            } else {
                ShowMessage(Rules::FailureMessage(name));
            }
        }
    } else if (event.Result == SocketEvent::Outcome::Error) {
        const QString failure = Rules::FailureMessage(name);
        // Error code 3 has its own text. Clearing the password to -1 keeps the refused one from
        // being filled into the fields the next time the meter is displayed.
        if (event.Code == 3) {
            ShowMessage(Rules::InvalidPasswordMessage());
            meter->SetPassword(-1);
        } else if (!failure.isEmpty()) {
            ShowMessage(failure);
            // The field shows what the meter still has.
            if (name.Is(kChangeCTRatio) && reading) {
                SetCTRatio(reading->CTRatio);
            } else if (name.Is(kChangeMeterNumber) && reading) {
                SetMeterNumber(quint64(reading->MeterNumber));
            } else if (name.Is(kChangePassword)) {
                // The old password is not put back in the fields; both are emptied and have to be
                // typed again.
                TextFieldNewPassword->SetText(QString());
                TextFieldNewPasswordConfirm->SetText(QString());
            } else if (name.Is(kChangePulseOutputRatio) && reading) {
                SetPulseOutputRatio(reading->PulseOutputRatio);
            }
        }
    }
    // Reached from each branch once BeginResult has given a meter, including results with an
    // unknown source, so the window does not stay in its waiting state.
    EndProcessing();
}

// Makes the program's records agree with a meter that already answers to the new number. Depending
// on whether the meter is stored, this happens at once or through a move that reports later; the
// message and the follow-up wait for it either way.
void ContainerControlMeterInfoAdvanced::KeepNewNumber(const MeterPtr& meter, qint64 number, const QString& told,
                                                      std::function<void()> then)
{
    const qint64 before = meter->Number();
    const auto manager = MeterInfoServices::Manager();
    // The window holds the meter paused under its number until it closes.
    const auto movePause = [before, number](meters::MeterManager& meters) {
        // Pauses are kept by number. Left under the old one, the pause would no longer cover this
        // meter and a schedule could read it.
        if (meters.IsMeterPaused(before)) {
            meters.UnPauseMeter(before);
            meters.PauseMeter(number);
        }
    };
    // No move is needed if the number stays the same, and none is possible without a manager or a
    // stored row. An id of 0 or less means that the meter has not been saved.
    if (before == number || !manager || meter->PersistentObjectInterface_Id() <= 0) {
        if (before != number) {
            // The enabled state is moved while both numbers are known; the meter object and the
            // pause follow.
            meters::MeterEnabledStates::Move(before, number);
            meter->SetNumber(number);
            if (manager)
                movePause(*manager);
        }
        ShowMessage(told);
        // Runs after the message, so that a second number is not sent before the user has read
        // about the first.
        if (then)
            then();
        return;
    }
    // A stored meter: its row and readings take the number beside the window, as the Setup
    // panel's OK does; the meter carries it once they have. The meter answers to the new number
    // from now on, so the move is owed: it cannot be given up, and a quit or a kill leaves it to
    // the next start.
    // The window's pause follows the move (FollowRenumbering).
    QPointer<ContainerControlMeterInfoAdvanced> self(this);
    FollowTakenNumberUnderSheet(window(), *manager, meter, number,
                                [self, told, then](const meters::MeterManager::RenumberOutcome& outcome) {
                                    // If the move did not succeed, no success is told here and the
                                    // follow-up is dropped. The panel may also have been destroyed
                                    // by then.
                                    if (!self || !outcome.renumbered)
                                        return;
                                    self->ShowMessage(told);
                                    if (then)
                                        then();
                                });
}

void ContainerControlMeterInfoAdvanced::ReportNotStored(const QString& failure)
{
    // The cause from the store goes into the explanation, under a fixed headline.
    platform::MessageRequest request;
    request.message = QStringLiteral("The meter could not be saved.");
    request.explanation = failure;
    request.icon = platform::DialogIcon::Stop;
    request.parent = window();
    platform::Dialogs().ShowMessage(request);
}

void ContainerControlMeterInfoAdvanced::KeepNewPassword(const MeterPtr& meter, qint64 password)
{
    // The object takes the password first, since the meter already demands it: later commands need
    // it even if saving fails.
    meter->SetPassword(password);
    // A meter that has not been saved keeps its password in the object alone.
    if (!MeterInfoServices::Manager() || meter->PersistentObjectInterface_Id() <= 0)
        return;
    // The password goes to the secret store; a refusal of the row is told over this window (or, once
    // it has gone, to the user by the manager).
    const QPointer<ContainerControlMeterInfoAdvanced> self(this);
    MeterInfoServices::SaveMeter(
        meter,
        [self](const QString& failure) {
            // An empty text means that saving succeeded, and nothing is shown for that.
            if (self && !failure.isEmpty())
                self->ReportNotStored(failure);
        },
        this);
}

}  // namespace lumo::ui::meterinfo
