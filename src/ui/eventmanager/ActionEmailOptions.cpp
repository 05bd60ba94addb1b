/*
 * Edits the recipients and body of an e-mail in a modal sheet and copies them back after OK. Each
 * Present overload loads a new sheet from its action or report, blocks in Run() and writes the
 * fields back if that returns true. The OK button follows the recipient check on each text change,
 * and the timestamp box follows the CSV box. Layout is computed from the distance to a fixed
 * design size, except that the insertion box sets the height of the two check boxes when it grows
 * or shrinks.
 */
#include "ui/eventmanager/ActionEmailOptions.h"

#include "events/actions/DataTriggerAction.h"
#include "events/email/SmtpTransfer.h"
#include "events/reports/MeterReport.h"
#include "platform/DialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "app/help/HelpButton.h"
#include "ui/controls/TabOrder.h"
#include "ui/eventmanager/ActionInsertWidget.h"

#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;

namespace {
constexpr int kDesignWidth = 724;
constexpr int kDesignHeight = 452;
} // namespace

// The window hints give the sheet a title but no close button. The controls are children of the
// dialog, which deletes them with itself. The shared pointer keeps the meter alive as long as the
// sheet exists.
ActionEmailOptions::ActionEmailOptions(QWidget* parent, std::shared_ptr<meters::Meter> meter, bool isReport)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint), MyMeter(std::move(meter)),
      reportType(isReport)
{
    // The meter and the report flag are in place before the insertion box asks for them.
    MessageLabel = new QLabel(QStringLiteral("E-Mail Options"), this);
    QFont bold = MessageLabel->font();
    bold.setBold(true);
    MessageLabel->setFont(bold);
    info_email_options = app::help::HelpButton(this, QStringLiteral("info_email_options"));
    AddressLabel = new QLabel(QStringLiteral("Recipient:"), this);
    AddressField = new CrossPlatformTextField(this);
    AddressField->setAccessibleName(QStringLiteral("Recipient"));
    AddressLabel->setBuddy(AddressField);
    ExplanationLabel =
        new QLabel(QStringLiteral("Modify your email body here. Use the \"Insert Value\" box on the right to "
                                  "add values from your meter to the email body."),
                   this);
    ExplanationLabel->setWordWrap(true);
    BodyTextArea = new CrossPlatformTextArea(this);
    BodyTextArea->setAccessibleName(QStringLiteral("Email body"));
    // Tab moves on to the next control instead of putting a tab character into the body.
    BodyTextArea->setTabChangesFocus(true);
    insertWidget = new ActionInsertWidget(this);
    FullReportCheckbox = new CrossPlatformCheckBox(QStringLiteral("Attach CSV Report"), this);
    info_attach_csv = app::help::HelpButton(this, QStringLiteral("info_attach_csv"));
    IncludeTimestampCheckbox =
        new CrossPlatformCheckBox(QStringLiteral("Include timestamp in filename"), this);
    // Starts disabled because the timestamp applies to the attached file, and no attachment is
    // chosen yet.
    IncludeTimestampCheckbox->setEnabled(false);
    CancelButton = new CrossPlatformPushButton(QStringLiteral("Cancel"), this);
    ActionButton = new CrossPlatformPushButton(QStringLiteral("OK"), this);
    for (CrossPlatformPushButton* button : {CancelButton, ActionButton}) {
        // With both properties off, Return in the recipient field does not press OK or Cancel
        // through the dialog's default-button handling.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    setWindowTitle(QStringLiteral("Email Options"));
    resize(kDesignWidth, kDesignHeight);
    setMinimumSize(702, 452);
    setMaximumSize(32000, 32000);
    // A hidden widget gets its resize event only when it is about to be shown, so the first layout
    // is done by hand. The two check boxes get their heights just after it, since PlaceControls
    // keeps whatever y they already have.
    PlaceControls();
    FullReportCheckbox->move(388, 356);
    IncludeTimestampCheckbox->move(403, 381);

    // The insertion box gets callbacks instead of values, so it reads the text area, the meter and
    // the report flag from this sheet when it asks.
    insertWidget->BodyText.Set([this]() -> QWidget* { return BodyTextArea; });
    insertWidget->GetMeter.Set([this] { return MyMeter; });
    insertWidget->IsReport.Set([this] { return reportType; });
    connect(insertWidget, &ActionInsertWidget::HeightChanged, this,
            &ActionEmailOptions::insertWidget_HeightChanged);
    connect(AddressField, &CrossPlatformTextField::TextChange, this,
            &ActionEmailOptions::AddressField_TextChange);
    connect(FullReportCheckbox, &CrossPlatformCheckBox::Action, this,
            &ActionEmailOptions::FullReportCheckbox_Action);
    connect(ActionButton, &CrossPlatformPushButton::Action, this, [this] {
        // Run() sets the flag to true before showing the sheet, so this handler is what makes it
        // return true.
        mCancelled = false;
        accept();
    });
    connect(CancelButton, &CrossPlatformPushButton::Action, this, [this] {
        mCancelled = true;
        reject();
    });

    controls::ChainTabOrder({AddressField, BodyTextArea, insertWidget, FullReportCheckbox,
                             IncludeTimestampCheckbox, CancelButton, ActionButton, info_email_options,
                             info_attach_csv});
}

void ActionEmailOptions::PlaceControls()
{
    // Controls kept at the right edge move with the width; those kept at both edges stretch.
    const int dx = width() - kDesignWidth;
    // At 824 by 500 pixels dx is 100 and dy is 48: the body grows to 456 by 319 and Cancel moves
    // to 632, 460. At the minimum width of 702 dx is -22, and the same sums shrink the body to
    // 334.
    const int dy = height() - kDesignHeight;
    MessageLabel->setGeometry(20, 14, 684 + dx, 20);
    info_email_options->setGeometry(684 + dx, 20, 20, 20);
    AddressLabel->setGeometry(20, 46, 63, 22);
    AddressField->setGeometry(95, 46, 295, 22);
    ExplanationLabel->setGeometry(20, 80, 684 + dx, 37);
    BodyTextArea->setGeometry(20, 129, 356 + dx, 271 + dy);
    insertWidget->setGeometry(388 + dx, 129, 316, insertWidget->height());
    // The current y is kept because insertWidget_HeightChanged owns it; a fixed value here would
    // undo that move at the next resize.
    FullReportCheckbox->setGeometry(388 + dx, FullReportCheckbox->y(), 280, 20);
    info_attach_csv->setGeometry(684 + dx, 356, 20, 20);
    IncludeTimestampCheckbox->setGeometry(403, IncludeTimestampCheckbox->y(), 240, 20);
    CancelButton->setGeometry(532 + dx, 412 + dy, 80, 20);
    ActionButton->setGeometry(624 + dx, 412 + dy, 80, 20);
}

void ActionEmailOptions::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    PlaceControls();
}

