#include "ui/meterinfo/PulseEditor.h"

#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/DecimalKeys.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/meterinfo/PulseEditorRules.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace lumo::ui::meterinfo {

using controls::LumoGroupBox;
using controls::CrossPlatformControls::CrossPlatformPopupMenu;
using controls::CrossPlatformControls::CrossPlatformPushButton;
using controls::CrossPlatformControls::CrossPlatformTextField;
using meters::MeterPulseSettings;
namespace Rules = PulseEditorRules;

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& place,
                  Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(alignment);
    return label;
}

QComboBox* MakeUnitSelector(QWidget* parent, const QString& name, const QString& accessible, const QRect& place)
{
    auto* selector = new QComboBox(parent);
    selector->setObjectName(name);
    selector->setEditable(true);
    selector->setInsertPolicy(QComboBox::NoInsert);
    selector->addItems(Rules::UnitRows());
    selector->setCurrentIndex(0);
    selector->setAccessibleName(accessible);
    selector->setGeometry(place);
    return selector;
}

}  // namespace

PulseEditor::PulseEditor(QWidget* parent) : QWidget(parent)
{
    resize(486, 375);
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, Qt::white);
    setPalette(shade);

    Label2 = MakeLabel(this, QStringLiteral("Label2"), QStringLiteral("Name:"), QRect(6, 6, 137, 22));
    NameField = new CrossPlatformTextField(this);
    NameField->setObjectName(QStringLiteral("NameField"));
    NameField->setAccessibleName(QStringLiteral("Pulse input name"));
    NameField->setGeometry(155, 6, 290, 22);
    app::help::HelpButton(this, QStringLiteral("info_pulse_stuff"), QRect(458, 6, 20, 20));
    MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("Template:"), QRect(6, 41, 137, 20));
    TemplateMenu = new CrossPlatformPopupMenu(this);
    TemplateMenu->setObjectName(QStringLiteral("TemplateMenu"));
    TemplateMenu->setAccessibleName(QStringLiteral("Template"));
    TemplateMenu->setGeometry(155, 40, 325, 20);
    for (const QString& row : Rules::TemplateRows())
        TemplateMenu->AddRow(row);
    TemplateMenu->SetListIndex(6);
    MakeLabel(this, QStringLiteral("Label4"), QStringLiteral("Pulse Value:"), QRect(6, 72, 137, 21));
    PulseValueField = new CrossPlatformTextField(this);
    PulseValueField->setObjectName(QStringLiteral("PulseValueField"));
    PulseValueField->setAccessibleName(QStringLiteral("Pulse value"));
    PulseValueField->setGeometry(155, 72, 144, 21);
    PulseValueField->SetText(QStringLiteral("1"));
    InputUnitSelector = MakeUnitSelector(this, QStringLiteral("InputUnitSelector"), QStringLiteral("Pulse value unit"),
                                         QRect(311, 70, 169, 21));

    // Children of a group box are placed in the editor's coordinates, less the box's position.
    GroupBox1 = new LumoGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->Caption = QStringLiteral("Travex v.4/v.5 pulse input:");
    GroupBox1->setAccessibleName(GroupBox1->Caption);
    GroupBox1->setGeometry(6, 105, 474, 110);
    const QPoint box1 = GroupBox1->pos();
    MakeLabel(GroupBox1, QStringLiteral("Label5"), QStringLiteral("Pulse Input Ratio:"), QRect(26, 141, 137, 22).translated(-box1));
    PulseRatioField = new CrossPlatformTextField(GroupBox1);
    PulseRatioField->setObjectName(QStringLiteral("PulseRatioField"));
    PulseRatioField->setAccessibleName(QStringLiteral("Pulse input ratio"));
    PulseRatioField->setMaxLength(4);
    PulseRatioField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), PulseRatioField));
    controls::DecimalKeys::Guard(PulseRatioField);
    PulseRatioField->setGeometry(QRect(175, 141, 126, 22).translated(-box1));
    PulseRatioField->SetText(QStringLiteral("1000"));
    MakeLabel(GroupBox1, QStringLiteral("Label9"), QStringLiteral(":1"), QRect(306, 142, 13, 20).translated(-box1),
              Qt::AlignLeft | Qt::AlignVCenter);
    SetRatioButton = new CrossPlatformPushButton(QStringLiteral("Set Now"), GroupBox1);
    SetRatioButton->setObjectName(QStringLiteral("SetRatioButton"));
    SetRatioButton->setAutoDefault(false);
    SetRatioButton->setAccessibleName(QStringLiteral("Set ratio now"));
    SetRatioButton->setGeometry(QRect(331, 142, 75, 20).translated(-box1));
    SetRatioButton->setEnabled(false);
    app::help::HelpButton(GroupBox1, QStringLiteral("info_pulse_inp_ratio"),
                         QRect(440, 142, 20, 20).translated(-box1));
    ActualAmountField = MakeLabel(GroupBox1, QStringLiteral("ActualAmountField"),
                                  QStringLiteral("1 Travex Pulse Increment = 1 gal x 1000 = 1000 US Gallons"),
                                  QRect(26, 175, 402, 20).translated(-box1), Qt::AlignCenter);
    app::help::HelpButton(GroupBox1, QStringLiteral("info_pir_explanation"),
                         QRect(440, 174, 20, 20).translated(-box1));

    GroupBox2 = new LumoGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->Caption = QStringLiteral("Converted Value:");
    GroupBox2->setAccessibleName(GroupBox2->Caption);
    GroupBox2->setGeometry(6, 227, 474, 110);
    const QPoint box2 = GroupBox2->pos();
    ConvertToLabel = MakeLabel(GroupBox2, QStringLiteral("ConvertToLabel"), QStringLiteral("1 US Gallon ="),
                               QRect(26, 264, 137, 21).translated(-box2));
    ConvertToField = new CrossPlatformTextField(GroupBox2);
    ConvertToField->setObjectName(QStringLiteral("ConvertToField"));
    ConvertToField->setAccessibleName(QStringLiteral("Conversion factor"));
    ConvertToField->setGeometry(QRect(175, 265, 104, 21).translated(-box2));
    ConvertToField->SetText(QStringLiteral("1"));
    OutputUnitSelector = MakeUnitSelector(GroupBox2, QStringLiteral("OutputUnitSelector"), QStringLiteral("Converted unit"),
                                          QRect(291, 263, 137, 21).translated(-box2));
    app::help::HelpButton(GroupBox2, QStringLiteral("info_conv_value"),
                         QRect(440, 263, 20, 20).translated(-box2));
    ConvertedAmountField = MakeLabel(GroupBox2, QStringLiteral("ConvertedAmountField"),
                                     QStringLiteral("1 Travex Pulse Increment = 1000 US Gallon"),
                                     QRect(26, 297, 434, 20).translated(-box2), Qt::AlignCenter);
    ResetPulseButton = new CrossPlatformPushButton(QStringLiteral("Reset Pulse Count"), this);
    ResetPulseButton->setObjectName(QStringLiteral("ResetPulseButton"));
    ResetPulseButton->setAutoDefault(false);
    ResetPulseButton->setGeometry(175, 349, 136, 20);

    connect(NameField, &CrossPlatformTextField::TextChange, this, [this] {
        if (mSettings)
            mSettings->PulseName = NameField->Text();
    });
    connect(PulseValueField, &CrossPlatformTextField::TextChange, this, [this] {
        Edit([this](MeterPulseSettings& settings) { settings.PulseValue = Rules::ReadNumber(PulseValueField->Text()); },
             false, true);
    });
    connect(InputUnitSelector, &QComboBox::editTextChanged, this, [this](const QString& text) {
        Edit([this, text](MeterPulseSettings& settings) {
            settings.InputUnit = text;
            ConvertToLabel->setText(Rules::ConvertToCaption(text));
        }, true, true);
    });
    connect(OutputUnitSelector, &QComboBox::editTextChanged, this, [this](const QString& text) {
        Edit([text](MeterPulseSettings& settings) { settings.OutputUnit = text; }, true, false);
    });
    connect(ConvertToField, &CrossPlatformTextField::TextChange, this, [this] {
        Edit([this](MeterPulseSettings& settings) { settings.ConversionFactor = Rules::ReadNumber(ConvertToField->Text()); },
             false, false);
    });
    connect(PulseRatioField, &CrossPlatformTextField::TextChange, this, [this] { PulseRatioField_TextChange(); });
    connect(TemplateMenu, &CrossPlatformPopupMenu::Change, this, [this] { TemplateMenu_Change(); });
    connect(SetRatioButton, &CrossPlatformPushButton::Action, this, [this] {
        emit SetRatio();
        SetRatioButton->setEnabled(false);
    });
    connect(ResetPulseButton, &CrossPlatformPushButton::Action, this, [this] { emit ResetPulseCount(); });

    // The editor opens with the default settings.
    SetSettings(MeterPulseSettings());
}

