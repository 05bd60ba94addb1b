#pragma once

#include <QString>

#include <utility>

namespace lumo::test {

// The rule that the window's thread does only bounded work, made checkable: once installed, a
// statement of the program run on the main thread whose plan reads every row of the readings
// or of the history (a SCAN of MeterData or of the events table, or a temporary B-tree that sorts
// rows of them) fails the running test, with the statement and its plan. The engine plans a file
// without statistics as if each table held about a million rows, so the tests' small files get
// the plans of a large one. The windows' suites have it installed from their start.
void InstallMainThreadPlanCheck();

// The failure text for a statement and its plan, or empty when the plan is bounded.
QString MainThreadPlanViolation(const QString& statement, const QString& plan);

// The test's own statements: while one lives, the statements prepared on the main thread are the
// test's, not the program's, and the check leaves them alone (the file, meters and readings that a
// fixture prepares, what a test changes in its file to arrange a case). Scopes nest.
class TestsOwnStatements final {
public:
    TestsOwnStatements();
    ~TestsOwnStatements();
    TestsOwnStatements(const TestsOwnStatements&) = delete;
    TestsOwnStatements& operator=(const TestsOwnStatements&) = delete;
};

// Runs `work` as the test's own and answers what it answers.
template <typename Work>
decltype(auto) AsTestsOwn(Work&& work)
{
    const TestsOwnStatements own;
    return std::forward<Work>(work)();
}

}  // namespace lumo::test
