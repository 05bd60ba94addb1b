/*
 * Asks whether to quit now and optimise the database at the next launch, with the choice of
 * removing old meter data. Present drives the whole path: it fills the controls from the database,
 * runs the dialog as a modal loop, reads ButtonPressed and hands the choices to Store. Store takes
 * the values out of the controls, writes them on the database's write lane and posts the outcome
 * to the main thread, where the quit or a failure message follows. The check box and the day field
 * each have a handler, and both end in the test that enables or disables Continue.
 */
#include "ui/tools/OptimizeDatabaseDialog.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "platform/DialogService.h"
#include "platform/gui/WidgetDialogService.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/TabOrder.h"

#include <QLabel>

namespace lumo::ui::tools {

using namespace controls::CrossPlatformControls;

namespace {
template <class Widget>
Widget* Place(Widget* widget, const QString& name, const QRect& place)
{
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}
}  // namespace

// The children get the dialog as parent, so Qt deletes them with it. The state at the start is set
// by hand: 30 days, with the day field and the startup box disabled.
OptimizeDatabaseDialog::OptimizeDatabaseDialog()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("OptimizeDatabaseDialog"));
    setWindowTitle(QStringLiteral("Optimize Database"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(494, 296);

    CrossPlatformLabel1 = Place(new QLabel(QStringLiteral("Optimizing the database will take a few minutes and require a Lumo "
                                                          "restart.  Are you sure you want to continue?"),
                                           this),
                                QStringLiteral("CrossPlatformLabel1"), {20, 20, 420, 94});
    QFont bold = CrossPlatformLabel1->font();
    bold.setBold(true);
    CrossPlatformLabel1->setFont(bold);
    CrossPlatformLabel1->setWordWrap(true);
    CrossPlatformLabel1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    app::help::HelpButton(this, QStringLiteral("info_optimize_db"), {454, 20, 20, 20});
    CrossPlatformLabel2 = Place(new QLabel(QStringLiteral("If you choose to continue, Lumo will shutdown now and optimize the "
                                                          "database on the next launch.  \n\nThe optimization process cannot be "
                                                          "canceled."),
                                           this),
                                QStringLiteral("CrossPlatformLabel2"), {20, 87, 454, 75});
    CrossPlatformLabel2->setWordWrap(true);
    CrossPlatformLabel2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    CrossPlatformLabel2->setStyleSheet(QStringLiteral("color: rgb(127, 127, 127);"));

    RemoveMeterData = Place(new CheckBox(QStringLiteral("Remove meter data older than"), this),
                            QStringLiteral("RemoveMeterData"), {20, 187, 210, 20});
    RemoveMeterDataDays = Place(new controls::NumberField(this), QStringLiteral("RemoveMeterDataDays"), {220, 186, 57, 22});
    RemoveMeterDataDays->AllowDecimals = false;
    RemoveMeterDataDays->setAccessibleName(QStringLiteral("Remove meter data older than days"));
    RemoveMeterDataDays->SetText(QStringLiteral("30"));
    RemoveMeterDataDays->setEnabled(false);
    CrossPlatformLabel3 = Place(new QLabel(QStringLiteral("days."), this), QStringLiteral("CrossPlatformLabel3"), {285, 187, 40, 20});
    RemoveMeterDataAtStartup = Place(new CheckBox(QStringLiteral("Also remove meter data at every startup."), this),
                                     QStringLiteral("RemoveMeterDataAtStartup"), {37, 212, 261, 20});
    RemoveMeterDataAtStartup->setEnabled(false);
    // The captions fit their design widths in this platform's wider system font at 11 pixels.
    QFont captions = RemoveMeterData->font();
    captions.setPixelSize(11);
    RemoveMeterData->setFont(captions);
    RemoveMeterDataAtStartup->setFont(captions);
    CancelBtn = Place(new PushButton(QStringLiteral("Cancel"), this), QStringLiteral("CancelBtn"), {302, 256, 80, 20});
    // Return presses the button the focus is on; elsewhere Continue.
    CancelBtn->setAutoDefault(true);
    OKBtn = Place(new PushButton(QStringLiteral("Continue"), this), QStringLiteral("OKBtn"), {394, 256, 80, 20});
    OKBtn->setDefault(true);

    // Connected after the starting values are in place, so building the dialog runs none of the
    // handlers.
    connect(RemoveMeterData, &CheckBox::Action, this, &OptimizeDatabaseDialog::RemoveMeterData_Action);
    connect(RemoveMeterDataDays, &controls::NumberField::TextChange, this,
            &OptimizeDatabaseDialog::RemoveMeterDataDays_TextChange);
    connect(CancelBtn, &PushButton::Action, this, [this] {
        // Present compares this text once the modal loop has returned, so it has to be set before
        // hiding ends that loop.
        ButtonPressed = QStringLiteral("Cancel");
        hide();
    });
    connect(OKBtn, &PushButton::Action, this, [this] {
        // An action that arrives while the button is disabled is dropped, so a day count that was
        // refused is not taken as OK.
        if (!OKBtn->isEnabled())
            return;
        ButtonPressed = QStringLiteral("OK");
        hide();
    });
    controls::ChainTabOrder(
        {RemoveMeterData, RemoveMeterDataDays, RemoveMeterDataAtStartup, CancelBtn, OKBtn});
}

// Rejecting the dialog (Escape) goes through the Cancel button, so ButtonPressed is set there as
// for a click.
void OptimizeDatabaseDialog::reject()
{
    CancelBtn->click();
}

// Text of blanks only is empty after trimming and gives 0 as well. The range is not tested here:
// RemoveMeterDataDays_TextChange does that while the box is ticked, and with the box clear the
// count is stored as the field holds it.
qint64 OptimizeDatabaseDialog::Days() const
{
    // An empty field counts as 0.
    const QString text = RemoveMeterDataDays->Text().trimmed();
    return text.isEmpty() ? 0 : RemoveMeterDataDays->Value().toLongLong();
}

// Ticking the box starts again from 30 days, whatever the field held before. Clearing it also
// unticks the removal at startup, so that choice does not outlive the one it depends on.
void OptimizeDatabaseDialog::RemoveMeterData_Action()
{
    if (RemoveMeterData->Value()) {
        RemoveMeterDataDays->setEnabled(true);
        RemoveMeterDataDays->SetValue(30);
        RemoveMeterDataAtStartup->setEnabled(true);
    } else {
        RemoveMeterDataAtStartup->SetValue(false);
        RemoveMeterDataDays->setEnabled(false);
        RemoveMeterDataAtStartup->setEnabled(false);
    }
    // The text may be the same as before, but the box decides whether it counts: 99999 disables
    // Continue while the box is ticked and is ignored once it is clear.
    RemoveMeterDataDays_TextChange();
}

// With the box ticked, an empty field (0), 30 and 10000 leave Continue enabled, while -1, 10001
// and "abc" disable it. With the box clear, every text passes.
void OptimizeDatabaseDialog::RemoveMeterDataDays_TextChange()
{
    bool enable = true;
    if (RemoveMeterData->Value()) {
        bool numeric = true;
        const QString text = RemoveMeterDataDays->Text().trimmed();
        // toLongLong gives 0 for text it cannot read, which would pass the range test, so
        // `numeric` is tested too.
        const qint64 days = text.isEmpty() ? 0 : text.toLongLong(&numeric);
        enable = numeric && days >= 0 && days <= 10000;
    }
    OKBtn->setEnabled(enable);
    if (enable)
        OKBtn->setDefault(true);
}

void OptimizeDatabaseDialog::Fill(storage::LumoDatabase& database)
{
    RemoveMeterData->SetValue(database.RemoveMeterData());
    RemoveMeterDataDays->SetValue(database.RemoveMeterDataDays());
    RemoveMeterDataAtStartup->SetValue(database.RemoveMeterDataAtStartup());
    // Covers a stored day count outside 0 to 10000, which leaves Continue disabled while the box
    // is ticked.
    RemoveMeterDataDays_TextChange();
}

// The three choices are copied out of the controls before the write is queued, so the queued work
// touches no widget and may run after the dialog is gone. `database` is held by reference and has
// to outlive that work.
void OptimizeDatabaseDialog::Store(storage::LumoDatabase& database,
                                   std::function<void(const QString& failure)> done) const
{
    const bool removeMeterData = RemoveMeterData->Value();
    const qint64 days = Days();
    const bool atStartup = RemoveMeterDataAtStartup->Value();
    storage::StorageWorkers::RunInOrder(
        database.WriteLane(), [&database, removeMeterData, days, atStartup, done = std::move(done)] {
            const QString failure = database.StoreOptimizeChoices(removeMeterData, days, atStartup);
            storage::StorageWorkers::PostToMain([failure, done] {
                if (done)
                    done(failure);
            });
        });
}

// The dialog lives only as long as this call, while the write may still be queued when it returns;
// the callback therefore holds a copy of `quit` and nothing of the dialog.
void OptimizeDatabaseDialog::Present(storage::LumoDatabase& database, const std::function<void()>& quit)
{
    OptimizeDatabaseDialog dialog;
    dialog.Fill(database);
    platform::RunModalLoop(dialog, nullptr);
    // A dialog hidden without either button leaves ButtonPressed empty, which stores nothing, just
    // as Cancel does.
    if (dialog.ButtonPressed != QStringLiteral("OK"))
        return;
    // The quit comes once the choices are stored; refused, the program goes on as it was.
    dialog.Store(database, [quit](const QString& failure) {
        if (failure.isEmpty()) {
            if (quit)
                quit();
            return;
        }
        platform::MessageRequest request;
        request.message = QStringLiteral("The database optimisation could not be arranged.");
        request.explanation = failure;
        request.icon = platform::DialogIcon::Stop;
        platform::Dialogs().ShowMessage(request);
    });
}

}  // namespace lumo::ui::tools
