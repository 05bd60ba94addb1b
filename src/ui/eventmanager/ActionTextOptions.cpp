/*
 * Runs a modal sheet that edits the text message of a trigger action: carrier, phone number and
 * body. The action stores a single address, so Present splits it into phone and domain to fill the
 * controls, and BuiltAddress joins them again on OK. EnableActionButton keeps OK disabled until
 * the input forms a sendable message. The embedded insert box writes into the body field and
 * reports height changes, which the sheet follows with its own height.
 */
#include "ui/eventmanager/ActionTextOptions.h"

#include "app/help/HelpButton.h"
#include "events/actions/DataTriggerAction.h"
#include "events/email/SmtpTransfer.h"
#include "platform/DialogService.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "storage/LumoDatabase.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/TabOrder.h"
#include "ui/eventmanager/ActionInsertWidget.h"

#include <QLabel>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QToolButton>

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;
using preferences::NativePreferenceKeys;

namespace {
constexpr int kDesignWidth = 500;
constexpr int kDesignHeight = 579;

// The result can be null, so callers check it before each use.
storage::LumoDatabase* Database()
{
    return storage::LumoDatabase::GetInstance(false);
}
} // namespace

ActionTextOptions::ActionTextOptions(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    MessageLabel = new QLabel(QStringLiteral("Text Options"), this);
    QFont bold = MessageLabel->font();
    bold.setBold(true);
    MessageLabel->setFont(bold);
    info_text_options = app::help::HelpButton(this, QStringLiteral("info_text_options"));
    RecipientGroup = new controls::LumoGroupBox(this);
    RecipientGroup->Caption = QStringLiteral("Recipient");
    CarrierLabel = new CrossPlatformLabel(QStringLiteral("Carrier:"), this);
    CarrierLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CarrierMenu = new CrossPlatformPopupMenu(this);
    CarrierMenu->setAccessibleName(QStringLiteral("Carrier"));
    PhoneLabel = new CrossPlatformLabel(QStringLiteral("Phone Number:"), this);
    PhoneLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PhoneField = new CrossPlatformTextField(this);
    PhoneField->setAccessibleName(QStringLiteral("Phone Number"));
    MessageGroup = new controls::LumoGroupBox(this);
    MessageGroup->Caption = QStringLiteral("Message");
    ExplanationLabel =
        new QLabel(QStringLiteral("Modify your message body here. Use the \"Insert Value\" box to add values "
                                  "from your meter to the message body (if applicable)."),
                   this);
    ExplanationLabel->setWordWrap(true);
    BodyField = new CrossPlatformTextField(this);
    BodyField->setAccessibleName(QStringLiteral("Message body"));
    insertWidget = new ActionInsertWidget(this);
    CancelButton = new CrossPlatformPushButton(QStringLiteral("Cancel"), this);
    ActionButton = new CrossPlatformPushButton(QStringLiteral("OK"), this);
    for (CrossPlatformPushButton* button : {CancelButton, ActionButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    ActionButton->setEnabled(false);
    RecipientGroup->lower();
    MessageGroup->lower();

    setWindowTitle(QStringLiteral("Text Options"));
    resize(kDesignWidth, kDesignHeight);
    // The user may change the width between 410 and 500, while equal minimum and maximum heights
    // keep the height fixed.
    setMinimumSize(410, kDesignHeight);
    setMaximumSize(kDesignWidth, kDesignHeight);
    // PlaceControls passes the box its current height back, so the starting height of 204 is set
    // beforehand.
    insertWidget->setGeometry(40, 303, 420, 204);
    PlaceControls();

    // The carriers, those with the larger "major" first.
    if (storage::LumoDatabase* db = Database()) {
        // The carrier name is also the row's tag, and BuiltAddress uses that tag to look up the
        // domain. Without a database the menu stays empty and OK cannot become enabled.
        for (const QString& carrier : db->AllCarriers())
            CarrierMenu->AddRow(carrier, carrier);
    }

    // The box asks for the body at the moment of insertion; this is a one-line field, so
    // InsertShorthand takes its line edit branch.
    insertWidget->BodyText.Set([this]() -> QWidget* { return BodyField; });
    connect(insertWidget, &ActionInsertWidget::HeightChanged, this,
            &ActionTextOptions::insertWidget_HeightChanged);
    connect(CarrierMenu, &CrossPlatformPopupMenu::Change, this, &ActionTextOptions::EnableActionButton);
    connect(PhoneField, &CrossPlatformTextField::TextChange, this, &ActionTextOptions::EnableActionButton);
    connect(BodyField, &CrossPlatformTextField::TextChange, this, &ActionTextOptions::EnableActionButton);
    connect(ActionButton, &CrossPlatformPushButton::Action, this, [this] {
        // Cleared before accept, because Present decides by this flag and not by the dialog's
        // result code.
        mCancelled = false;
        accept();
    });
    connect(CancelButton, &CrossPlatformPushButton::Action, this, [this] {
        mCancelled = true;
        reject();
    });
    controls::ChainTabOrder(
        {CarrierMenu, PhoneField, BodyField, insertWidget, CancelButton, ActionButton, info_text_options});
}

// Places everything as an offset from the design size. At the minimum width dx is -90, so the
// phone field shrinks from 308 to 218 and the buttons move left. A negative dy shortens the
// message group and raises the buttons by the same amount.
void ActionTextOptions::PlaceControls()
{
    const int dx = width() - kDesignWidth;
    const int dy = height() - kDesignHeight;
    MessageLabel->setGeometry(20, 14, 428 + dx, 20);
    info_text_options->setGeometry(460 + dx, 14, 20, 20);
    RecipientGroup->setGeometry(20, 46, 460 + dx, 111);
    CarrierLabel->setGeometry(40, 83, 100, 20);
    CarrierMenu->setGeometry(152, 82, 308 + dx, 20);
    PhoneLabel->setGeometry(40, 116, 100, 20);
    PhoneField->setGeometry(152, 115, 308 + dx, 22);
    MessageGroup->setGeometry(20, 169, 460 + dx, 358 + dy);
    ExplanationLabel->setGeometry(40, 205, 420 + dx, 52);
    BodyField->setGeometry(40, 269, 420 + dx, 22);
    insertWidget->setGeometry(40, 303, 420 + dx, insertWidget->height());
    CancelButton->setGeometry(308 + dx, 539 + dy, 80, 20);
    ActionButton->setGeometry(400 + dx, 539 + dy, 80, 20);
}

void ActionTextOptions::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    PlaceControls();
}

// Keeps the digits 0 to 9 and drops everything else, including a leading plus sign: "(555)
// 010-1234" becomes "5550101234". The work is done on a copy because remove changes the string in
// place.
QString ActionTextOptions::SanitizedPhoneNumber(const QString& typed)
{
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    return QString(typed).remove(nonDigit);
}

// Accepts only digits before the first @ and at least one character after it. On failure phone and
// domain are left untouched.
bool ActionTextOptions::SplitAddress(const QString& address, QString& phone, QString& domain)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+)@(.+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(address);
    if (!match.hasMatch())
        return false;
    phone = match.captured(1);
    domain = match.captured(2);
    return true;
}

