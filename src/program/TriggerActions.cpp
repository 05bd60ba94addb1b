#include "program/TriggerActions.h"

#include "core/util/Application.h"
#include "events/DataTrigger.h"
#include "events/TriggerActionRecord.h"
#include "events/TriggerFiring.h"
#include "events/actions/DataTriggerAction.h"
#include "storage/RecordSet.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace lumo::program {

namespace {

// The stored action as the action module reads it: the same row of DataTriggerActions.
std::shared_ptr<events::DataTriggerAction> ActionOf(const events::TriggerActionRecord& record)
{
    QStringList columns{QStringLiteral("ID")};
    std::vector<QVariant> values{record.PersistentObjectInterface_Id()};
    for (const auto& [column, value] : record.ToDatabaseRecord().Columns()) {
        columns << column;
        values.push_back(value);
    }
    storage::RecordSet row(columns, {values});
    auto action = events::DataTriggerAction::FromRow(row);
    action->MeterNumber = record.MeterNumber;
    return action;
}

}  // namespace

void InstallTriggerActions()
{
    events::InstallActionPerformer([](const events::ActionRun& run) {
        // On the engine's thread: copy what the action needs, then perform it on the main thread,
        // where the action module's sending and relay switching live.
        auto action = ActionOf(run.action);
        events::TriggerFiring firing;
        firing.name = run.trigger.Name;
        firing.description = run.trigger.HumanString();
        firing.triggerType = run.trigger.TriggerType;
        firing.results = run.causes;
        auto meter = run.meter;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [action, firing, meter] {
                try {
                    action->Perform(firing, meter);
                } catch (...) {
                    core::HandleFailure(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace lumo::program
