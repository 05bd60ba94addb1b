#include "ui/eventmanager/EventManagerEmailContainer.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "core/timers/ClockTimer.h"
#include "core/trace/LogMessageItem.h"
#include "core/util/StringExtensions.h"
#include "events/email/EmailSupport.h"
#include "events/email/SMTPPreset.h"
#include "events/email/SMTPSettings.h"
#include "events/email/SmtpTransfer.h"
#include "platform/DialogService.h"
#include "platform/SecretOutcome.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DecimalKeys.h"
#include "ui/controls/LumoGroupBox.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>

namespace lumo::ui::eventmanager {

using events::SMTPPreset;
using events::SMTPSettings;
using events::SmtpResult;

namespace {

constexpr int kGroupWidth = 426;
constexpr int kCaptionX = 20;
constexpr int kCaptionWidth = 120;
constexpr int kFieldX = 150;
constexpr int kFieldWidth = 256;

struct EncryptionRow {
    const char* text;
    qint64 tag;
};
constexpr EncryptionRow kEncryptionRows[] = {
    {"TLS v1", 3}, {"TLS v1.1", 4}, {"TLS v1.2", 5}, {"SSL v3 (fallback to v2)", 1}, {"Off", -1}};

// The number a text begins with; 0 when it begins with none.
qint64 LeadingNumber(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    return text.left(end).toLongLong();
}

}  // namespace

EventManagerEmailContainer::EventManagerEmailContainer(const core::Clock& clock, QWidget* parent)
    : EventManagerContainer(parent), mClock(clock)
{
    resize(900, 600);
    BuildControls();
    connect(this, &EventManagerContainer::ModificationStateChanged, this, [this] { Page_ModificationStateChanged(); });

    // Opening: the encryption rows, the presets, then the stored settings (or a new set).
    EncryptionMenu_Open();
    for (const SMTPPreset& preset : SMTPPreset::DefinedPresets())
        PresetMenu->AddRow(preset.Name);
    PresetMenu->insertSeparator(PresetMenu->count());
    PresetMenu->AddRow(QStringLiteral("Custom"));
    const auto stored = events::EmailSupport::MailerCopy();
    UpdateUI(stored ? *stored : SMTPSettings());
    emit Open();
}

EventManagerEmailContainer::~EventManagerEmailContainer()
{
    mTest.Cancel();  // a test still running ends early; its answer finds no page
}

void EventManagerEmailContainer::BuildControls()
{
    using namespace controls::CrossPlatformControls;
    SettingsGroup = new controls::LumoGroupBox(this);
    SettingsGroup->setObjectName(QStringLiteral("SettingsGroup"));
    SettingsGroup->setGeometry((900 - kGroupWidth) / 2, 20, kGroupWidth, 560);

    lblEmailProviderWarning = new QLabel(QStringLiteral("Warning! Only the Custom choice is working at this time."), SettingsGroup);
    lblEmailProviderWarning->setObjectName(QStringLiteral("lblEmailProviderWarning"));
    lblEmailProviderWarning->setAlignment(Qt::AlignCenter);
    lblEmailProviderWarning->setStyleSheet(QStringLiteral("color: #FF2600;"));
    lblEmailProviderWarning->setToolTip(QStringLiteral("Sorry, this is under construction at this time."));
    lblEmailProviderWarning->setGeometry(kCaptionX, 14, kGroupWidth - 2 * kCaptionX, 20);

    int top = 48;
    auto caption = [&](const QString& name, const QString& text) {
        auto* label = new CrossPlatformLabel(text, SettingsGroup);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(kCaptionX, top, kCaptionWidth, 22);
        return label;
    };
    auto field = [&](const QString& name, int width = kFieldWidth) {
        auto* edit = new CrossPlatformTextField(SettingsGroup);
        edit->setObjectName(name);
        edit->setGeometry(kFieldX, top, width, 22);
        connect(edit, &CrossPlatformTextField::TextChange, this, [this] { SetModified(true); });
        return edit;
    };

    PresetLabel = caption(QStringLiteral("PresetLabel"), QStringLiteral("Preset:"));
    PresetMenu = new CrossPlatformPopupMenu(SettingsGroup);
    PresetMenu->setObjectName(QStringLiteral("PresetMenu"));
    PresetMenu->setToolTip(QStringLiteral("Sorry, this is under construction at this time."));
    PresetMenu->setAccessibleName(QStringLiteral("Preset"));
    PresetMenu->setGeometry(kFieldX, top, kFieldWidth - 30, 22);
    connect(PresetMenu, &CrossPlatformPopupMenu::Change, this, [this] { PresetMenu_Change(); });
    info_email_settings = app::help::HelpButton(SettingsGroup, QStringLiteral("info_email_settings"),
                                                QRect(kFieldX + kFieldWidth - 21, top + 1, 20, 20));

    top += 34;
    SenderLabel = caption(QStringLiteral("SenderLabel"), QStringLiteral("From Address:"));
    SenderField = field(QStringLiteral("SenderField"));
    top += 32;
    ServerLabel = caption(QStringLiteral("ServerLabel"), QStringLiteral("SMTP Server:"));
    ServerField = new CrossPlatformTextField(SettingsGroup);
    ServerField->setObjectName(QStringLiteral("ServerField"));
    ServerField->setGeometry(kFieldX, top, kFieldWidth, 22);
    connect(ServerField, &CrossPlatformTextField::TextChange, this, [this] { ServerField_TextChange(); });
    top += 32;
    UsernameLabel = caption(QStringLiteral("UsernameLabel"), QStringLiteral("Username:"));
    UsernameField = field(QStringLiteral("UsernameField"));
    top += 32;
    PasswordLabel = caption(QStringLiteral("PasswordLabel"), QStringLiteral("Password:"));
    PasswordField = field(QStringLiteral("PasswordField"));
    PasswordField->setEchoMode(QLineEdit::Password);
    top += 32;
    PortLabel = caption(QStringLiteral("PortLabel"), QStringLiteral("Port:"));
    PortField = new CrossPlatformTextField(SettingsGroup);
    PortField->setObjectName(QStringLiteral("PortField"));
    PortField->setGeometry(kFieldX, top, 60, 22);
    PortField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), PortField));
    controls::DecimalKeys::Guard(PortField);
    connect(PortField, &CrossPlatformTextField::TextChange, this, [this] {
        SetModified(true);
        UpdatePresetMenu();
    });
    PortSuggestionsLabel = new QLabel(QStringLiteral("e.g. (25, 465, 587)"), SettingsGroup);
    PortSuggestionsLabel->setObjectName(QStringLiteral("PortSuggestionsLabel"));
    PortSuggestionsLabel->setGeometry(kFieldX + 70, top, 180, 22);
    top += 32;
    EncryptionLabel = caption(QStringLiteral("EncryptionLabel"), QStringLiteral("Encryption:"));
    EncryptionMenu = new CrossPlatformPopupMenu(SettingsGroup);
    EncryptionMenu->setObjectName(QStringLiteral("EncryptionMenu"));
    EncryptionMenu->setAccessibleName(QStringLiteral("Encryption"));
    EncryptionMenu->setGeometry(kFieldX, top, 200, 22);
    connect(EncryptionMenu, &CrossPlatformPopupMenu::Change, this, [this] { EncryptionMenu_Change(); });
    top += 32;
    UseLumoMailLabel = caption(QStringLiteral("UseLumoMailLabel"), QStringLiteral("LumoMail:"));
    LumoMailCheck = new CrossPlatformCheckBox(QStringLiteral("Enabled"), SettingsGroup);
    LumoMailCheck->setObjectName(QStringLiteral("LumoMailCheck"));
    LumoMailCheck->setAccessibleName(QStringLiteral("LumoMail enabled"));
    LumoMailCheck->setGeometry(kFieldX, top, kFieldWidth, 22);
    LumoMailCheck->hide();
    connect(LumoMailCheck, &CrossPlatformCheckBox::Action, this, [this] { SetModified(true); });
    top += 24;
    LumoMailRemainingLabel = new QLabel(QStringLiteral("Remaining Messages: -1"), SettingsGroup);
    LumoMailRemainingLabel->setObjectName(QStringLiteral("LumoMailRemainingLabel"));
    LumoMailRemainingLabel->setGeometry(kFieldX, top, kFieldWidth, 20);
    LumoMailRemainingLabel->hide();

    VerifySpinner = new QProgressBar(SettingsGroup);
    VerifySpinner->setObjectName(QStringLiteral("VerifySpinner"));
    VerifySpinner->setRange(0, 0);
    VerifySpinner->setTextVisible(false);
    VerifySpinner->setAccessibleName(QStringLiteral("Verifying the server"));
    VerifySpinner->hide();
    VerifySpinner->setEnabled(false);
    VerifyLabel = new QLabel(QStringLiteral("Verifying"), SettingsGroup);
    VerifyLabel->setObjectName(QStringLiteral("VerifyLabel"));
    QFont small = VerifyLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    VerifyLabel->setFont(small);
    VerifyLabel->hide();
    RevertButton = new CrossPlatformPushButton(QStringLiteral("Revert"), SettingsGroup);
    RevertButton->setObjectName(QStringLiteral("RevertButton"));
    RevertButton->setEnabled(false);
    connect(RevertButton, &CrossPlatformPushButton::Action, this, [this] { RevertButton_Action(); });
    SaveButton = new CrossPlatformPushButton(QStringLiteral("Save"), SettingsGroup);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setEnabled(false);
    connect(SaveButton, &CrossPlatformPushButton::Action, this, [this] { StartTest(); });
    SetSaveAndRevertButtons(SaveButton, RevertButton);
    PlaceBottomRow();

    RemainingEmailsTimer = new QTimer(this);
    RemainingEmailsTimer->setInterval(1000);
    connect(RemainingEmailsTimer, &QTimer::timeout, this, [this] { RemainingEmailsTimer_Action(); });
    RemainingEmailsTimer->start();
    VerifyTimeoutTimer = new core::ClockTimer(mClock, kVerifyTimeoutMs, this);
    connect(VerifyTimeoutTimer, &core::ClockTimer::Action, this, [this] { VerifyTimeoutTimer_Action(); });
}

