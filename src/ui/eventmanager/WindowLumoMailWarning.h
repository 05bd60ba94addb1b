#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace lumo::ui::eventmanager {

// "LumoMail Warning": says that the month's LumoMail messages run low. A new one opens for every
// warning; OK or the close box closes it and nothing else. Main thread.
class WindowLumoMailWarning final : public QWidget {
    Q_OBJECT
public:
    explicit WindowLumoMailWarning(QWidget* parent = nullptr);
    // Opens a new warning window (what the e-mail service calls).
    static WindowLumoMailWarning* Display();

    QLabel* Label1 = nullptr;
    QPushButton* PushButton1 = nullptr;
};

}  // namespace lumo::ui::eventmanager
