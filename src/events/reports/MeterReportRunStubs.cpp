// TEMPORARY: a placeholder until the report worker lands in its own file, which replaces this
// file. Running produces nothing yet.
#include "events/reports/MeterReport.h"

#include <QDebug>

namespace lumo::events {

void MeterReport::Run(bool threaded)
{
    (void)threaded;
    qWarning().noquote() << "Report" << Name << "not produced: reports cannot run yet.";
}

}  // namespace lumo::events