void EventManagerEmailContainer::PlaceBottomRow()
{
    const int bottom = SettingsGroup->height() - 40;
    VerifySpinner->setGeometry(kCaptionX, bottom + 3, 16, 16);
    VerifyLabel->setGeometry(kCaptionX + 22, bottom, 120, 22);
    RevertButton->setGeometry(kGroupWidth - 20 - 80 - 10 - 90, bottom, 90, 22);
    SaveButton->setGeometry(kGroupWidth - 20 - 80, bottom, 80, 22);
}

void EventManagerEmailContainer::resizeEvent(QResizeEvent* event)
{
    EventManagerContainer::resizeEvent(event);
    // The group keeps its width, follows the page's top and bottom, and stays centred.
    SettingsGroup->setGeometry((width() - kGroupWidth) / 2, 20, kGroupWidth, std::max(0, height() - 40));
    PlaceBottomRow();
}

void EventManagerEmailContainer::EncryptionMenu_Open()
{
    EncryptionMenu->RemoveAllRows();
    for (const EncryptionRow& row : kEncryptionRows) {
        EncryptionMenu->AddRow(QString::fromLatin1(row.text));
        EncryptionMenu->SetRowTag(EncryptionMenu->LastIndex(), row.tag);
    }
}

void EventManagerEmailContainer::UpdateUI(const SMTPSettings& settings)
{
    ServerField->SetText(settings.Server);
    UsernameField->SetText(settings.Username);
    PasswordField->SetText(settings.Password);
    PortField->SetText(QString::number(settings.DefaultPort()));
    const QString sender = settings.FromAddress.trimmed();
    SenderField->SetText(!sender.isEmpty() ? sender
                                           : preferences::NativePreferenceKeys::ContactAddress.Get(preferences::NativeStore()));
    LumoMailCheck->show();
    UseLumoMailLabel->show();
    LumoMailRemainingLabel->show();
    LumoMailCheck->SetValue(settings.AllowLumoMail);
    LumoMailRemainingLabel->setText(QStringLiteral("Remaining Messages: ") + QString::number(settings.RemainingLumoMails()));
    // The stored port stays as it is: the automatic port rule is for the user's choice only.
    const QString port = PortField->Text();
    if (settings.Secure()) {
        for (int row = 0; row < EncryptionMenu->RowCount(); ++row) {
            if (EncryptionMenu->RowTag(row).toLongLong() == settings.ConnectionType()) {
                EncryptionMenu->SetListIndex(row);
                break;
            }
        }
    } else {
        EncryptionMenu->SetListIndex(EncryptionMenu->LastIndex());
    }
    PortField->SetText(port);
    UpdatePresetMenu();
    SetModified(false);
}

