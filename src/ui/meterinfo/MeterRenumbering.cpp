#include "ui/meterinfo/MeterRenumbering.h"

#include "platform/DialogService.h"
#include "ui/controls/ProgressSheet.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace lumo::ui::meterinfo {

namespace {

// Either road; `owed`: the meter has taken the number.
bool UnderSheet(QWidget* window, meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter,
                qint64 number, const std::shared_ptr<meters::Meter>& settings,
                meters::MeterManager::RenumberDone ended, bool owed)
{
    QPointer<controls::ProgressSheet> sheet = new controls::ProgressSheet(
        QStringLiteral("RenumberProgress"), QStringLiteral("Moving the readings to the new meter number..."), window);
    sheet->ProgressBar1->setRange(0, 0);
    if (owed) {
        // The meter has its new number: nothing can stop the record from following it. Without
        // an enabled Cancel, Escape and Ctrl+W do nothing either, and no close box is offered;
        // the sheet says why it stays.
        sheet->CancelButton->setEnabled(false);
        sheet->CancelButton->hide();
        sheet->setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* why = new QLabel(
            QStringLiteral(
                "The meter now answers to the meter number %1, and its readings are being moved to "
                "it. If Vantrel Lumo is quit now, the move is finished at the next start.")
                .arg(number),
            sheet);
        why->setObjectName(QStringLiteral("Explanation"));
        why->setWordWrap(true);
        why->setGeometry(20, 74, 410, 48);
        sheet->setFixedSize(450, 134);
    }
    QPointer<QWidget> owner(window);
    meters::MeterManager::RenumberDone told =
        [owner, owed, ended = std::move(ended)](const meters::MeterManager::RenumberOutcome& outcome) {
            if (!outcome.renumbered && !outcome.failure.isEmpty()) {
                platform::MessageRequest request;
                request.message = QStringLiteral("The meter could not be saved.");
                request.explanation = outcome.failure;
                if (owed) {
                    if (!request.explanation.endsWith(QLatin1Char('.')))
                        request.explanation += QLatin1Char('.');
                    request.explanation +=
                        QStringLiteral("\n\nThe meter now answers only to the meter number %1. ")
                            .arg(outcome.newNumber);
                    // Without the note of the move owed (its write was refused too), the note of the
                    // number sent, written before the frame went out, still stands: the next start
                    // asks the meter and moves the readings once it answers to the new number.
                    request.explanation +=
                        outcome.owed
                            ? QStringLiteral("Vantrel Lumo moves its readings to that number at the next start, "
                                             "before the meter is read.")
                            : QStringLiteral("At the next start Vantrel Lumo asks the meter for that number and "
                                             "moves its readings to it, before the meter is read.");
                }
                request.icon = platform::DialogIcon::Stop;
                request.parent = owner;
                platform::Dialogs().ShowMessage(request);
            }
            if (ended)
                ended(outcome);
        };
    const core::WorkHandle work = owed ? manager.RenumberToTakenNumber(meter, number, std::move(told), window)
                                       : manager.RenumberMeter(meter, number, settings, std::move(told), window);
    if (!work.IsValid()) {
        delete sheet;
        return false;
    }
    QObject::connect(sheet, &controls::ProgressSheet::WorkEnded, sheet, [sheet] { sheet->deleteLater(); });
    sheet->Follow(work);
    sheet->open();
    return true;
}

}  // namespace

bool RenumberUnderSheet(QWidget* window, meters::MeterManager& manager,
                        const std::shared_ptr<meters::Meter>& meter, qint64 number,
                        const std::shared_ptr<meters::Meter>& settings, meters::MeterManager::RenumberDone ended)
{
    return UnderSheet(window, manager, meter, number, settings, std::move(ended), false);
}

bool FollowTakenNumberUnderSheet(QWidget* window, meters::MeterManager& manager,
                                 const std::shared_ptr<meters::Meter>& meter, qint64 number,
                                 meters::MeterManager::RenumberDone ended)
{
    return UnderSheet(window, manager, meter, number, nullptr, std::move(ended), true);
}

}  // namespace lumo::ui::meterinfo
