#include "ui/meterinfo/ZTowerPanel.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "meters/Meter.h"
#include "meters/MeterModule.h"
#include "meters/MeterProtocol.h"
#include "platform/DialogService.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/meterinfo/WindowMeterInfo.h"
#include "ui/meterinfo/ZTowerDinRules.h"
#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/PinCommand.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::meterinfo {

namespace Rules = ZTowerPanelRules;

ZTowerPanel::ZTowerPanel(QWidget* parent) : MeterCommandPanel(parent) {}

void ZTowerPanel::WireProtocol(meters::MeterProtocol* protocol, const QString& source)
{
    QPointer<meters::MeterProtocol> guarded(protocol);
    auto release = [guarded] {
        if (!guarded)
            return;
        guarded->SendStopCommand();
        guarded->Destructor();
    };
    auto succeeded = [this, release, source] {
        release();
        HandleSocketEvent(SocketEvent::Success(source));
    };
    connect(protocol, &meters::MeterProtocol::Success, this, succeeded);
    connect(protocol, &meters::MeterProtocol::ReadSuccess, this, succeeded);
    connect(protocol, &meters::MeterProtocol::Error, this,
            [this, release, source](qint64 kind, qint64 number, const QString& message) {
                release();
                HandleSocketEvent(Rules::FailureRecord(source, kind, number, message));
            });
}

bool ZTowerPanel::TakeResult(const SocketEvent& event)
{
    if (!BeginResult())
        return false;
    if (event.Result == SocketEvent::Outcome::Success)
        return true;
    const QString message = Rules::FailureMessage(event.Result, event.Code);
    if (!message.isEmpty())
        ShowMessage(message);
    EndProcessing();
    return false;
}

QLabel* ZTowerPanel::ValueLabel(const QString& name, const QString& text, const QRect& place)
{
    QLabel* label = Caption(name, text, place, Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: #0000FE;"));
    return label;
}

// ---------------------------------------------------------------- panels that name pins

void ZTowerNamedPanel::Event_Opening()
{
    ZTowerPanel::Event_Opening();
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::zTowerTranslationChange>(this);
    Opened();
}

void ZTowerNamedPanel::Event_Closing()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void ZTowerNamedPanel::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    if (const auto* zTower = dynamic_cast<const ztower::LocalMeterZTower*>(meter.get()))
        subs = zTower->GetSubstitutions();
}

void ZTowerNamedPanel::Notify(const core::Notification& notification)
{
    if (!notification.Is<core::Notifications::zTowerTranslationChange>() || !notification.Data() ||
        notification.Data()->isEmpty())
        return;
    if (auto names = notification.Data()->at(0).value<std::shared_ptr<const ztower::NameAndScaleSubstitution>>())
        subs = names;
}

QString ZTowerNamedPanel::PinName(const QString& keyPrefix, qint64 index, qint64 count) const
{
    if (index < 0 || index >= count)
        return {};
    const QString key = keyPrefix + QString::number(index + 1);
    return subs ? subs->TitleForKey(key) : key;
}

QString ZTowerNamedPanel::NameForDoutPin(qint64 output) const
{
    return PinName(QStringLiteral("Digital Output "), output, 4);
}

void ZTowerNamedPanel::FillDoutPinMenu(controls::CrossPlatformControls::CrossPlatformPopupMenu* menu) const
{
    menu->RemoveAllRows();
    menu->AddRow(QStringLiteral("None"));
    for (int output = 0; output < 4; ++output)
        menu->AddRow(Rules::NumberedPin(output, NameForDoutPin(output)));
}

namespace {
// Names and places a control of a panel's form; an empty accessible name leaves the control's own.
template <typename Widget>
Widget* Named(Widget* widget, const QString& name, const QString& accessible, const QRect& place)
{
    widget->setObjectName(name);
    if (!accessible.isEmpty())
        widget->setAccessibleName(accessible);
    widget->setGeometry(place);
    return widget;
}
}  // namespace