void EventManagerEmailContainer::ServerField_TextChange()
{
    if (!ServerField->Text().isEmpty() || !ServerField->hasFocus())
        UpdatePresetMenu();
    SetModified(true);
}

void EventManagerEmailContainer::EncryptionMenu_Change()
{
    const int row = EncryptionMenu->ListIndex();
    if (row > -1) {
        const QString port = PortField->Text();
        if (port == QLatin1String("587") || port == QLatin1String("25") || port == QLatin1String("0"))
            PortField->SetText(EncryptionMenu->RowTag(row).toLongLong() == 1 ? QStringLiteral("587") : QStringLiteral("25"));
    }
    SetModified(true);
    UpdatePresetMenu();
}

qint64 EventManagerEmailContainer::PortValue() const
{
    return LeadingNumber(PortField->Text());
}

qint64 EventManagerEmailContainer::EncryptionTag() const
{
    const int row = EncryptionMenu->ListIndex();
    return row < 0 ? -1 : EncryptionMenu->RowTag(row).toLongLong();
}

int EventManagerEmailContainer::CurrentPreset() const
{
    const QList<SMTPPreset> presets = SMTPPreset::DefinedPresets();
    for (int i = 0; i < presets.size(); ++i) {
        const SMTPPreset& preset = presets.at(i);
        if (ServerField->Text().compare(preset.Host, Qt::CaseInsensitive) == 0 && PortValue() == preset.Port &&
            EncryptionMenu->ListIndex() > -1 && EncryptionTag() == preset.ConnectionType)
            return i;
    }
    return -1;
}

