#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumo::bench {

// Runs a program with an argument list (no shell) and waits; stdin and stdout may be files
// (stdout is dropped otherwise). Ends the bench with the program's error text when it fails.
void RunTool(const QString& program, const QStringList& arguments, const QString& in = {}, const QString& out = {});

// Keeps the best (shortest) time seen under `name`.
void RecordBest(const char* name, double seconds);

// The best time kept under `name` (0 when none).
double BestTime(const char* name);

// Prints the best times of `ours` and `baseline` and their ratio, and whether it is within
// `goal` (none when `goal` is 0). Prints nothing while either has no time.
void PrintRatio(const char* ours, const char* baseline, double goal);

// Runs the event loop until `done` answers true (true) or `timeoutMs` have passed (false).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace lumo::bench
