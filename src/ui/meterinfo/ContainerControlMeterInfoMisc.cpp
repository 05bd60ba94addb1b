#include "ui/meterinfo/ContainerControlMeterInfoMisc.h"

#include "core/util/Clock.h"
#include "meters/Meter.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/TabOrder.h"
#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ztower/AutoDetectBitRate.h"
#include "ztower/ClockCommands.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/SystemCommands.h"
#include "ztower/ZTower.h"
#include "ztower/ZTowerProtocols.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::meterinfo {

namespace Rules = ZTowerPanelRules;
using controls::NumberField;
using controls::CrossPlatformControls::CrossPlatformPopupMenu;
using controls::CrossPlatformControls::CrossPlatformPushButton;

ContainerControlMeterInfoMisc::ContainerControlMeterInfoMisc(QWidget* parent) : ZTowerPanel(parent)
{
    resize(603, 453);
    auto button = [this](const QString& name, const QString& caption, const QRect& place) {
        return FormButton(name, caption, place);
    };
    auto numberField = [this](const QString& name, const QString& accessible, const QString& text, const QRect& place) {
        return FormWholeNumberField(name, accessible, text, place);
    };
    auto popup = [this](const QString& name, const QString& accessible, const QStringList& rows, int selected,
                        const QRect& place) {
        return FormPopup(name, accessible, rows, selected, place);
    };
    info_misc = app::help::HelpButton(this, QStringLiteral("info_misc"), QRect(563, 20, 20, 20));
    Caption(QStringLiteral("CrossPlatformLabel1"), QStringLiteral("Status:"), QRect(20, 20, 130, 20));
    status = ValueLabel(QStringLiteral("status"), QStringLiteral("-"), QRect(160, 20, 390, 90));
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status->setWordWrap(true);
    Caption(QStringLiteral("CrossPlatformLabel2"), QStringLiteral("Real Time Clock:"), QRect(20, 124, 130, 20));
    datetime = ValueLabel(QStringLiteral("datetime"), QStringLiteral("-"), QRect(160, 124, 420, 20));
    SetDateTimeBtn = button(QStringLiteral("SetDateTimeBtn"), QStringLiteral("Set to Local Time"), QRect(160, 148, 160, 22));
    Caption(QStringLiteral("CrossPlatformLabel6"), QStringLiteral("Clock Adjustment:"), QRect(20, 190, 130, 20));
    adjust = ValueLabel(QStringLiteral("adjust"), QStringLiteral("-"), QRect(160, 190, 420, 20));
    adjustSign = popup(QStringLiteral("adjustSign"), QStringLiteral("Adjustment sign"),
                       {QStringLiteral("Add"), QStringLiteral("Subtract")}, 1, QRect(160, 214, 96, 22));
    adjustAmount = numberField(QStringLiteral("adjustAmount"), QStringLiteral("Adjustment amount"),
                               QStringLiteral("22"), QRect(262, 214, 46, 22));
    Caption(QStringLiteral("CrossPlatformLabel4"), QStringLiteral("× 30.51758ns every"), QRect(310, 215, 130, 20),
            Qt::AlignCenter);
    adjustPeriod = numberField(QStringLiteral("adjustPeriod"), QStringLiteral("Adjustment period in seconds"),
                               QStringLiteral("1"), QRect(442, 214, 46, 22));
    Caption(QStringLiteral("CrossPlatformLabel5"), QStringLiteral("second/s"), QRect(490, 215, 70, 20), Qt::AlignCenter);
    SetDateTimeAdjustBtn =
        button(QStringLiteral("SetDateTimeAdjustBtn"), QStringLiteral("Set Adjustment"), QRect(160, 242, 160, 22));
    SetDateTimeAdjustBtn->setEnabled(false);
    Caption(QStringLiteral("CrossPlatformLabel7"), QStringLiteral("Communication:"), QRect(20, 284, 130, 20));
    bitrate = ValueLabel(QStringLiteral("bitrate"), QStringLiteral("-"), QRect(160, 284, 300, 20));
    SetBitRateBtn = button(QStringLiteral("SetBitRateBtn"), QStringLiteral("Change Baud Rate"), QRect(160, 308, 150, 22));
    bitrates = popup(QStringLiteral("bitrates"), QStringLiteral("Baud rate"), Rules::BitRateRows(), 4,
                     QRect(316, 308, 110, 22));
    DetectBitRateBtn =
        button(QStringLiteral("DetectBitRateBtn"), QStringLiteral("Detect Baud Rate"), QRect(432, 308, 150, 22));
    tryLabel = ValueLabel(QStringLiteral("tryLabel"), QString(), QRect(316, 334, 266, 20));
    tryLabel->setAlignment(Qt::AlignCenter);
    baudAdjust = Caption(QStringLiteral("baudAdjust"),
                         QStringLiteral("Note: If you change the baud rate by using Change/Detect Baud Rate, the "
                                        "change will go into effect immediately and cannot be undone. YOU MUST CLICK "
                                        "THE OK BUTTON TO SAVE THE CHANGE!"),
                         QRect(20, 362, 563, 72), Qt::AlignLeft | Qt::AlignTop);
    baudAdjust->setWordWrap(true);
    baudAdjust->setStyleSheet(QStringLiteral("color: #FB0106;"));
    baudAdjust->hide();

    SocketReadCurrentValues = new ztower::ReadZTowerDataProtocol(this);
    SocketReadCurrentValues->setObjectName(QStringLiteral("SocketReadCurrentValues"));
    WireProtocol(SocketReadCurrentValues, QStringLiteral("SocketReadCurrentValues"));
    SocketWriteValues = new ztower::WriteZTowerDataProtocol(this);
    SocketWriteValues->setObjectName(QStringLiteral("SocketWriteValues"));
    WireProtocol(SocketWriteValues, QStringLiteral("SocketWriteValues"));
    BitRateSearch = new ztower::AutoDetectBitRate(this);
    BitRateSearch->setObjectName(QStringLiteral("BitRateSearch"));
    connect(BitRateSearch, &ztower::AutoDetectBitRate::Progress, tryLabel, &QLabel::setText);
    connect(BitRateSearch, &ztower::AutoDetectBitRate::Finished, this,
            [this](bool found, qint64 rate) { BitRateSearchFinished(found, rate); });
    using P = ContainerControlMeterInfoMisc;
    TimerReadStatus = MakeTimer(QStringLiteral("TimerReadStatus"), &P::TimerReadStatus_Action);
    TimerReadDateTime = MakeTimer(QStringLiteral("TimerReadDateTime"), &P::TimerReadDateTime_Action);
    TimerSetLocalDateTime = MakeTimer(QStringLiteral("TimerSetLocalDateTime"), &P::TimerSetLocalDateTime_Action);
    TimerReadDateTimeAdjust = MakeTimer(QStringLiteral("TimerReadDateTimeAdjust"), &P::TimerReadDateTimeAdjust_Action);
    TimerSetDateTimeAdjust = MakeTimer(QStringLiteral("TimerSetDateTimeAdjust"), &P::TimerSetDateTimeAdjust_Action);
    TimerSetBitRate = MakeTimer(QStringLiteral("TimerSetBitRate"), &P::TimerSetBitRate_Action);

    // Handlers go on only now, so that the designed values raise none.
    connect(SetDateTimeBtn, &CrossPlatformPushButton::Action, this, [this] { SetLocalDateTime(); });
    connect(SetDateTimeAdjustBtn, &CrossPlatformPushButton::Action, this, [this] { SetDateTimeAdjust(); });
    connect(adjustAmount, &NumberField::TextChange, this, [this] { CheckValues(); });
    connect(adjustPeriod, &NumberField::TextChange, this, [this] { CheckValues(); });
    connect(SetBitRateBtn, &CrossPlatformPushButton::Action, this, [this] { SetBitRate(); });
    connect(DetectBitRateBtn, &CrossPlatformPushButton::Action, this, [this] { DetectBitRate(); });

    controls::ChainTabOrder({info_misc, SetDateTimeBtn, adjustSign, adjustAmount, adjustPeriod,
                             SetDateTimeAdjustBtn, SetBitRateBtn, bitrates, DetectBitRateBtn});
}

