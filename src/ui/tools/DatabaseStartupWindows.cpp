#include "ui/tools/DatabaseStartupWindows.h"

#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"

#include <QLabel>
#include <QProgressBar>

namespace lumo::ui::tools {

namespace {

void Layout(QWidget* window, const QString& title, const QString& text)
{
    window->setWindowTitle(title);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setFixedSize(500, 101);
    auto* label = new QLabel(text, window);
    label->setObjectName(QStringLiteral("Label1"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(20, 14, 460, 49);
    auto* bar = new QProgressBar(window);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    bar->setGeometry(20, 61, 460, 20);
    bar->setRange(0, 0);
}

}  // namespace

bool DatabaseCleanupDue::Owed()
{
    return preferences::NativePreferenceKeys::DatabaseCleanupDue.Get(preferences::NativeStore());
}

void DatabaseCleanupDue::Defer()
{
    preferences::NativePreferenceKeys::DatabaseCleanupDue.Set(preferences::NativeStore(), true);
}

bool DatabaseCleanupDue::Run(storage::LumoDatabase& database, const core::WorkStop& stop)
{
    // A database known to be damaged gets no clean-up, and the debt stays: its check fails on the
    // damage, which reads as a clean-up needed, and the clean-up would write to the file that the
    // user was told is kept as it is.
    if (database.Corrupted(false))
        return false;
    const bool needed = database.NeedsCleanup();
    // The check itself may meet the damage (it reads the readings' index).
    if (database.Corrupted(false))
        return false;
    if (needed) {
        Defer();
        database.CleanUp();
        if (stop.IsCancelled() || database.NeedsCleanup())
            return false;
    }
    preferences::NativePreferenceKeys::DatabaseCleanupDue.Set(preferences::NativeStore(), false);
    return true;
}

WindowDatabaseUpdate::WindowDatabaseUpdate()
{
    Layout(this, QStringLiteral("Lumo Database Update"),
           QStringLiteral("The database is being updated.  The application may go unresponsive while working in the "
                          "background.  Please wait."));
}

void WindowDatabaseUpdate::SetProgress(int done, int total)
{
    auto* bar = findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    if (!bar || total <= 0)
        return;
    bar->setRange(0, total);
    bar->setValue(qBound(0, done, total));
}

WindowDatabaseCleanup::WindowDatabaseCleanup(bool doCleanup) : mDoCleanup(doCleanup)
{
    Layout(this, QStringLiteral("Database Cleanup"),
           QStringLiteral("The database is being optimized.  The application may go unresponsive while working in "
                          "the background.  Please wait."));
}

core::WorkHandle WindowDatabaseCleanup::ShowWhileCleaningUp()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!mDoCleanup || !database)
        return {};
    const core::Work<void> work =
        core::WorkCarrier::Start<void>(QStringLiteral("The database clean-up"), [database](core::WorkControl& control) {
            const QString scope = QStringLiteral("WindowDatabaseCleanup.Timer1.Action");
            const storage::ExclusiveAccess access(*database, scope);
            // Under the exclusive access only this work runs statements on the connection, so the
            // interrupt reaches the clean-up's own statement.
            if (!control.SetInterrupt([database] { database->Interrupt(); }))
                return;
            try {
                DatabaseCleanupDue::Run(*database, control);
            } catch (...) {
                control.SetInterrupt({});
                throw;
            }
            control.SetInterrupt({});
        });
    work.WhenEnded(this, [this] { close(); });
    return work;
}

}  // namespace lumo::ui::tools
