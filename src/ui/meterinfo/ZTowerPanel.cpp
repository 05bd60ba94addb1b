#include "ui/meterinfo/ZTowerPanel.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "meters/Meter.h"
#include "meters/MeterModule.h"
#include "meters/MeterProtocol.h"
#include "platform/DialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/meterinfo/WindowMeterInfo.h"
#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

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
        HandleSocketEvent(Rules::SuccessRecord(source));
    };
    connect(protocol, &meters::MeterProtocol::Success, this, succeeded);
    connect(protocol, &meters::MeterProtocol::ReadSuccess, this, succeeded);
    connect(protocol, &meters::MeterProtocol::Error, this,
            [this, release, source](qint64 kind, qint64 number, const QString& message) {
                release();
                HandleSocketEvent(Rules::FailureRecord(source, kind, number, message));
            });
}

bool ZTowerPanel::TakeResult(const QVariantList& args)
{
    if (!Owner())
        return false;
    const MeterPtr meter = MyMeter();
    if (!meter) {
        EndProcessing();
        return false;
    }
    meter->SocketClose();
    if (args.size() < 2) {
        EndProcessing();
        return false;
    }
    const QString kind = args.at(1).toString();
    if (kind.compare(QStringLiteral("Success"), Qt::CaseInsensitive) == 0)
        return true;
    const QString message = Rules::FailureMessage(kind, args.size() > 2 ? args.at(2).toLongLong() : 0);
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

namespace {
const QString kTranslationChange = QStringLiteral("zTowerTranslationChange");
}

void ZTowerNamedPanel::Event_Opening()
{
    ZTowerPanel::Event_Opening();
    core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, kTranslationChange);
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
    if (notification.Name().compare(kTranslationChange, Qt::CaseInsensitive) != 0 || !notification.Data() ||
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

controls::CrossPlatformControls::CrossPlatformPushButton* ZTowerPanel::FormButton(const QString& name,
                                                                              const QString& caption,
                                                                              const QRect& place)
{
    auto* pushButton = new controls::CrossPlatformControls::CrossPlatformPushButton(caption, this);
    pushButton->setObjectName(name);
    pushButton->setGeometry(place);
    pushButton->setAutoDefault(false);
    return pushButton;
}

controls::CrossPlatformControls::CrossPlatformPopupMenu* ZTowerPanel::FormPopup(const QString& name,
                                                                            const QString& accessible,
                                                                            const QStringList& rows, int selected,
                                                                            const QRect& place)
{
    auto* menu = new controls::CrossPlatformControls::CrossPlatformPopupMenu(this);
    menu->setObjectName(name);
    menu->setAccessibleName(accessible);
    for (const QString& row : rows)
        menu->AddRow(row);
    menu->SetListIndex(selected);
    menu->setGeometry(place);
    return menu;
}

controls::NumberField* ZTowerPanel::FormWholeNumberField(const QString& name, const QString& accessible,
                                                         const QString& text, const QRect& place)
{
    auto* field = new controls::NumberField(this);
    field->setObjectName(name);
    field->setAccessibleName(accessible);
    field->AllowDecimals = false;
    field->MaxDecimals = 2;
    field->WholeNumbersOnly = true;
    field->SetText(text);
    field->setGeometry(place);
    return field;
}

}  // namespace lumo::ui::meterinfo