MeterPulseSettings PulseEditor::Settings() const
{
    return mSettings ? *mSettings : MeterPulseSettings();
}

void PulseEditor::SetSettings(const MeterPulseSettings& settings)
{
    mSettings = settings;
    UpdateUI();
}

double PulseEditor::PulseRatio() const
{
    return Rules::ReadNumber(PulseRatioField->Text());
}

void PulseEditor::SetPulseRatio(double ratio)
{
    mBuildingFromTemplate = true;
    PulseRatioField->SetText(Rules::RatioText(ratio));
    mBuildingFromTemplate = false;
}

bool PulseEditor::RatioModified() const
{
    return SetRatioButton->isEnabled();
}

void PulseEditor::DisableSetRatio()
{
    PulseRatioField->setEnabled(false);
    SetRatioButton->hide();
}

void PulseEditor::UpdateConvertToField()
{
    if (!mSettings)
        return;
    mSettings->ConversionFactor = Rules::ConversionFactor(*mSettings);
    ConvertToField->SetText(Rules::FormatNumber(mSettings->ConversionFactor));
}

void PulseEditor::UpdateCalculations()
{
    if (!mSettings)
        return;
    const Rules::AmountTexts amounts = Rules::Amounts(*mSettings, PulseValueField->Text(), PulseRatioField->Text());
    ActualAmountField->setText(amounts.Actual);
    ConvertedAmountField->setText(amounts.Converted);
}