// Returns an empty string when no carrier is chosen. If the database or the domain is missing,
// nothing follows the @, so the result must be validated before use, as EnableActionButton does.
QString ActionTextOptions::BuiltAddress() const
{
    if (CarrierMenu->ListIndex() < 0)
        return {};
    storage::LumoDatabase* db = Database();
    const QString domain =
        db ? db->LookupDomainForCarrier(CarrierMenu->RowTag(CarrierMenu->ListIndex()).toString()) : QString();
    return SanitizedPhoneNumber(PhoneField->Text()) + QLatin1Char('@') + domain.trimmed();
}

// Runs whenever the carrier, phone or body reports a change. The address check stands last, so the
// database lookup in BuiltAddress happens only once the cheaper conditions hold.
void ActionTextOptions::EnableActionButton()
{
    // The built address must also be one the mail service will send to (a carrier without a
    // gateway domain gives none).
    ActionButton->setEnabled(
        CarrierMenu->ListIndex() >= 0 && !SanitizedPhoneNumber(PhoneField->Text()).isEmpty() &&
        !BodyField->Text().isEmpty() && events::SmtpTransfer::IsValidAddress(BuiltAddress()));
}

// Sizes the sheet so that the message group ends 20 pixels below the insert box. When the box
// shrinks from 204 to 108 its bottom is at 411 and the group's still at 527, so 579 becomes 579 +
// 411 - 527 + 20 = 483. The resize then runs PlaceControls, which moves the group's bottom to 431.
void ActionTextOptions::insertWidget_HeightChanged()
{
    const int wanted = height() + (insertWidget->y() + insertWidget->height()) -
                       (MessageGroup->y() + MessageGroup->height()) + 20;
    // The height follows the box; the user still cannot change it.
    setMinimumHeight(wanted);
    // Both limits are moved before the resize, since Qt holds a widget within its minimum and
    // maximum size.
    setMaximumHeight(wanted);
    resize(width(), wanted);
}