ContainerControlMeterInfoMisc::~ContainerControlMeterInfoMisc() = default;

// ---------------------------------------------------------------- lifecycle

void ContainerControlMeterInfoMisc::Startup()
{
    GetCurrentStatus();
}

void ContainerControlMeterInfoMisc::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    const auto* local = dynamic_cast<const meters::LocalMeter*>(meter.get());
    if (!local)
        return;
    mBaudRate = local->BaudRate;
    DisplayBitRate(mBaudRate);
}

void ContainerControlMeterInfoMisc::Event_SaveMeterInformation(const MeterPtr& meter)
{
    auto* local = dynamic_cast<meters::LocalMeter*>(meter.get());
    if (local && newBaudRate >= 8)
        local->BaudRate = newBaudRate;
}

// ---------------------------------------------------------------- starting operations and timers

void ContainerControlMeterInfoMisc::GetCurrentStatus()
{
    StartTimer(TimerReadStatus, true);
}

void ContainerControlMeterInfoMisc::GetCurrentDateTime()
{
    StartTimer(TimerReadDateTime, false);
}

void ContainerControlMeterInfoMisc::GetCurrentDateTimeAdjustment()
{
    StartTimer(TimerReadDateTimeAdjust, false);
}

void ContainerControlMeterInfoMisc::SetLocalDateTime()
{
    StartTimer(TimerSetLocalDateTime, true);
}

