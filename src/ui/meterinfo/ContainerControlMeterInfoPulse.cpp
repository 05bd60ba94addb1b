/*
 * Builds an editor for each pulse input and moves ratios, stored settings and subtract counts
 * between the editors and the meter. A ratio goes to the meter on its own: the Set request asks
 * for the password and starts that input's timer, whose action sends the change when the meter is
 * idle. The answer comes back to HandleSocketEvent, which finds the input again by the source name
 * given at sending. Settings stay in the editors and subtract counts in mSubtractCount until the
 * save copies them into the meter. Opening fills the editors with defaults, so displaying a meter
 * has to come after it.
 */
#include "ui/meterinfo/ContainerControlMeterInfoPulse.h"

#include "meters/Meter.h"
#include "meters/MeterProtocol.h"
#include "meters/NimboMeter.h"
#include "platform/DialogService.h"
#include "readings/MeterData.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/PulseEditor.h"

#include <QStackedWidget>
#include <QTimer>

#include <cmath>

namespace lumo::ui::meterinfo {

using controls::LumoTabPanelController;

namespace {

// Index 1 gives SocketChangePulseRatio2. The same name marks the command when it is sent and
// identifies its result in HandleSocketEvent, so both must come from here.
QString Source(int index)
{
    return QStringLiteral("SocketChangePulseRatio%1").arg(index + 1);
}

// Returns a reference because the ratio is read for display and also overwritten after the meter
// accepts a new one. An index other than 0 or 1 means the third input.
qint64& RatioOf(readings::MeterData& reading, int index)
{
    return index == 0 ? reading.Pulse1Ratio : index == 1 ? reading.Pulse2Ratio : reading.Pulse3Ratio;
}

double CountOf(const readings::MeterData& reading, int index)
{
    return index == 0 ? reading.Pulse1Count : index == 1 ? reading.Pulse2Count : reading.Pulse3Count;
}

meters::MeterPulseSettings& SettingsOf(meters::Meter& meter, int index)
{
    return index == 0 ? meter.Pulse1Settings : index == 1 ? meter.Pulse2Settings : meter.Pulse3Settings;
}

qint64& SubtractOf(meters::Meter& meter, int index)
{
    return index == 0 ? meter.Pulse1SubtractCount : index == 1 ? meter.Pulse2SubtractCount : meter.Pulse3SubtractCount;
}

}  // namespace

ContainerControlMeterInfoPulse::ContainerControlMeterInfoPulse(QWidget* parent) : MeterCommandPanel(parent)
{
    resize(600, 455);
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, Qt::white);
    setPalette(shade);
    LumoTabPanelController1 = new LumoTabPanelController(this);
    LumoTabPanelController1->setObjectName(QStringLiteral("LumoTabPanelController1"));
    LumoTabPanelController1->setAccessibleName(QStringLiteral("Pulse inputs"));
    LumoTabPanelController1->setGeometry(20, 20, 560, 421);
    PagePanel1 = new QStackedWidget(this);
    PagePanel1->setObjectName(QStringLiteral("PagePanel1"));
    PagePanel1->setGeometry(21, 45, 558, 395);
    // The index is captured by value, so one set of handlers serves the three inputs, each with
    // its own timer and protocol slot.
    for (int index = 0; index < 3; ++index) {
        auto* editor = new PulseEditor(PagePanel1);
        editor->setObjectName(QStringLiteral("PulseEditor%1").arg(index + 1));
        editor->resize(558, 394);
        PagePanel1->addWidget(editor);
        Editor[index] = editor;
        connect(editor, &PulseEditor::SetRatio, this, [this, index] { SetRatio(index); });
        connect(editor, &PulseEditor::ResetPulseCount, this, [this, index] { ResetPulseCount(index); });
        TimerChangePulseRatio[index] = MakeTimer(QStringLiteral("TimerChangePulseRatio%1").arg(index + 1));
        connect(TimerChangePulseRatio[index], &QTimer::timeout, this, [this, index] { TimerChangePulseRatio_Action(index); });
    }
    PagePanel1->setCurrentIndex(0);
    LumoTabPanelController1->GetPagePanel.Set([this] { return PagePanel1; });
    LumoTabPanelController1->GetPanelHeadings.Set([] {
        return std::optional<QStringList>(
            {QStringLiteral("Pulse Input 1"), QStringLiteral("Pulse Input 2"), QStringLiteral("Pulse Input 3")});
    });
}

ContainerControlMeterInfoPulse::~ContainerControlMeterInfoPulse()
{
    for (auto& protocol : mSocketChangePulseRatio)
        ReleaseProtocol(protocol);
}

// Input counts from 1 here, while the private handlers count from 0 and therefore add 1 when they
// call. The fraction is cut toward zero, so 2.9 gives 2.
qint64 ContainerControlMeterInfoPulse::PulseRatio(int input) const
{
    return static_cast<qint64>(std::trunc(Editor[input - 1]->PulseRatio()));
}

void ContainerControlMeterInfoPulse::SetPulseRatio(int input, qint64 ratio)
{
    Editor[input - 1]->SetPulseRatio(static_cast<double>(ratio));
}