bool ActionTextOptions::Present(QWidget* parent, events::DataTriggerAction& action)
{
    QString phone;
    QString domain;
    QString carrier;
    // An address that splits supplies the phone, and its domain leads to the carrier. Otherwise
    // both come from the values saved at the last confirmed sheet.
    if (SplitAddress(action.TextAddress(), phone, domain)) {
        storage::LumoDatabase* db = Database();
        carrier = db ? db->LookupCarrierForDomain(domain) : QString();
    } else {
        carrier = NativePreferenceKeys::LastCarrier.Get(preferences::NativeStore());
        phone = NativePreferenceKeys::LastPhone.Get(preferences::NativeStore());
    }

    auto* sheet = new ActionTextOptions(parent ? parent->window() : nullptr);
    sheet->BodyField->SetText(action.TextBody());
    int row = -1;
    // An empty carrier skips the search, so it cannot match a row by accident. With no match the
    // row stays -1 and the user has to choose a carrier.
    for (int i = 0; i < sheet->CarrierMenu->RowCount() && !carrier.isEmpty(); ++i) {
        if (sheet->CarrierMenu->RowTag(i).toString().compare(carrier, Qt::CaseInsensitive) == 0) {
            row = i;
            break;
        }
    }
    sheet->CarrierMenu->SetListIndex(row);
    sheet->PhoneField->SetText(phone);
    // Only the insert box is switched off for this trigger type; the body can still be typed.
    if (action.TriggerType() == 1)
        sheet->insertWidget->setEnabled(false);

    // Escape and the window system's close count as Cancel.
    sheet->mCancelled = true;
    platform::Dialogs().RunSheet(sheet);
    const bool confirmed = !sheet->mCancelled;
    if (confirmed) {
        // A valid row can be relied on here, because OK is enabled only while a carrier is chosen.
        const QString chosen = sheet->CarrierMenu->RowTag(sheet->CarrierMenu->ListIndex()).toString();
        const QString digits = SanitizedPhoneNumber(sheet->PhoneField->Text());
        action.Type = events::DataTriggerAction::Text;
        action.SetTextBody(sheet->BodyField->Text());
        action.SetTextAddress(sheet->BuiltAddress());
        // Remembered as the suggestion for the next action that has no usable address. The phone
        // is saved as bare digits, not as typed.
        NativePreferenceKeys::LastCarrier.Set(preferences::NativeStore(), chosen);
        NativePreferenceKeys::LastPhone.Set(preferences::NativeStore(), digits);
    }
    sheet->close();
    // Must come after the controls have been read, since they belong to the sheet and go with it.
    sheet->deleteLater();
    return confirmed;
}

} // namespace lumo::ui::eventmanager
