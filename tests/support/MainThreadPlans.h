#pragma once

#include <QString>

namespace lumo::test {

// The rule that the window's thread does only bounded work, made checkable: once installed, a
// statement prepared on the main thread whose plan reads every row of the readings or of the
// history (a SCAN of MeterData or of the events table, or a temporary B-tree that sorts rows of
// them) fails the running test, with the statement and its plan. The engine plans a file
// without statistics as if each table held about a million rows, so the tests' small files get
// the plans of a large one.
void InstallMainThreadPlanCheck();

// The failure text for a statement and its plan, or empty when the plan is bounded.
QString MainThreadPlanViolation(const QString& statement, const QString& plan);

}  // namespace lumo::test
