/*
 * Shows the given message as one centred, word-wrapped label; the label and its layout belong to
 * the page through Qt parenting, so Qt deletes them with it.
 */
#include "ui/eventmanager/EventManagerPendingPage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumo::ui::eventmanager {

EventManagerPendingPage::EventManagerPendingPage(const QString& message, QWidget* parent)
    : EventManagerContainer(parent)
{
    auto* label = new QLabel(message, this);
    label->setObjectName(QStringLiteral("PendingLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

}  // namespace lumo::ui::eventmanager