void EventManagerEmailContainer::UpdatePresetMenu()
{
    if (!PresetMenu || PresetMenu->RowCount() == 0)
        return;
    mLockPreset = true;
    const int found = CurrentPreset();
    if (found < 0) {
        PresetMenu->SetListIndex(PresetMenu->LastIndex());
    } else {
        const QString name = SMTPPreset::DefinedPresets().at(found).Name;
        for (int row = 0; row < PresetMenu->RowCount(); ++row)
            if (PresetMenu->List(row).compare(name, Qt::CaseInsensitive) == 0)
                PresetMenu->SetListIndex(row);
    }
    mLockPreset = false;
}

void EventManagerEmailContainer::PresetMenu_Change()
{
    if (mLockPreset || PresetMenu->ListIndex() < 0)
        return;
    const QString chosen = PresetMenu->List(PresetMenu->ListIndex());
    for (const SMTPPreset& preset : SMTPPreset::DefinedPresets()) {
        if (preset.Name.compare(chosen, Qt::CaseInsensitive) != 0)
            continue;
        ServerField->SetText(preset.Host);
        for (int row = 0; row < EncryptionMenu->RowCount(); ++row) {
            if (EncryptionMenu->RowTag(row).toLongLong() == preset.ConnectionType) {
                EncryptionMenu->SetListIndex(row);
                break;
            }
        }
        PortField->SetText(QString::number(preset.Port));
        return;
    }
}

void EventManagerEmailContainer::Page_ModificationStateChanged()
{
    SaveButton->setEnabled(Modified());
    RevertButton->setEnabled(Modified());
}

platform::MessageRequest EventManagerEmailContainer::SheetRequest(const QString& message, const QString& explanation) const
{
    platform::MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    request.parent = GetWindow();
    request.sheet = true;
    return request;
}

void EventManagerEmailContainer::RevertButton_Action()
{
    platform::MessageRequest request = SheetRequest(QStringLiteral("Are you sure you want to revert your SMTP settings?"),
                                                    QStringLiteral("This action cannot be undone"));
    request.actionButton = QStringLiteral("Revert");
    request.cancelButton = QStringLiteral("Cancel");
    request.icon = platform::DialogIcon::Caution;
    if (platform::Dialogs().ShowMessage(request) != platform::DialogResult::Action)
        return;
    const auto stored = events::EmailSupport::MailerCopy();
    UpdateUI(stored ? *stored : SMTPSettings());
}