controls::CrossPlatformControls::CrossPlatformPushButton* ZTowerPanel::FormButton(const QString& name,
                                                                              const QString& caption,
                                                                              const QRect& place, QWidget* on)
{
    auto* pushButton = Named(new controls::CrossPlatformControls::CrossPlatformPushButton(caption, on ? on : this),
                             name, QString(), place);
    pushButton->setAutoDefault(false);
    return pushButton;
}

controls::CrossPlatformControls::CrossPlatformPopupMenu* ZTowerPanel::FormPopup(const QString& name,
                                                                            const QString& accessible,
                                                                            const QStringList& rows, int selected,
                                                                            const QRect& place, QWidget* on)
{
    auto* menu = Named(new controls::CrossPlatformControls::CrossPlatformPopupMenu(on ? on : this), name, accessible,
                       place);
    for (const QString& row : rows)
        menu->AddRow(row);
    menu->SetListIndex(selected);
    return menu;
}

controls::NumberField* ZTowerPanel::FormWholeNumberField(const QString& name, const QString& accessible,
                                                         const QString& text, const QRect& place, QWidget* on)
{
    auto* field = Named(new controls::NumberField(on ? on : this), name, accessible, place);
    field->AllowDecimals = false;
    field->MaxDecimals = 2;
    field->WholeNumbersOnly = true;
    field->SetText(text);
    return field;
}

controls::CrossPlatformControls::CrossPlatformCheckBox* ZTowerPanel::FormCheckBox(const QString& name,
                                                                              const QString& caption,
                                                                              const QString& accessible,
                                                                              const QRect& place, QWidget* on)
{
    return Named(new controls::CrossPlatformControls::CrossPlatformCheckBox(caption, on ? on : this), name, accessible,
                 place);
}

controls::AlternatingListBox* ZTowerPanel::FormSettingsList(const QString& name, const QString& accessible,
                                                            const QRect& place, int firstColumnWidth, QWidget* on)
{
    auto* list = Named(new controls::AlternatingListBox(on ? on : this), name, accessible, place);
    list->SetColumnCount(2);
    list->SetHeadingText(QStringLiteral("Parameter\tCurrent Value"));
    list->SetHasHeading(true);
    list->SetColumnWidths(QString::number(firstColumnWidth) + QStringLiteral(",500"));
    list->SetDefaultRowHeight(16);
    QFont small = list->font();
    small.setPixelSize(11);  // the design's 11 points on a 72-dpi grid, so that it fits the 16-pixel rows
    list->setFont(small);
    list->SetColumnAlignment(0, Qt::AlignRight);
    return list;
}

void ZTowerPanel::MarkValid(controls::NumberField* field, bool valid)
{
    field->setStyleSheet(valid ? QStringLiteral("color: #000000;") : QStringLiteral("color: #FF0000;"));
}

QLabel* ZTowerPanel::FormHeading(const QString& name, const QString& text, const QRect& place)
{
    QLabel* heading = Caption(name, text, place, Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    return heading;
}

void ZTowerPanel::ShowWatchAction(const WatchAction& action, const ztower::PinCommand& reply)
{
    action.DoutPin->SetListIndex(ZTowerDinRules::DoutRowOf(reply.Value("DOPin")));
    action.High->SetValue(QVariant::fromValue(reply.Value("HiSec")));
    action.Low->SetValue(QVariant::fromValue(reply.Value("LoSec")));
    action.Cycles->SetValue(QVariant::fromValue(reply.Value("WaveCycles")));
    action.Initial->SetValue(reply.Value("InitialLevel") != 0);
    action.Interim->SetValue(reply.Value("InterimLevel") != 0);
    action.Final->SetValue(reply.Value("FinalLevel") != 0);
}

void ZTowerPanel::ShowRestart(controls::CrossPlatformControls::CrossPlatformPopupMenu* menu,
                              const ztower::PinCommand& reply)
{
    if (reply.Value("Restart") <= 2)
        menu->SetListIndex(int(reply.Value("Restart")));
}

}  // namespace lumo::ui::meterinfo
