#include "ui/meterinfo/ContainerControlMeterInfoWattVision.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "meters/Meter.h"
#include "platform/DesktopServices.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/TabOrder.h"

#include <QBoxLayout>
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
    txtSecretKey->setEchoMode(QLineEdit::Password);  // the upload key is a secret: typed, never shown
    MakeLabel(this, QStringLiteral("lblSecretKey"), QStringLiteral("API KEY:"), QRect(20, 289, 121, 20))
        ->setBuddy(txtSecretKey);
    MakeLabel(this, QStringLiteral("lblSensorId"), QStringLiteral("Sensor ID:"), QRect(20, 223, 121, 20))
        ->setBuddy(txtSensorId);
    auto* help = app::help::HelpButton(this, QStringLiteral("info_wattvision"), {560, 223, 20, 20});
    // The five steps, each a number beside its lines, laid out so that every text shows whole at
    // the platform's font sizes above the Sensor ID row.
    auto* steps = new QWidget(this);
    steps->setObjectName(QStringLiteral("Steps"));
    steps->setGeometry(20, 2, 560, 216);
    auto* column = new QVBoxLayout(steps);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto text = [steps](const QString& name, const QString& words) {
        QLabel* label = MakeLabel(steps, name, words, QRect());
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QFont font = label->font();
        font.setPointSize(12);
        label->setFont(font);
        return label;
    };
    auto step = [&](const QString& name, const QString& number, const QList<QLayoutItem*>& lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel* digit = StepNumber(steps, name, number, QRect());
        digit->setFixedWidth(30);
        digit->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(digit, 0, Qt::AlignTop);
        auto* body = new QVBoxLayout;
        body->setSpacing(0);
        for (QLayoutItem* line : lines)
            body->addItem(line);
        row->addLayout(body, 1);
        column->addLayout(row);
    };
    auto item = [](QWidget* widget) { return static_cast<QLayoutItem*>(new QWidgetItem(widget)); };
    const QString quote = QStringLiteral("\"");
    Label1 = text(QStringLiteral("Label1"), QStringLiteral("Sign up for a free wattvision account at:"));
    Label7 = text(QStringLiteral("Label7"), HomePageAddress());
    Label8 = text(QStringLiteral("Label8"), PartnerPageAddress());
    auto* goTo = new QHBoxLayout;
    goTo->setSpacing(6);
    goTo->addWidget(text(QStringLiteral("LabelGoTo"), QStringLiteral("Go to:")));
    goTo->addWidget(Label8, 1);
    step(QStringLiteral("Label2"), QStringLiteral("1"), {item(Label1), item(Label7)});
    step(QStringLiteral("Label3"), QStringLiteral("2"),
         {item(text(QStringLiteral("LabelStep2"), QStringLiteral("Add a house to your account.  The first house is free.")))});
    step(QStringLiteral("Label4"), QStringLiteral("3"),
         {goTo, item(text(QStringLiteral("LabelStep3"), QStringLiteral("and select your Sensor Model and House.  Press the ") +
                                                            quote + QStringLiteral("Connect Vantrel to Wattvision") +
                                                            quote + QStringLiteral(" button.")))});
    step(QStringLiteral("Label5"), QStringLiteral("4"),
         {item(text(QStringLiteral("LabelStep4"), QStringLiteral("Enter the Sensor ID, API ID, and API KEY below.")))});
    step(QStringLiteral("Label6"), QStringLiteral("5"),
         {item(text(QStringLiteral("LabelStep5"), QStringLiteral("To log multiple meters to wattvision you will need to "
                                                                 "sign up for their paid service.")))});
    column->addStretch(1);
    for (QLabel* link : {Label7, Label8}) {
        link->setWordWrap(false);
        QFont linkFont = link->font();
        linkFont.setUnderline(true);
        link->setFont(linkFont);
        link->setStyleSheet(QStringLiteral("color: rgb(0, 0, 238);"));
        link->setAccessibleName(link->text());
        link->installEventFilter(this);
    }
    txtApiID = field(QStringLiteral("txtApiID"), QRect(153, 255, 427, 22));
    MakeLabel(this, QStringLiteral("lblApiID"), QStringLiteral("API ID:"), QRect(20, 256, 121, 20))
        ->setBuddy(txtApiID);
    // Tab goes down the fields as they show: Sensor ID and its help button, API ID, API KEY.
    controls::ChainTabOrder({txtSensorId, help, txtApiID, txtSecretKey});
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
