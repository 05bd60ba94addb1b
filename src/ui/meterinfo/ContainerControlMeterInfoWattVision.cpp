#include "ui/meterinfo/ContainerControlMeterInfoWattVision.h"

#include "meters/Meter.h"
#include "platform/DesktopServices.h"
#include "ui/controls/CrossPlatformControls.h"

#include <QEvent>
#include <QLabel>

namespace lumo::ui::meterinfo {

using controls::CrossPlatformControls::CrossPlatformTextField;

namespace {
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
}
QLabel* StepNumber(QWidget* parent, const QString& name, const QString& text, const QRect& place)
{
    QLabel* label = MakeLabel(parent, name, text, place);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(20);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}  // namespace

QString ContainerControlMeterInfoWattVision::HomePageAddress()
{
    return QStringLiteral("https://www.wattvision.com");
}

QString ContainerControlMeterInfoWattVision::PartnerPageAddress()
{
    return QStringLiteral("https://www.wattvision.com/partners/vantrel");
}

ContainerControlMeterInfoWattVision::ContainerControlMeterInfoWattVision(QWidget* parent)
    : MeterInfoContainer(parent)
{
    resize(600, 325);
    auto field = [this](const QString& name, const QRect& place) {
        auto* text = new CrossPlatformTextField(this);
        text->setObjectName(name);
        text->setGeometry(place);
        return text;
    };
    txtSensorId = field(QStringLiteral("txtSensorId"), QRect(153, 222, 398, 22));
    txtSecretKey = field(QStringLiteral("txtSecretKey"), QRect(153, 289, 427, 22));
    MakeLabel(this, QStringLiteral("lblSecretKey"), QStringLiteral("API KEY:"), QRect(20, 289, 121, 20));
    MakeLabel(this, QStringLiteral("lblSensorId"), QStringLiteral("Sensor ID:"), QRect(20, 223, 121, 20));
    const QString quote = QStringLiteral("\"");
    const QStringList lines = {
        QStringLiteral("Sign up for a free wattvision account at:"),
        QString(),
        QString(),
        QStringLiteral("Add a house to your account.  The first house is free."),
        QString(),
        QStringLiteral("Go to:"),
        QStringLiteral("and select your Sensor Model and House.  Press the ") + quote +
            QStringLiteral("Connect Vantrel to Wattvision") + quote + QStringLiteral(" button."),
        QString(),
        QStringLiteral("Enter the Sensor ID, API ID, and API KEY below."),
        QString(),
        QStringLiteral("To log multiple meters to wattvision you will need to sign up for their paid service."),
    };
    Label1 = MakeLabel(this, QStringLiteral("Label1"), lines.join(QLatin1Char('\n')), QRect(62, 6, 489, 213));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = Label1->font();
    font.setPointSize(12);
    Label1->setFont(font);
    // The link labels lie over the instructions, at the panel's coordinates.
    Label7 = MakeLabel(Label1, QStringLiteral("Label7"), HomePageAddress(), QRect(0, 16, 202, 20));
    Label8 = MakeLabel(Label1, QStringLiteral("Label8"), PartnerPageAddress(), QRect(41, 75, 293, 20));
    for (QLabel* link : {Label7, Label8}) {
        QFont linkFont = link->font();
        linkFont.setUnderline(true);
        link->setFont(linkFont);
        link->installEventFilter(this);
    }
    txtApiID = field(QStringLiteral("txtApiID"), QRect(153, 255, 427, 22));
    MakeLabel(this, QStringLiteral("lblApiID"), QStringLiteral("API ID:"), QRect(20, 256, 121, 20));
    StepNumber(this, QStringLiteral("Label6"), QStringLiteral("5"), QRect(20, 183, 30, 28));
    StepNumber(this, QStringLiteral("Label5"), QStringLiteral("4"), QRect(20, 143, 30, 28));
    StepNumber(this, QStringLiteral("Label4"), QStringLiteral("3"), QRect(21, 97, 30, 28));
    StepNumber(this, QStringLiteral("Label3"), QStringLiteral("2"), QRect(21, 49, 30, 28));
    StepNumber(this, QStringLiteral("Label2"), QStringLiteral("1"), QRect(20, 8, 30, 28));
    // Focus order: Sensor ID, API KEY, API ID.
    setTabOrder(txtSensorId, txtSecretKey);
    setTabOrder(txtSecretKey, txtApiID);
}

void ContainerControlMeterInfoWattVision::Event_DisplayMeterInformation(const MeterPtr&)
{
    const MeterPtr meter = MyMeter();
    if (!meter)
        return;
    txtSensorId->SetText(meter->WattVisionData.SensorID);
    txtApiID->SetText(meter->WattVisionData.ApiID);
    txtSecretKey->SetText(meter->WattVisionData.SecretKey);
}

void ContainerControlMeterInfoWattVision::Event_SaveMeterInformation(const MeterPtr& meter)
{
    meters::WattVisionData account;
    account.SensorID = txtSensorId->Text();
    account.ApiID = txtApiID->Text();
    account.SecretKey = txtSecretKey->Text();
    meter->WattVisionData = account;
}

bool ContainerControlMeterInfoWattVision::eventFilter(QObject* watched, QEvent* event)
{
    auto* link = qobject_cast<QLabel*>(watched);
    if (link && (link == Label7 || link == Label8)) {
        switch (event->type()) {
        case QEvent::Enter: link->setCursor(Qt::PointingHandCursor); break;
        case QEvent::Leave: link->setCursor(Qt::ArrowCursor); break;
        case QEvent::MouseButtonPress:
            platform::DesktopServices::OpenLink(link->text());
            return false;
        default: break;
        }
    }
    return MeterInfoContainer::eventFilter(watched, event);
}

}  // namespace lumo::ui::meterinfo