void ContainerControlMeterInfoMisc::SetDateTimeAdjust()
{
    StartTimer(TimerSetDateTimeAdjust, true);
}

void ContainerControlMeterInfoMisc::SetBitRate()
{
    StartTimer(TimerSetBitRate, true);
    baudAdjust->show();
}

void ContainerControlMeterInfoMisc::TimerReadStatus_Action()
{
    if (!MeterIdle(TimerReadStatus))
        return;
    SocketReadCurrentValues->SetMeter(MyMeter());
    SocketReadCurrentValues->SendCommandGetStatus();
}

void ContainerControlMeterInfoMisc::TimerReadDateTime_Action()
{
    if (!MeterIdle(TimerReadDateTime))
        return;
    SocketReadCurrentValues->SetMeter(MyMeter());
    SocketReadCurrentValues->SendCommandGetDateTime();
}

void ContainerControlMeterInfoMisc::TimerSetLocalDateTime_Action()
{
    if (!MeterIdle(TimerSetLocalDateTime))
        return;
    SocketWriteValues->SetMeter(MyMeter());
    SocketWriteValues->SendCommandSetLocalDateTime();
}

void ContainerControlMeterInfoMisc::TimerReadDateTimeAdjust_Action()
{
    if (!MeterIdle(TimerReadDateTimeAdjust))
        return;
    SocketWriteValues->SetMeter(MyMeter());
    SocketWriteValues->SendCommandDateTimeAdjust(false, 0, 0);
}

void ContainerControlMeterInfoMisc::TimerSetDateTimeAdjust_Action()
{
    if (!MeterIdle(TimerSetDateTimeAdjust))
        return;
    // The fields as they stand now, not at the click.
    const auto [period, amount] = Rules::AdjustmentBytes(adjustPeriod->Value().toLongLong(),
                                                         adjustAmount->Value().toLongLong(), adjustSign->ListIndex());
    SocketWriteValues->SetMeter(MyMeter());
    SocketWriteValues->SendCommandDateTimeAdjust(true, period, amount);
}

void ContainerControlMeterInfoMisc::TimerSetBitRate_Action()
{
    if (!MeterIdle(TimerSetBitRate))
        return;
    SocketWriteValues->SetMeter(MyMeter());
    SocketWriteValues->SendCommandSetBitRate(bitrates->ListIndex());
}

// ---------------------------------------------------------------- results

void ContainerControlMeterInfoMisc::HandleSocketEvent(const SocketEvent& event)
{
    if (!TakeResult(event))
        return;
    const CommandSource& source = event.Source;
    if (source.Is("SocketReadCurrentValues")) {
        const auto reply = SocketReadCurrentValues->LatestData();
        if (const auto* statusReply = dynamic_cast<const ztower::CommandGetStatus*>(reply.get())) {
            LoadStatus(*statusReply);
            GetCurrentDateTime();
            return;
        }
        if (const auto* clock = dynamic_cast<const ztower::CommandGetDateTime*>(reply.get())) {
            LoadDateTime(*clock);
            GetCurrentDateTimeAdjustment();
            return;
        }
    } else if (source.Is("SocketWriteValues")) {
        const auto reply = SocketWriteValues->LatestData();
        const int opcode = reply ? reply->GetOpcode() : ztower::ZTower::None;
        if (opcode == ztower::ZTower::SetDateTime) {
            GetCurrentDateTime();
            return;
        }
        if (const auto* trim = dynamic_cast<const ztower::CommandDateTimeAdjust*>(reply.get())) {
            LoadDateTimeAdjust(*trim);
        } else if (const auto* uart = dynamic_cast<const ztower::CommandSetUART*>(reply.get())) {
            // A rate the device names but no zTower rate is: the port stays as it is.
            if (!ztower::ZTower::IsBaudRate(uart->newBaudRate)) {
                ShowMessage(QStringLiteral("The zTower answered with an unknown baud rate (") +
                            QString::number(uart->newBaudRate) +
                            QStringLiteral("). The connection keeps its present baud rate."));
            } else {
                mBaudRate = ztower::ZTower::zTowerToSerialBaudRate(uart->newBaudRate);
                DisplayBitRate(mBaudRate);
                ChangeMeterBaudRateTo(mBaudRate);
            }
        }
    }
    EndProcessing();
}

