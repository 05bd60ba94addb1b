#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <vector>
#include <functional>

namespace lumo::bench {

// Runs a program with an argument list (no shell) and waits; stdin and stdout may be files
// (stdout is dropped otherwise). Ends the bench with the program's error text when it fails.
void RunTool(const QString& program, const QStringList& arguments, const QString& in = {}, const QString& out = {});

// The value of the argument "--<name>=<value>" among `arguments`, else `fallback`.
inline QString Option(const QStringList& arguments, const QString& name, const QString& fallback)
{
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString& argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return fallback;
}

// Keeps the best (shortest) time seen under `name`.
void RecordBest(const char* name, double seconds);

// The best time kept under `name` (0 when none).
double BestTime(const char* name);

// The median of `values` (the upper one of an even count); 0 when there are none.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Prints the best times of `ours` and `baseline` and their ratio, and whether it is within
// `goal` (none when `goal` is 0). Prints nothing while either has no time.
void PrintRatio(const char* ours, const char* baseline, double goal);

// Runs the event loop, asleep between its events, until `done` answers true (true) or `timeoutMs`
// have passed (false).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// The longest gap between two turns of a 10 ms timer of the thread that made it, while it lives,
// less 10 ms: the longest that thread (the window's, in a bench) waited for its turn.
class TurnWatch {
public:
    TurnWatch();
    double LongestMs() const { return mLongest; }

private:
    QTimer mTimer;
    QElapsedTimer mSince;
    double mLongest = 0;
};

}  // namespace lumo::bench
