// TEMPORARY: placeholders until the report worker and the summariser land in their own files,
// which replace this file. Running produces nothing yet; summarising leaves the readings as they
// are.
#include "events/reports/MeterReport.h"

#include <QDebug>

namespace lumo::events {

void MeterReport::Run(bool threaded)
{
    (void)threaded;
    qWarning().noquote() << "Report" << Name << "not produced: reports cannot run yet.";
}

void MeterReport::Summarize(std::vector<std::shared_ptr<readings::MeterData>>& readings)
{
    (void)readings;
}

}  // namespace lumo::events