void ContainerControlMeterInfoMisc::LoadStatus(const ztower::CommandGetStatus& reply)
{
    status->setText(Rules::StatusText(reply.serialNumber(), reply.deviceInfo, reply.firmwareVersion, reply.lifetimeMS,
                                      reply.chipID));
}

void ContainerControlMeterInfoMisc::LoadDateTime(const ztower::CommandGetDateTime& reply)
{
    const MeterPtr meter = MyMeter();
    if (!reply.datetime || !meter)
        return;
    datetime->setText(Rules::ClockText(*reply.datetime, meter->ClockSource().Now().toLocalTime()));
}

void ContainerControlMeterInfoMisc::LoadDateTimeAdjust(const ztower::CommandDateTimeAdjust& reply)
{
    adjust->setText(Rules::AdjustmentText(reply.period, reply.amount));
    adjustSign->SetListIndex(reply.amount < 0 ? 1 : 0);
    adjustAmount->SetValue(std::abs(static_cast<int>(reply.amount)));
    adjustPeriod->SetValue(static_cast<int>(reply.period) + 1);
    CheckValues();
}

void ContainerControlMeterInfoMisc::CheckValues()
{
    auto mark = [](NumberField* field, bool valid) {
        field->setStyleSheet(valid ? QStringLiteral("color: #000000;") : QStringLiteral("color: #FF0000;"));
        return valid;
    };
    const bool amount = mark(adjustAmount, Rules::NumberIn(adjustAmount->Text(), 0, 127));
    const bool period = mark(adjustPeriod, Rules::NumberIn(adjustPeriod->Text(), 1, 256));
    SetDateTimeAdjustBtn->setEnabled(amount && period);
}

// ---------------------------------------------------------------- bit rate

void ContainerControlMeterInfoMisc::DisplayBitRate(qint64 speedIndex)
{
    bitrate->setText(Rules::BitRateText(speedIndex));
    bitrates->SetListIndex(std::max(0, Rules::BitRateRow(speedIndex)));
}

void ContainerControlMeterInfoMisc::ChangeMeterBaudRateTo(qint64 speedIndex)
{
    SocketWriteValues->SetMeter(MyMeter());
    const bool moved = SocketWriteValues->ChangeMeterBaudRateTo(speedIndex);
    SocketWriteValues->Destructor();
    if (moved)
        newBaudRate = speedIndex;
}

void ContainerControlMeterInfoMisc::DetectBitRate()
{
    const auto zTower = std::dynamic_pointer_cast<ztower::LocalMeterZTower>(MyMeter());
    if (!zTower)
        return;
    if (BitRateSearch->Start(zTower->GetSerialPortPath(), static_cast<quint64>(zTower->Number()), 0)) {
        DetectBitRateBtn->setEnabled(false);
        SetBitRateBtn->setEnabled(false);
    }
}

void ContainerControlMeterInfoMisc::BitRateSearchFinished(bool found, qint64 rate)
{
    DetectBitRateBtn->setEnabled(true);
    SetBitRateBtn->setEnabled(true);
    tryLabel->clear();
    const MeterPtr meter = MyMeter();
    if (!meter)
        return;
    if (!found) {
        const auto zTower = std::dynamic_pointer_cast<ztower::LocalMeterZTower>(meter);
        ShowMessage(QStringLiteral("A zTower with serial number ") + QString::number(meter->Number()) +
                    QStringLiteral(" could not be found on serial port '") +
                    (zTower ? zTower->GetSerialPortPath() : QString()) + QStringLiteral("'."));
        return;
    }
    mBaudRate = ztower::ZTower::zTowerToSerialBaudRate(rate);
    ChangeMeterBaudRateTo(mBaudRate);
    DisplayBitRate(mBaudRate);
    ShowMessage(QStringLiteral("The zTower was found at a baud rate of ") + bitrates->currentText());
    baudAdjust->show();
}

}  // namespace lumo::ui::meterinfo
