#pragma once

#include "app/help/InfoButton.h"
#include "core/tasks/WorkCarrier.h"
#include "platform/DialogService.h"
#include "ui/controls/ControlsForward.h"
#include "ui/eventmanager/EventManagerContainer.h"

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;

namespace lumo::core {
class Clock;
class ClockTimer;
}  // namespace lumo::core

namespace lumo::events {
class SMTPSettings;
struct SmtpResult;
}  // namespace lumo::events

namespace lumo::ui::eventmanager {

// The E-Mail page of the event manager: the one set of outgoing-mail settings (sender, server,
// login, port, encryption, LumoMail relay) with a preset menu for a few known providers. Save
// stores the settings at once when no server is entered, otherwise only after the server has
// taken the greeting, TLS and the login with the entered name and password (checked on a worker,
// with a 15-second limit on the given clock). The password is masked and kept in the system
// keychain. Main thread.
class EventManagerEmailContainer final : public EventManagerContainer {
    Q_OBJECT
public:
    using Label = controls::CrossPlatformControls::CrossPlatformLabel;
    using TextField = controls::CrossPlatformControls::CrossPlatformTextField;
    using PopupMenu = controls::CrossPlatformControls::CrossPlatformPopupMenu;
    using CheckBox = controls::CrossPlatformControls::CrossPlatformCheckBox;
    using PushButton = controls::CrossPlatformControls::CrossPlatformPushButton;

    static constexpr int kVerifyTimeoutMs = 15000;

    explicit EventManagerEmailContainer(const core::Clock& clock, QWidget* parent = nullptr);
    ~EventManagerEmailContainer() override;

    // Fills the page from the settings and leaves it unmodified.
    void UpdateUI(const events::SMTPSettings& settings);
    // Shows the preset the server, port and encryption match, else "Custom".
    void UpdatePresetMenu();
    // The index of the first defined preset matching the page's values, or -1.
    int CurrentPreset() const;
    // Save: checks the sender, then stores at once (no server) or starts the server test.
    void StartTest();
    bool IsTesting() const { return mTesting; }
    bool CloseWhenSaved() const { return mCloseWhenSaved; }

    controls::LumoGroupBox* SettingsGroup = nullptr;
    QLabel* lblEmailProviderWarning = nullptr;
    Label* PresetLabel = nullptr;
    PopupMenu* PresetMenu = nullptr;
    app::help::InfoButton* info_email_settings = nullptr;
    Label* SenderLabel = nullptr;
    TextField* SenderField = nullptr;
    Label* ServerLabel = nullptr;
    TextField* ServerField = nullptr;
    Label* UsernameLabel = nullptr;
    TextField* UsernameField = nullptr;
    Label* PasswordLabel = nullptr;
    TextField* PasswordField = nullptr;
    Label* PortLabel = nullptr;
    TextField* PortField = nullptr;
    QLabel* PortSuggestionsLabel = nullptr;
    Label* EncryptionLabel = nullptr;
    PopupMenu* EncryptionMenu = nullptr;
    Label* UseLumoMailLabel = nullptr;
    CheckBox* LumoMailCheck = nullptr;
    QLabel* LumoMailRemainingLabel = nullptr;
    QProgressBar* VerifySpinner = nullptr;
    QLabel* VerifyLabel = nullptr;
    PushButton* RevertButton = nullptr;
    PushButton* SaveButton = nullptr;
    QTimer* RemainingEmailsTimer = nullptr;
    core::ClockTimer* VerifyTimeoutTimer = nullptr;

signals:
    void Open();

protected:
    bool CancelClose() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    void ServerField_TextChange();
    void EncryptionMenu_Open();
    void EncryptionMenu_Change();
    void PresetMenu_Change();
    void RevertButton_Action();
    void Page_ModificationStateChanged();
    void RemainingEmailsTimer_Action();
    void VerifyTimeoutTimer_Action();
    void TestEnded(quint64 test, const events::SmtpResult& result);
    void TestFailed(const QString& explanation);
    void FinishTest();
    // Makes the settings the program's and stores them beside the window (EmailSupport::SetMailer);
    // `stored` runs once the row is written. A refusal is told, and the page is unsaved again.
    void Store(std::shared_ptr<events::SMTPSettings> settings, std::function<void()> stored);
    void PlaceBottomRow();
    // A message shown as a sheet on the page's window.
    platform::MessageRequest SheetRequest(const QString& message, const QString& explanation = {}) const;
    // The stored settings, or a new set when none is stored, as a copy to edit.
    static std::shared_ptr<events::SMTPSettings> EditableSettings();
    QList<QWidget*> LockedControls() const;
    qint64 PortValue() const;
    qint64 EncryptionTag() const;

    const core::Clock& mClock;
    bool mCloseWhenSaved = false;
    bool mLockPreset = false;
    bool mTesting = false;
    quint64 mTestNumber = 0;
    // The settings under test: stored as tested once the server has taken them.
    std::shared_ptr<events::SMTPSettings> mTested;
    // The test of the settings, on the carrier: stopped by the page's time-out and its end.
    core::WorkHandle mTest;
};

}  // namespace lumo::ui::eventmanager