bool EventManagerEmailContainer::CancelClose()
{
    if (!Modified())
        return false;
    platform::MessageRequest request = SheetRequest(
        QStringLiteral("Would you like to save your SMTP settings?"),
        QStringLiteral("If you do not save your settings, you will need to enter them again in the future."));
    request.actionButton = QStringLiteral("Save");
    request.alternateButton = QStringLiteral("Don't Save");
    request.cancelButton = QStringLiteral("Cancel");
    request.icon = platform::DialogIcon::Caution;
    switch (platform::Dialogs().ShowMessage(request)) {
    case platform::DialogResult::Alternate:
        return false;
    case platform::DialogResult::Cancel:
        return true;
    case platform::DialogResult::Action:
        mCloseWhenSaved = true;
        if (!mTesting)
            StartTest();
        return true;  // the save closes the page once it has stored the settings
    }
    return true;
}

std::shared_ptr<SMTPSettings> EventManagerEmailContainer::EditableSettings()
{
    // A copy, so that a send running meanwhile never sees half-written settings.
    const auto stored = events::EmailSupport::MailerCopy();
    return stored ? stored : std::make_shared<SMTPSettings>();
}

void EventManagerEmailContainer::Store(std::shared_ptr<SMTPSettings> settings, std::function<void()> stored)
{
    // The settings count as saved from now on: the password goes to the keychain, the row to the
    // write lane. `stored` (which tells "saved") runs only once both have answered and both kept
    // what they were given. A refused row is told with the database's reason and the page is
    // unsaved again; a password the keychain did not store (refused, or no answer in its time
    // limit) is told in the words of every secret the user saves.
    SetModified(false);
    QPointer<EventManagerEmailContainer> self(this);
    events::EmailSupport::SetMailer(
        std::move(settings), [self, stored = std::move(stored)](const events::EmailSupport::MailerSaveOutcome& outcome) {
            platform::MessageRequest refusedRow;
            refusedRow.message = QStringLiteral("The e-mail settings could not be saved.");
            refusedRow.icon = platform::DialogIcon::Stop;
            platform::MessageRequest notStored = platform::SecretNotStoredRequest(outcome.passwordNotStored);
            if (!self) {
                if (!outcome.failure.isEmpty()) {
                    refusedRow.explanation = outcome.failure;
                    core::LogMessageItem::Ask(refusedRow, {});
                }
                if (!outcome.passwordNotStored.isEmpty())
                    core::LogMessageItem::Ask(notStored, {});
                return;
            }
            if (outcome.failure.isEmpty() && outcome.passwordNotStored.isEmpty()) {
                if (stored)
                    stored();
                return;
            }
            self->mCloseWhenSaved = false;
            if (self->mTesting)
                self->FinishTest();
            if (!outcome.failure.isEmpty()) {
                self->SetModified(true);
                refusedRow.explanation =
                    outcome.failure + QStringLiteral("\n\nYour settings are still on the page; please try again.");
                refusedRow.parent = self->GetWindow();
                refusedRow.sheet = true;
                platform::Dialogs().ShowMessage(refusedRow);
            }
            if (self && !outcome.passwordNotStored.isEmpty()) {
                notStored.parent = self->GetWindow();
                notStored.sheet = true;
                platform::Dialogs().ShowMessage(notStored);
            }
        });
}

QList<QWidget*> EventManagerEmailContainer::LockedControls() const
{
    return {EncryptionLabel, EncryptionMenu, PasswordField, PasswordLabel, PortField, PortLabel, RevertButton,
            SaveButton, SenderField, SenderLabel, ServerField, ServerLabel, UsernameField, UsernameLabel};
}

