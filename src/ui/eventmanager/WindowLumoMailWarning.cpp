/*
 * Shows a small fixed-size notice with one button, laid out by absolute coordinates. Display
 * creates and shows it without blocking the caller, and the window disposes of itself when closed.
 */
#include "ui/eventmanager/WindowLumoMailWarning.h"

#include "platform/gui/WindowPlacement.h"

#include <QLabel>
#include <QPushButton>

namespace lumo::ui::eventmanager {

WindowLumoMailWarning::WindowLumoMailWarning(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("WindowLumoMailWarning"));
    // Closing deletes the window, so a pointer obtained from Display must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("LumoMail Warning"));
    // CustomizeWindowHint drops the default decorations, leaving just the title and close button
    // named here.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(400, 152);
    Label1 = new QLabel(QStringLiteral("You are running low on LumoMail messages. \n\nTo continue delivery of e-mails "
                                       "after LumoMail messages run out, consider setting up an SMTP server."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 20, 360, 80);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextInteractionFlags(Qt::NoTextInteraction);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    // Leaves 20 pixels to the right and bottom edges: x is 300 and y is 112 in the 400 by 152
    // window.
    PushButton1->setGeometry(400 - 20 - 80, 152 - 20 - 20, 80, 20);
    PushButton1->setDefault(true);
    PushButton1->setAutoDefault(true);
    connect(PushButton1, &QPushButton::clicked, this, &QWidget::close);
    // Comes after the fixed size is set, since centring depends on the window's size.
    platform::CenterOnMainScreen(*this);
}

WindowLumoMailWarning* WindowLumoMailWarning::Display()
{
    auto* window = new WindowLumoMailWarning;
    window->show();
    return window;
}

}  // namespace lumo::ui::eventmanager
