/*
 * Computes each animated value from the time since its start, so late or uneven ticks change how
 * often a value is reported but not the curve. Start stamps a record with the clock; Tick turns
 * the record's age into a value through ValueAt and drops the record at its end. Callbacks run
 * inside Tick and may call Start or Cancel, so its loop has to tolerate a list that changes under
 * it.
 */
#include "ui/controls/RizoroAnimations.h"

#include "core/util/Clock.h"

#include <algorithm>
#include <cmath>

namespace lumo::ui::controls::RizoroKit {

RizoroAnimations::RizoroAnimations(const core::Clock& clock) : mClock(clock) {}

void RizoroAnimations::Start(const QString& key, double startValue, double endValue, double seconds)
{
    const AnimationDetails details{startValue, endValue, double(mClock.MonotonicMicroseconds()), seconds};
    for (auto& entry : mEntries) {
        if (entry.Key == key) {
            // Replacing in place keeps keys unique, which is why Cancel and Tick can stop at the
            // first match.
            entry.Details = details;
            return;
        }
    }
    mEntries.append(Entry{key, details});
}

std::optional<RizoroAnimations::AnimationDetails> RizoroAnimations::Cancel(const QString& key)
{
    for (qsizetype i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].Key == key) {
            const AnimationDetails details = mEntries[i].Details;
            mEntries.removeAt(i);
            return details;
        }
    }
    return std::nullopt;
}

bool RizoroAnimations::IsRunning(const QString& key) const
{
    return std::any_of(mEntries.begin(), mEntries.end(),
                       [&](const Entry& entry) { return entry.Key == key; });
}

double RizoroAnimations::ValueAt(const AnimationDetails& details, double elapsed)
{
    // Returns EndValue itself, which the exact comparison in Tick relies on; a zero Duration also
    // ends here, before the division.
    if (elapsed >= details.Duration)
        return details.EndValue;
    // The curve starts fast and slows down: from 0 to 100 over 2 s, the value after 1 s is about
    // 70.7.
    double value = details.StartValue + (details.EndValue - details.StartValue) *
                                            std::sin((elapsed / details.Duration) * 1.5707963267948966);
    if (details.EndValue > details.StartValue)
        value = std::min(value, details.EndValue);
    else if (details.EndValue < details.StartValue)
        value = std::max(value, details.EndValue);
    else
        value = details.StartValue;
    return value;
}

void RizoroAnimations::Tick(const Step& step, const std::function<void()>& afterStep)
{
    // Going backwards, removing the entry at i does not shift those still to be visited.
    for (qsizetype i = mEntries.size() - 1; i >= 0; --i) {
        if (i >= mEntries.size())
            continue; // a step handler cancelled entries behind us
        // A copy, because a callback that changes mEntries could leave a reference dangling.
        const Entry entry = mEntries[i];
        const double elapsed = (double(mClock.MonotonicMicroseconds()) - entry.Details.StartTime) / 1000000.0;
        const double value = ValueAt(entry.Details, elapsed);
        if (step)
            step(entry.Key, value);
        if (afterStep)
            afterStep();
        if (value == entry.Details.EndValue) {
            // The handler may have restarted the key: drop only the run that ended here.
            for (qsizetype j = 0; j < mEntries.size(); ++j) {
                if (mEntries[j].Key == entry.Key) {
                    if (mEntries[j].Details.StartTime == entry.Details.StartTime &&
                        mEntries[j].Details.StartValue == entry.Details.StartValue &&
                        mEntries[j].Details.EndValue == entry.Details.EndValue)
                        mEntries.removeAt(j);
                    break;
                }
            }
        }
    }
}

} // namespace lumo::ui::controls::RizoroKit