bool ActionEmailOptions::RecipientsValid(const QString& text)
{
    return events::SmtpTransfer::IsValidRecipientList(text);
}

// Present also calls this after filling the field, so OK has the right state before the first
// edit. An empty list fails the check and leaves OK disabled.
void ActionEmailOptions::AddressField_TextChange()
{
    ActionButton->setEnabled(RecipientsValid(AddressField->Text()));
}

void ActionEmailOptions::FullReportCheckbox_Action()
{
    const bool attach = FullReportCheckbox->Value();
    IncludeTimestampCheckbox->setEnabled(attach);
    // Clearing the box keeps a disabled timestamp choice from being saved as true with the report.
    if (!attach)
        IncludeTimestampCheckbox->SetValue(false);
}

void ActionEmailOptions::insertWidget_HeightChanged()
{
    // Keeps 16 pixels below the insertion box: with its top at 129 and a height of 200 the CSV box
    // goes to 345 and the timestamp box to 377.
    const int top = insertWidget->y() + insertWidget->height() + 16;
    FullReportCheckbox->move(FullReportCheckbox->x(), top);
    IncludeTimestampCheckbox->move(IncludeTimestampCheckbox->x(), top + 32);
}

bool ActionEmailOptions::Run()
{
    // Escape and the window system's close count as Cancel.
    mCancelled = true;
    platform::Dialogs().RunSheet(this);
    // The answer comes from the flag, not from the dialog's result code.
    return !mCancelled;
}

// The action is held by reference while the sheet is open, so it must outlive Run(). After Cancel
// its type, body and recipients are left as they were.
bool ActionEmailOptions::Present(QWidget* parent, events::DataTriggerAction& action,
                                 const std::shared_ptr<meters::Meter>& meter)
{
    auto* sheet = new ActionEmailOptions(parent ? parent->window() : nullptr, meter, false);
    sheet->BodyTextArea->SetText(action.MessageBody());
    sheet->AddressField->SetText(action.ToAddress());
    sheet->AddressField_TextChange();
    sheet->insertWidget->setEnabled(action.TriggerType() != 1);
    // The attachment choices belong to reports, so their controls are cleared and hidden here, and
    // nothing is read back from them.
    sheet->FullReportCheckbox->SetValue(false);
    sheet->FullReportCheckbox->hide();
    sheet->info_attach_csv->hide();
    sheet->IncludeTimestampCheckbox->SetValue(false);
    sheet->IncludeTimestampCheckbox->hide();
    const bool confirmed = sheet->Run();
    if (confirmed) {
        action.Type = events::DataTriggerAction::Email;
        action.SetMessageBody(sheet->BodyTextArea->Text());
        action.SetToAddress(sheet->AddressField->Text());
    }
    sheet->close();
    // Deletion waits until control returns to the event loop, so events still being handled for
    // the sheet do not meet a destroyed object.
    sheet->deleteLater();
    return confirmed;
}

// The report is a raw pointer used again after Run(), so it must stay alive while the sheet is
// open. Unlike the action version, this one shows the attachment boxes and saves both choices.
bool ActionEmailOptions::Present(QWidget* parent, events::MeterReport* report,
                                 const std::shared_ptr<meters::Meter>& meter)
{
    if (!report || !meter)
        return false;
    auto* sheet = new ActionEmailOptions(parent ? parent->window() : nullptr, meter, true);
    sheet->BodyTextArea->SetText(report->EmailBodyFormat());
    sheet->FullReportCheckbox->SetValue(report->EmailIncludeFullReport());
    sheet->IncludeTimestampCheckbox->SetValue(report->EmailIncludeDateInFilename());
    sheet->AddressField->SetText(report->DestinationAddress());
    sheet->AddressField_TextChange();
    const bool confirmed = sheet->Run();
    // The fields are read before the sheet is closed and scheduled for deletion; after Cancel no
    // setter of the report is called.
    if (confirmed) {
        report->SetEmailBodyFormat(sheet->BodyTextArea->Text());
        report->SetEmailIncludeFullReport(sheet->FullReportCheckbox->Value());
        report->SetEmailIncludeDateInFilename(sheet->IncludeTimestampCheckbox->Value());
        report->SetDestinationAddress(sheet->AddressField->Text());
    }
    sheet->close();
    sheet->deleteLater();
    return confirmed;
}

} // namespace lumo::ui::eventmanager
