#include "ui/meterinfo/PulseEditor.h"

#include "app/help/InfoButton.h"

#include "core/util/NumberPattern.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <cmath>

namespace lumo::ui::meterinfo {

using controls::LumoGroupBox;
using controls::CrossPlatformControls::CrossPlatformPopupMenu;
using controls::CrossPlatformControls::CrossPlatformPushButton;
using controls::CrossPlatformControls::CrossPlatformTextField;
using meters::MeterPulseSettings;
namespace Units = meters::VolumeConversion;

namespace {

const char* const kUnitRows[] = {"US Gallon",   "US Quart",   "US Pint",    "Liter", "Milliliter",
                                 "Cubic Meter", "Cubic Foot", "Cubic Inch", "CCF"};
const qint64 kUnitValues[] = {Units::USGallons,   Units::USQuarts,   Units::USPints,     Units::Liters, Units::Milliliters,
                              Units::CubicMeters, Units::CubicFeet, Units::CubicInches, Units::CCF};

struct Template {
    const char* Name;
    const char* Unit;
    double PulseValue;
};
const Template kTemplates[] = {
    {"Flow Meter A", "Cubic Foot", 1},     {"Flow Meter B", "Cubic Foot", 1},     {"Flow Meter C", "Cubic Foot", 0.1},
    {"Flow Meter D", "Cubic Foot", 0.1},   {"Flow Meter E", "Cubic Foot", 0.01},  {"Flow Meter F", "Cubic Foot", 0.01},
    {"Flow Meter G", "Cubic Foot", 0.01},  {"Flow Meter H", "Cubic Meter", 0.01}, {"Flow Meter I", "Cubic Foot", 0.1},
    {"Flow Meter J", "Cubic Meter", 0.01}, {"Flow Meter K", "Cubic Foot", 0.1},   {"Flow Meter L", "Cubic Meter", 0.01},
    {"Flow Meter M", "Cubic Foot", 0.1},   {"Flow Meter N", "Cubic Foot", 0.01},
};
const QString kCustom = QStringLiteral("Custom");

// A number as the user's locale writes it (grouping included); 0 for text that is not one.
double ReadLocaleNumber(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    return ok ? value : 0.0;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& place,
                  Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(alignment);
    return label;
}

app::help::InfoButton* MakeHelp(QWidget* parent, const QString& name, const QString&, const QRect& place)
{
    auto* button = new app::help::InfoButton(name, parent);
    button->move(place.topLeft());
    return button;
}

QComboBox* MakeUnitSelector(QWidget* parent, const QString& name, const QString& accessible, const QRect& place)
{
    auto* selector = new QComboBox(parent);
    selector->setObjectName(name);
    selector->setEditable(true);
    selector->setInsertPolicy(QComboBox::NoInsert);
    for (const char* row : kUnitRows)
        selector->addItem(QString::fromLatin1(row));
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
    MakeHelp(this, QStringLiteral("info_pulse_stuff"), QStringLiteral("pulse inputs"), QRect(458, 6, 20, 20));
    MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("Template:"), QRect(6, 41, 137, 20));
    TemplateMenu = new CrossPlatformPopupMenu(this);
    TemplateMenu->setObjectName(QStringLiteral("TemplateMenu"));
    TemplateMenu->setAccessibleName(QStringLiteral("Template"));
    TemplateMenu->setGeometry(155, 40, 325, 20);
    for (const Template& row : kTemplates)
        TemplateMenu->AddRow(QString::fromLatin1(row.Name));
    TemplateMenu->AddRow(kCustom);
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
    MakeHelp(GroupBox1, QStringLiteral("info_pulse_inp_ratio"), QStringLiteral("pulse input ratio"),
             QRect(440, 142, 20, 20).translated(-box1));
    ActualAmountField = MakeLabel(GroupBox1, QStringLiteral("ActualAmountField"),
                                  QStringLiteral("1 Travex Pulse Increment = 1 gal x 1000 = 1000 US Gallons"),
                                  QRect(26, 175, 402, 20).translated(-box1), Qt::AlignCenter);
    MakeHelp(GroupBox1, QStringLiteral("info_pir_explanation"), QStringLiteral("pulse increment"),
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
    MakeHelp(GroupBox2, QStringLiteral("info_conv_value"), QStringLiteral("converted value"),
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
        if (!mSettings)
            return;
        mSettings->PulseValue = ReadLocaleNumber(PulseValueField->Text());
        UpdateCalculations();
        if (!mBuildingFromTemplate)
            SelectCustom();
    });
    connect(InputUnitSelector, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!mSettings)
            return;
        mSettings->InputUnit = text;
        ConvertToLabel->setText(QStringLiteral("1 ") + text + QStringLiteral(" ="));
        UpdateConvertToField();
        UpdateCalculations();
        if (!mBuildingFromTemplate)
            SelectCustom();
    });
    connect(OutputUnitSelector, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!mSettings)
            return;
        mSettings->OutputUnit = text;
        UpdateConvertToField();
        UpdateCalculations();
    });
    connect(ConvertToField, &CrossPlatformTextField::TextChange, this, [this] {
        if (!mSettings)
            return;
        mSettings->ConversionFactor = ReadLocaleNumber(ConvertToField->Text());
        UpdateCalculations();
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
    return ReadLocaleNumber(PulseRatioField->Text());
}

void PulseEditor::SetPulseRatio(double ratio)
{
    mBuildingFromTemplate = true;
    PulseRatioField->SetText(core::NumberPattern::Format(ratio, QStringLiteral("###0"), core::NumberPattern::SeparatorMode::Locale));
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

QString PulseEditor::FormatNumber(double value)
{
    using core::NumberPattern::SeparatorMode;
    if (std::floor(value) == value)
        return core::NumberPattern::Format(value, QStringLiteral("-0,"), SeparatorMode::Locale);
    return core::NumberPattern::Format(value, QStringLiteral("-0,.0#######"), SeparatorMode::Locale);
}

std::optional<qint64> PulseEditor::UnitOf(const QString& name)
{
    for (size_t row = 0; row < std::size(kUnitRows); ++row)
        if (name.compare(QString::fromLatin1(kUnitRows[row]), Qt::CaseInsensitive) == 0)
            return kUnitValues[row];
    if (name.compare(QStringLiteral("100 Cubic Feet"), Qt::CaseInsensitive) == 0)
        return Units::CCF;
    return std::nullopt;
}

void PulseEditor::GetUnits(qint64& input, qint64& output) const
{
    // An unknown input unit leaves both as cubic feet.
    const std::optional<qint64> in = UnitOf(mSettings->InputUnit);
    if (!in)
        return;
    input = *in;
    if (const std::optional<qint64> out = UnitOf(mSettings->OutputUnit))
        output = *out;
}

void PulseEditor::UpdateConvertToField()
{
    if (!mSettings)
        return;
    qint64 input = Units::CubicFeet, output = Units::CubicFeet;
    GetUnits(input, output);
    const double factor = Units::Convert(1.0, input, output);
    mSettings->ConversionFactor = factor;
    ConvertToField->SetText(FormatNumber(factor));
}

void PulseEditor::UpdateCalculations()
{
    if (!mSettings)
        return;
    qint64 input = Units::CubicFeet, output = Units::CubicFeet;
    GetUnits(input, output);
    const QString ratioText = PulseRatioField->Text();
    const qint64 ratio = static_cast<qint64>(std::trunc(ReadLocaleNumber(ratioText)));
    const double amount = mSettings->InputAmount(1.0, ratio);
    const double converted = mSettings->OutputAmount(1.0, ratio);
    ActualAmountField->setText(QStringLiteral("1 Travex Pulse Increment = ") +
                               Units::AbbreviatedString(ReadLocaleNumber(PulseValueField->Text()), input) +
                               QStringLiteral(" x ") + ratioText + QStringLiteral(" = ") +
                               Units::UnitString(amount, input));
    ConvertedAmountField->setText(QStringLiteral("1 Travex Pulse Increment = ") + Units::UnitString(converted, output));
}

void PulseEditor::UpdateUI()
{
    if (!mSettings)
        return;
    mBuildingFromTemplate = true;
    // Copies: the handlers below write into the settings as the controls change.
    const MeterPulseSettings shown = *mSettings;
    ConvertToField->SetText(FormatNumber(shown.ConversionFactor));
    InputUnitSelector->setEditText(shown.InputUnit);
    OutputUnitSelector->setEditText(shown.OutputUnit);
    NameField->SetText(shown.PulseName);
    PulseValueField->SetText(FormatNumber(shown.PulseValue));
    UpdateCalculations();
    int row = TemplateMenu->LastIndex();
    for (int index = 0; index < TemplateMenu->RowCount(); ++index)
        if (TemplateMenu->List(index).compare(shown.TemplateName, Qt::CaseInsensitive) == 0) {
            row = index;
            break;
        }
    TemplateMenu->SetListIndex(row);
    mBuildingFromTemplate = false;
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
    if (row >= 0 && row < static_cast<int>(std::size(kTemplates))) {
        const Template& chosen = kTemplates[row];
        mSettings->InputUnit = QString::fromLatin1(chosen.Unit);
        mSettings->OutputUnit = QString::fromLatin1(chosen.Unit);
        mSettings->PulseValue = chosen.PulseValue;
        UpdateUI();
        UpdateCalculations();
    }
    mBuildingFromTemplate = false;
}

void PulseEditor::PulseRatioField_TextChange()
{
    if (!mSettings)
        return;
    if (core::NumberPattern::ReadNumber(PulseRatioField->Text()) <= 0) {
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
