#pragma once

#include "core/notify/NotificationReceiver.h"
#include "ui/controls/WindowMenuWindow.h"

#include <functional>

namespace lumo::ui::controls {
class OKCancelControl;
}
namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformLabel;
class CrossPlatformTextArea;
}  // namespace lumo::ui::controls::CrossPlatformControls

namespace lumo::ui::tools {

// "Feedback": the user's free text sent by e-mail to the maker's feedback address. Send is on
// while the trimmed text has more than 10 characters. The window waits for the outcome of the
// sending: it thanks the user and closes once the message went out, and keeps the window and its
// text, and says so, when the mail settings are not usable or the sending failed. Closing with
// text asks first, unless the application is quitting. Several may be open. Main thread only.
class FeedbackWindow final : public controls::WindowMenuWindow, public core::NotificationReceiver {
    Q_OBJECT
public:
    static inline const QString kDefaultAddress = QStringLiteral("lumo-feedback@vantrel.com");
    // The recipient (the maker's feedback address unless a test gave another).
    static void SetAddress(const QString& address);
    static QString Address();

    // A new window, shown; it deletes itself when closed.
    static FeedbackWindow* Show();

    FeedbackWindow();
    ~FeedbackWindow() override;

    void feedback_TextChange();
    void OKCancel_OKAction();
    void OKCancel_CancelAction();
    bool CheckForClosability();
    bool Sending() const { return mSending; }
    void Notify(const core::Notification& notification) override;

    controls::CrossPlatformControls::CrossPlatformLabel* CrossPlatformLabel1 = nullptr;
    controls::CrossPlatformControls::CrossPlatformTextArea* feedback = nullptr;
    controls::OKCancelControl* OKCancel = nullptr;
    bool OKtoClose = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> mPlace;
    void SetSending(bool sending);
    bool mSending = false;
};

}  // namespace lumo::ui::tools