void EventManagerEmailContainer::StartTest()
{
    const QString sender = SenderField->Text();
    if (sender.isEmpty() || !core::StringExtensions::IsEmailAddressValid(sender) ||
        !events::SmtpTransfer::IsValidAddress(sender.trimmed())) {
        platform::Dialogs().ShowMessage(
            SheetRequest(QStringLiteral("E-Mail Settings Incomplete"), QStringLiteral("Please provide a valid from address.")));
        SenderField->setFocus();
        return;
    }

    if (ServerField->Text().isEmpty()) {
        auto settings = EditableSettings();
        settings->Server.clear();
        settings->Username.clear();
        settings->Password.clear();
        settings->SetDefaultPort(25);
        settings->FromAddress = sender;
        settings->SetConnectionType(-1);
        settings->AllowLumoMail = LumoMailCheck->Value();
        Store(settings, [this] {
            if (mCloseWhenSaved)
                Close();
        });
        if (!mCloseWhenSaved)
            UpdateUI(*settings);
        return;
    }

    for (QWidget* control : LockedControls())
        control->setEnabled(false);
    VerifyLabel->show();
    VerifySpinner->show();
    mTesting = true;
    VerifyTimeoutTimer->SetMode(core::ClockTimer::Mode::Single);

    auto settings = EditableSettings();
    settings->Server = ServerField->Text();
    settings->Username = UsernameField->Text();
    settings->Password = PasswordField->Text();
    settings->SetDefaultPort(PortValue());
    settings->FromAddress = sender;
    settings->SetConnectionType(EncryptionTag());  // after the server: it picks the mode from it
    settings->AllowLumoMail = LumoMailCheck->Value();
    mTested = settings;

    events::SmtpServer server = events::EmailSupport::ServerOf(*settings);
    server.timeoutSeconds = kVerifyTimeoutMs / 1000 + 5;  // the page's own limit comes first
    const quint64 test = ++mTestNumber;
    const core::Work<SmtpResult> work = core::WorkCarrier::Start<SmtpResult>(
        QStringLiteral("The test of the SMTP settings"),
        [server](core::WorkControl& control) { return events::SmtpTransfer::Verify(server, control); });
    mTest = work;
    work.WhenEnded(this, [this, work, test] {
        if (work.Succeeded())
            TestEnded(test, work.Result());
        else if (!work.Failure().isEmpty() && mTesting && test == mTestNumber)
            TestFailed(work.Failure());
    });
}

void EventManagerEmailContainer::TestEnded(quint64 test, const SmtpResult& result)
{
    if (!mTesting || test != mTestNumber)
        return;  // a test that already timed out
    VerifyTimeoutTimer->SetMode(core::ClockTimer::Mode::Off);
    const QString server = QStringLiteral("The server ") + mTested->Server;
    if (result.kind == SmtpResult::Success) {
        // The server, login and encryption stored are the ones the server took; the LumoMail box
        // may have changed during the test.
        mTested->AllowLumoMail = LumoMailCheck->Value();
        // The test ends once the row is stored (or refused).
        Store(mTested, [this] {
            platform::Dialogs().ShowMessage(
                SheetRequest(QStringLiteral("SMTP Verified"),
                             QStringLiteral("Your SMTP settings were verified and saved.")));
            FinishTest();
            if (mCloseWhenSaved)
                Close();
        });
    } else if (result.kind == SmtpResult::Timeout) {
        TestFailed(server + QStringLiteral(" did not respond. Check your settings and try again."));
    } else if (result.kind == SmtpResult::ServerError) {
        TestFailed(server + QStringLiteral(" refused the settings (") + result.text +
                   QStringLiteral("). Check your user name, password and encryption and try again."));
    } else if (result.code == 0) {
        TestFailed(result.text);  // refused before connecting (a password in clear text)
    } else {
        TestFailed(server + QStringLiteral(" errored while trying to connect. Check your settings and try again."));
    }
}

void EventManagerEmailContainer::VerifyTimeoutTimer_Action()
{
    if (!mTesting)
        return;
    mTest.Cancel();  // abandons the attempt
    ++mTestNumber;              // its late answer is dropped
    TestFailed(QStringLiteral("The server ") + mTested->Server +
               QStringLiteral(" did not respond. Check your settings and try again."));
}

void EventManagerEmailContainer::TestFailed(const QString& explanation)
{
    platform::MessageRequest request = SheetRequest(QStringLiteral("SMTP Connection Failed"), explanation);
    request.icon = platform::DialogIcon::Caution;
    platform::Dialogs().ShowMessage(request);
    FinishTest();
}

void EventManagerEmailContainer::FinishTest()
{
    mTesting = false;
    for (QWidget* control : LockedControls())
        control->setEnabled(true);
    VerifyLabel->hide();
    VerifySpinner->hide();
}

void EventManagerEmailContainer::RemainingEmailsTimer_Action()
{
    const auto settings = events::EmailSupport::MailerCopy();
    if (!settings)
        return;
    LumoMailRemainingLabel->setText(QStringLiteral("Remaining Messages: ") + QString::number(settings->RemainingLumoMails()));
}

}  // namespace lumo::ui::eventmanager
