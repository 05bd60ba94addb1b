#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumo::meters {
class Meter;
}
namespace lumo::readings {
class MeterData;
}

namespace lumo::events {

class DataTrigger;
class TriggerActionRecord;

// One action to run for a firing or a test run: after a reading (`reading` set) or after a
// communication error (`error` set, the reading null). `causes` are the trigger's cause texts.
struct ActionRun {
    const DataTrigger& trigger;
    TriggerActionRecord& action;
    std::shared_ptr<meters::Meter> meter;
    std::shared_ptr<const readings::MeterData> reading;
    std::optional<qint64> error;
    QStringList causes;
};

// Runs one action: writes its history line, fills its message template, sends the e-mail or
// text message or switches the relay. Called on the trigger engine's thread (a firing) or on the
// main thread (a test run from the editor), one action after another; an exception it raises ends
// the firing (the remaining actions, the restart mark, the hold-off and the save are skipped).
using ActionPerformer = std::function<void(const ActionRun& run)>;
// Installs (or, with an empty function, removes) the performer. Until one is installed, firing
// still posts its notification, writes its history line, marks and saves the trigger, and runs
// no action. Thread-safe.
void InstallActionPerformer(ActionPerformer performer);
ActionPerformer InstalledActionPerformer();

// The leak detector of a leak-detection trigger, known by its stored text.
class TriggerLeakDetector {
public:
    virtual ~TriggerLeakDetector() = default;
    // Feeds one reading; unless `silent`, posts the detector's progress notifications.
    virtual void Accumulate(const readings::MeterData& reading, bool silent) = 0;
    // 0 undecided, 1 no leak found, 2 leak found.
    virtual qint64 LeakDetected(qint64 meterNumber, bool silent) = 0;
    // 0 fire only on a leak, 1 only on no leak, 2 either way.
    virtual qint64 TriggerIf() const = 0;
    virtual void Initialise(const QString& label, bool forTest) = 0;
    virtual void SetupForTest() = 0;
    virtual QString HumanString() const = 0;
    // The stored text ("V2.2;..."), in the C locale.
    virtual QString ToText() const = 0;
    // A detector of its own with the same settings and nothing collected.
    virtual std::shared_ptr<TriggerLeakDetector> Copy() const = 0;
};
// The detector for a stored text: one shared object per distinct text, so that what it has
// collected survives the trigger being loaded afresh.
using LeakDetectorFactory = std::function<std::shared_ptr<TriggerLeakDetector>(const QString& text)>;
// Installs (or removes) the factory. Until one is installed a leak trigger keeps its text and
// never decides. Thread-safe.
void InstallLeakDetectorFactory(LeakDetectorFactory factory);
std::shared_ptr<TriggerLeakDetector> LeakDetectorFromText(const QString& text);

}  // namespace lumo::events
