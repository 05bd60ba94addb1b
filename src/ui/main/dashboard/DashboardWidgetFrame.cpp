/*
 * Puts a header row (title, chart-type box, Cancel, Edit) above a content area holding one widget,
 * and switches that widget between viewing and editing. One button serves as Edit and Save:
 * EditOrSave branches on mEditing, and saving, cancelling and a change of widget end in
 * EndEditing, which brings buttons, keys and widget back to viewing. A selected chart type is just
 * announced through ChangeChartTo; the widget is replaced by a call to SetWidget. Apart from this,
 * notifications lock the chart-type box and the Edit button, and a timer unlocks them.
 */
#include "ui/main/dashboard/DashboardWidgetFrame.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "meters/Meter.h"
#include "app/shell/DialogKeys.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo::ui::main {

DashboardWidgetFrame::DashboardWidgetFrame(QWidget* parent)
    : QWidget(parent), mTitle(new QLabel(this)), mEdit(new QPushButton(QStringLiteral("Edit"), this)),
      mCancel(new QPushButton(QStringLiteral("Cancel"), this)), mChartType(new QComboBox(this)),
      mContent(new QWidget(this))
{
    mTitle->setObjectName(QStringLiteral("Title"));
    mChartType->setObjectName(QStringLiteral("chartType"));
    mChartType->setAccessibleName(QStringLiteral("Chart type"));
    mCancel->setVisible(false);
    mChartType->addItems({QStringLiteral("Real Time Chart"), QStringLiteral("Comparison Chart")});
    // Adding items to an empty combo box selects the first one. Clearing that leaves no type
    // chosen until SetTitle() selects the widget's own.
    mChartType->setCurrentIndex(-1);
    QFont bold = mTitle->font();
    bold.setBold(true);
    mTitle->setFont(bold);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 8, 4);
    header->addWidget(mTitle, 1);
    header->addWidget(mChartType);
    header->addWidget(mCancel);
    header->addWidget(mEdit);
    auto* content = new QVBoxLayout(mContent);
    content->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(mContent, 1);
    connect(mEdit, &QPushButton::clicked, this, &DashboardWidgetFrame::EditOrSave);
    connect(mCancel, &QPushButton::clicked, this, [this] {
        // The widget drops its changes before EndEditing tells it to show its view.
        if (mWidget)
            mWidget->CancelChanges();
        EndEditing();
    });
    connect(mChartType, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that nothing is selected, so there is no type to announce.
        if (index >= 0)
            emit ChangeChartTo(mChartType->itemText(index));
    });
    // While editing, Return and Enter that the focused control leaves unused press Save (or the
    // focused button), Escape presses Cancel.
    mKeys = new app::DialogKeys(*this, nullptr, nullptr);
    mKeys->FocusedButtonConfirms = true;
    mForceEnding.setSingleShot(true);
    mForceEnding.setInterval(5000);
    connect(&mForceEnding, &QTimer::timeout, this, [this] {
        mChartType->setEnabled(true);
        mEdit->setEnabled(true);
    });
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::OrganiserIsWorking>(this);
}

DashboardWidgetFrame::~DashboardWidgetFrame()
{
    // Ends the registration made in the constructor, so that no notification is delivered to a
    // destroyed frame.
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void DashboardWidgetFrame::Notify(const core::Notification& notification)
{
    if (!notification.Is<core::Notifications::OrganiserIsWorking>())
        return;
    const auto values = notification.Data();
    // Missing data or an empty list counts as "not working" and unlocks the controls.
    const bool working = values && !values->isEmpty() && values->at(0).toBool();
    mChartType->setEnabled(!working);
    mEdit->setEnabled(!working);
    // Starting a running timer restarts it: after notifications at 0 s and 3 s the forced unlock
    // comes at 8 s.
    mForceEnding.start();
}

void DashboardWidgetFrame::OpenFrame()
{
    if (mOpened)
        return;
    mOpened = true;
    emit Open();
}

QString DashboardWidgetFrame::Title() const
{
    return mTitle->text();
}

void DashboardWidgetFrame::SetTitle(const QString& title)
{
    mTitle->setText(title);
}

void DashboardWidgetFrame::SetWidget(DashboardWidget* widget)
{
    // Passing the widget already shown must not close it, hence the comparison. The deferred
    // deletion lets a handler of the old widget that led here return first.
    if (mWidget && mWidget != widget) {
        mWidget->close();
        mWidget->deleteLater();
    }
    mWidget = widget;
    if (widget) {
        widget->setParent(mContent);
        mContent->layout()->addWidget(widget);
        widget->show();
    }
    // Comes after mWidget is replaced, so ShowView reaches the new widget and an edit begun on the
    // old one ends unsaved.
    EndEditing();
    SetTitle();
}

void DashboardWidgetFrame::SetTitle()
{
    if (!mWidget)
        return;
    const int index = mChartType->findText(mWidget->ChartType());
    // A selection made here also emits ChangeChartTo, as a user's pick does. No signal results
    // when the type is already selected.
    if (index >= 0 && index != mChartType->currentIndex())
        mChartType->setCurrentIndex(index);
    const auto meter = mWidget->Meter();
    SetTitle(meter ? meter->Name() + QStringLiteral("  ") + meter->TimezoneUTCoffsetTxt() : QString());
}

void DashboardWidgetFrame::EditOrSave()
{
    if (!mEditing) {
        mEditing = true;
        mEdit->setDefault(true);
        mEdit->setText(QStringLiteral("Save"));
        mCancel->setVisible(true);
        mKeys->SetButtons(mEdit, mCancel);
        if (mWidget)
            mWidget->ShowEdit();
        return;
    }
    if (mWidget)
        mWidget->SaveChanges(SaveMeter);
    EndEditing();
    emit ChangesSaved();
}

void DashboardWidgetFrame::EndEditing()
{
    mEditing = false;
    mEdit->setDefault(false);
    mEdit->setText(QStringLiteral("Edit"));
    mCancel->setVisible(false);
    mKeys->SetButtons(nullptr, nullptr);
    if (mWidget)
        mWidget->ShowView();
}

} // namespace lumo::ui::main
