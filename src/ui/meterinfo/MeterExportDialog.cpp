/*
 * Builds a fixed-size modal form and keeps its export button in step with the chosen row, the
 * typed number and a reading count that arrives later. The constructor lays out the controls and
 * connects their signals; row changes, text changes and both ways of ending the count lead to
 * UpdateActionButton, which alone decides whether exporting is allowed. Row indexes carry the
 * meaning throughout: 0 is settings alone, 1 all readings, 2 the most recent N. The dialog only
 * records a choice; it neither counts nor writes anything itself.
 */
#include "ui/meterinfo/MeterExportDialog.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"

#include <QLabel>
#include <QLocale>
#include <QToolButton>

namespace lumo::ui::meterinfo {

MeterExportDialog::MeterExportDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MeterExportDialog"));
    setWindowTitle(QStringLiteral("Export Meter Settings and Data"));
    setFixedSize(424, 132);
    setModal(true);
    auto label = [this](const QString& name, const QString& text, const QRect& place) {
        auto* control = new QLabel(text, this);
        control->setObjectName(name);
        control->setGeometry(place);
        return control;
    };
    CrossPlatformLabel1 = label(QStringLiteral("CrossPlatformLabel1"), QStringLiteral("What to export:"), {20, 20, 108, 20});
    CrossPlatformLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    what = new controls::PopupMenuBase(this);
    what->setObjectName(QStringLiteral("what"));
    what->setGeometry(140, 19, 241, 22);
    what->setAccessibleName(QStringLiteral("What to export"));
    what->AddRow(QStringLiteral("Meter settings only"));
    what->AddRow(QStringLiteral("Meter settings and all meter data"));
    what->AddRow(QStringLiteral("Meter settings and meter data..."));
    // Selected before the Change signal is connected below, so what_Change does not run for it;
    // the number field and its two labels are therefore hidden by hand.
    what->SetListIndex(0);
    app::help::HelpButton(this, QStringLiteral("info_exp_meter_settings"), {393, 20, 20, 20}, true);
    mostrecentLabel = label(QStringLiteral("mostrecentLabel"), QStringLiteral("Most recent"), {130, 54, 84, 20});
    mostrecentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mostrecentLabel->hide();
    nReadings = new controls::NumberField(this);
    nReadings->setObjectName(QStringLiteral("nReadings"));
    nReadings->setGeometry(226, 53, 63, 22);
    nReadings->AllowDecimals = false;
    nReadings->SetText(QStringLiteral("1"));
    nReadings->setAccessibleName(QStringLiteral("Most recent meter readings"));
    nReadings->hide();
    readingsLabel = label(QStringLiteral("readingsLabel"), QStringLiteral("meter readings"), {298, 54, 106, 20});
    readingsLabel->hide();
    availableReadingsLabel = label(QStringLiteral("availableReadingsLabel"),
                                   QStringLiteral("Counting meter data readings…"), {20, 84, 194, 34});
    availableReadingsLabel->setWordWrap(true);
    availableReadingsLabel->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    OKCancel = new controls::OKCancelControl(this);
    OKCancel->setObjectName(QStringLiteral("OKCancel"));
    OKCancel->setGeometry(212, 78, 212, 54);
    OKCancel->SetActionButtonText(QStringLiteral("Export..."));
    OKCancel->SetCancelButtonText(QStringLiteral("Cancel"));
    connect(OKCancel, &controls::OKCancelControl::OKAction, this, [this] {
        // Set before accept, which ends the modal loop, so code reacting to the close already
        // finds the answer.
        ButtonPressed = QStringLiteral("OK");
        accept();
    });
    connect(OKCancel, &controls::OKCancelControl::CancelAction, this, [this] {
        ButtonPressed = QStringLiteral("Cancel");
        reject();
    });
    connect(what, &controls::PopupMenuBase::Change, this, [this] { what_Change(); });
    connect(nReadings, &controls::NumberField::TextChange, this, [this] { nReadings_TextChange(); });
    connect(nReadings, &controls::NumberField::ChangedByUser, this, [this] { mReadingsGiven = true; });
}

void MeterExportDialog::SetAvailableReadings(qint64 count)
{
    mCounted = true;
    // Stored before SetValue below, so that a text change it causes is checked against the new
    // count and not the old 0.
    maxReadings = count;
    if (count != 0) {
        availableReadingsLabel->setText(QLocale().toString(count) + QStringLiteral(" meter data readings available"));
        // With 500 readings an untouched field changes from 1 to 500, while a 20 typed earlier
        // stays 20.
        if (!mReadingsGiven)
            nReadings->SetValue(count);
    } else {
        OfferSettingsOnly(QStringLiteral("No meter data readings available"));
    }
    UpdateActionButton();
}

void MeterExportDialog::ReadingsNotCounted(const QString& reason)
{
    // The flag means that counting is over, not that it succeeded: ReadingsCounted is true after a
    // failure as well.
    mCounted = true;
    maxReadings = 0;
    OfferSettingsOnly(QStringLiteral("The meter data readings could not be counted: ") + reason);
    UpdateActionButton();
}

void MeterExportDialog::OfferSettingsOnly(const QString& text)
{
    availableReadingsLabel->setText(text);
    // The higher row goes first; removing row 1 first would move the last row down to index 1.
    what->RemoveRow(2);
    what->RemoveRow(1);
}

void MeterExportDialog::what_Change()
{
    const bool some = what->ListIndex() == 2;
    mostrecentLabel->setVisible(some);
    nReadings->setVisible(some);
    readingsLabel->setVisible(some);
    UpdateActionButton();
}

void MeterExportDialog::nReadings_TextChange()
{
    UpdateActionButton();
}

void MeterExportDialog::UpdateActionButton()
{
    // Readings are offered once they are counted: "all" is the count, and N is checked against it.
    bool inRange = true;
    // The number matters for row 2 alone. Empty or non-numeric text leaves ok false; with 500
    // readings, 0 and 500 pass and 501 does not.
    if (what->ListIndex() == 2) {
        bool ok = false;
        const qint64 value = nReadings->Text().toLongLong(&ok);
        inRange = ok && value >= 0 && value <= maxReadings;
    }
    // Until the count is in, maxReadings is 0 and even the initial 1 is out of range; the text
    // stays black then, so that the user is not shown an error that may vanish.
    nReadings->setStyleSheet(inRange || !mCounted ? QStringLiteral("color: #000000;")
                                                  : QStringLiteral("color: #FF0000;"));
    // Row 1 is in range by default, so the mCounted test is what holds it back while counting goes
    // on; row 0 needs no count.
    OKCancel->SetActionButtonEnabled(inRange && (what->ListIndex() <= 0 || mCounted));
}

}  // namespace lumo::ui::meterinfo
