#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumo::core {
class Clock;
}

namespace lumo::ui::controls::RizoroKit {

// Keyed, time-based value animations eased by a quarter sine, measured on the program's clock.
// A key names one animation; starting a key that runs replaces it. Plain class: the canvas
// control drives Tick from its 16 ms timer. Main thread.
class RizoroAnimations final {
public:
    struct AnimationDetails {
        double StartValue = 0;
        double EndValue = 0;
        double StartTime = 0; // microseconds on the clock's monotonic count
        double Duration = 0;  // seconds
    };
    using Step = std::function<void(const QString& key, double value)>;

    explicit RizoroAnimations(const core::Clock& clock);

    // Starts, or restarts from `startValue`, the animation under `key`.
    void Start(const QString& key, double startValue, double endValue, double seconds);
    // Removes the animation under `key`; answers its record when there was one.
    std::optional<AnimationDetails> Cancel(const QString& key);
    // One pass from the last entry to the first: reports each eased value through `step`, and
    // drops an entry once it has reported its end value. `afterStep` runs after every step.
    void Tick(const Step& step, const std::function<void()>& afterStep = {});

    bool IsEmpty() const { return mEntries.isEmpty(); }
    bool IsRunning(const QString& key) const;
    qsizetype Count() const { return mEntries.size(); }

    // The eased value of an animation `elapsed` seconds after its start (never past its end).
    static double ValueAt(const AnimationDetails& details, double elapsed);

private:
    struct Entry {
        QString Key;
        AnimationDetails Details;
    };
    const core::Clock& mClock;
    QList<Entry> mEntries; // in the order the keys were first started
};

} // namespace lumo::ui::controls::RizoroKit