void PulseEditor::UpdateUI()
{
    if (!mSettings)
        return;
    mBuildingFromTemplate = true;
    // Copies: the handlers below write into the settings as the controls change.
    const MeterPulseSettings shown = *mSettings;
    ConvertToField->SetText(Rules::FormatNumber(shown.ConversionFactor));
    InputUnitSelector->setEditText(shown.InputUnit);
    OutputUnitSelector->setEditText(shown.OutputUnit);
    NameField->SetText(shown.PulseName);
    PulseValueField->SetText(Rules::FormatNumber(shown.PulseValue));
    UpdateCalculations();
    TemplateMenu->SetListIndex(Rules::TemplateRowOf(shown.TemplateName));
    mBuildingFromTemplate = false;
}

void PulseEditor::Edit(const std::function<void(MeterPulseSettings&)>& change, bool newUnits, bool leavesTemplate)
{
    if (!mSettings)
        return;
    change(*mSettings);
    if (newUnits)
        UpdateConvertToField();
    UpdateCalculations();
    if (leavesTemplate && !mBuildingFromTemplate)
        SelectCustom();
}

void PulseEditor::SelectCustom()
{
    TemplateMenu->SetListIndex(TemplateMenu->LastIndex());
}

void PulseEditor::TemplateMenu_Change()
{
    if (!mSettings || mBuildingFromTemplate)
        return;
    mBuildingFromTemplate = true;
    const int row = TemplateMenu->ListIndex();
    mSettings->TemplateName = TemplateMenu->List(row);
    if (const std::optional<Rules::Template> chosen = Rules::TemplateAt(row)) {
        mSettings->InputUnit = chosen->Unit;
        mSettings->OutputUnit = chosen->Unit;
        mSettings->PulseValue = chosen->PulseValue;
        UpdateUI();
        UpdateCalculations();
    }
    mBuildingFromTemplate = false;
}

void PulseEditor::PulseRatioField_TextChange()
{
    if (!mSettings)
        return;
    if (!Rules::RatioAccepted(PulseRatioField->Text())) {
        PulseRatioField->SetText(QStringLiteral("1"));
        return;
    }
    UpdateCalculations();
    if (!mBuildingFromTemplate)
        SetRatioButton->setEnabled(true);
}

void PulseEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResetPulseButton->move((width() - ResetPulseButton->width()) / 2, ResetPulseButton->y());
}

}  // namespace lumo::ui::meterinfo