void ContainerControlMeterInfoPulse::Event_Opening()
{
    MeterCommandPanel::Event_Opening();
    for (int index = 0; index < 3; ++index)
        Editor[index]->SetSettings(meters::MeterPulseSettings(QStringLiteral("Pulse %1").arg(index + 1)));
}

void ContainerControlMeterInfoPulse::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    // The stored settings and subtract counts are shown whether or not the meter has a reading,
    // so that a save never replaces them with the opening defaults; the ratios come from the
    // latest reading only.
    if (meter->LatestMeterData)
        for (int index = 0; index < 3; ++index)
            SetPulseRatio(index + 1, RatioOf(*meter->LatestMeterData, index));
    for (int index = 0; index < 3; ++index) {
        Editor[index]->SetSettings(SettingsOf(*meter, index));
        // This array carries the subtract count from display to save. Without this line a save
        // would overwrite the meter's stored count with whatever the array held before.
        mSubtractCount[index] = SubtractOf(*meter, index);
    }
    if (std::dynamic_pointer_cast<meters::NimboMeter>(meter))
        for (PulseEditor* editor : Editor)
            editor->DisableSetRatio();
}

void ContainerControlMeterInfoPulse::Event_SaveMeterInformation(const MeterPtr& meter)
{
    // The first editor that reports a modified ratio gets the message, and the break keeps it to
    // one message per save. With inputs 2 and 3 modified, only input 2 is named. The message stops
    // nothing: the settings below are stored all the same.
    for (PulseEditor* editor : Editor) {
        if (!editor->RatioModified())
            continue;
        const QString name = editor->Settings().PulseName;
        platform::MessageRequest request;
        request.message = name + QStringLiteral(" Ratio Not Set");
        request.explanation = QStringLiteral("The ratio for ") + name +
                              QStringLiteral(" was not saved to the hardware. After setting the ratio, press the "
                                             "\"Set Now\" button to send the new ratio to the hardware.");
        request.parent = window();
        platform::Dialogs().ShowMessage(request);
        break;
    }
    for (int index = 0; index < 3; ++index) {
        SettingsOf(*meter, index) = Editor[index]->Settings();
        SubtractOf(*meter, index) = mSubtractCount[index];
    }
}

void ContainerControlMeterInfoPulse::SetRatio(int index)
{
    if (ConfirmPassword())
        StartTimer(TimerChangePulseRatio[index], true);
}

void ContainerControlMeterInfoPulse::TimerChangePulseRatio_Action(int index)
{
    if (!MeterIdle(TimerChangePulseRatio[index]))
        return;
    meters::MeterChange change;
    change.What = index == 0 ? meters::MeterChange::PulseRatio1
                  : index == 1 ? meters::MeterChange::PulseRatio2
                               : meters::MeterChange::PulseRatio3;
    // The ratio is taken from the editor at sending, not when Set was pressed, so an edit made
    // while the timer waits is included.
    change.Value = PulseRatio(index + 1);
    SendMeterChange(mSocketChangePulseRatio[index], change, Source(index),
                    [this](const SocketEvent& result) { HandleSocketEvent(result); });
}

// Sends nothing to the meter. A latest count of 1234.7 is noted as 1234 and reaches the meter's
// stored values at the save; without a reading the earlier subtract count stays.
void ContainerControlMeterInfoPulse::ResetPulseCount(int index)
{
    const MeterPtr meter = MyMeter();
    if (!meter || !meter->LatestMeterData)
        return;
    mSubtractCount[index] = static_cast<qint64>(std::trunc(CountOf(*meter->LatestMeterData, index)));
}

void ContainerControlMeterInfoPulse::HandleSocketEvent(const SocketEvent& event)
{
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    // Stays -1 when the source matches no input; such a result changes no ratio but still reaches
    // EndProcessing.
    int index = -1;
    for (int input = 0; input < 3; ++input)
        if (event.Source.Is(Source(input), CommandSource::LetterCase::Counts))
            index = input;
    const std::shared_ptr<readings::MeterData> latest = meter->LatestMeterData;
    const QString number = QString::number(index + 1);
    if (event.Result == SocketEvent::Outcome::Error) {
        // Tested before the input, as a refused password concerns the whole meter. The typed ratio
        // is left in the editor for another try.
        if (event.Code == 3) {
            ShowMessage(QStringLiteral("Invalid Password, Please Try Again"));
            meter->SetPassword(-1);
        } else if (index >= 0) {
            // After other errors the editor goes back to the latest reading's ratio, so it does
            // not show one the meter did not take.
            ShowMessage(QStringLiteral("Unable To Change The Pulse Input %1 Ratio, Please Try Again").arg(number));
            if (latest)
                SetPulseRatio(index + 1, RatioOf(*latest, index));
        }
    } else if (event.Result == SocketEvent::Outcome::Success && index >= 0) {
        // Keeps the reading in step with the meter; otherwise the next display would bring the old
        // ratio back into the editor.
        if (latest)
            RatioOf(*latest, index) = PulseRatio(index + 1);
        ShowMessage(QStringLiteral("Pulse Input %1 Ratio Changed Successfully").arg(number));
    }
    EndProcessing();
}

}  // namespace lumo::ui::meterinfo
