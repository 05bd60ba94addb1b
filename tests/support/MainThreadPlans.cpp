/*
 * Judges query plan text by pattern and turns an unbounded plan into a test failure. The installed
 * hook hands each statement and plan it receives to that judgement, unless a depth counter says
 * the test is running statements of its own; scope objects raise and lower the counter.
 */
#include "support/MainThreadPlans.h"

#include "storage/StorageHooks.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumo::test {

namespace {

int gOwnDepth = 0;  // main thread only: the check runs on it alone

}  // namespace

QString MainThreadPlanViolation(const QString& statement, const QString& plan)
{
    static const QRegularExpression grows(QStringLiteral("\\b(SCAN|SEARCH) TABLE (MeterData|events)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scan(QStringLiteral("\\bSCAN TABLE (MeterData|events)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    const bool scans = scan.match(plan).hasMatch();
    // A temporary B-tree counts only beside one of the two tables: "SEARCH TABLE events" with "USE
    // TEMP B-TREE FOR ORDER BY" sorts, while the same search without the tree passes.
    const bool sorts = plan.contains(QLatin1String("TEMP B-TREE")) && grows.match(plan).hasMatch();
    if (!scans && !sorts)
        return {};
    // One arg call with three texts fills the places in a single pass, so a "%2" inside the
    // statement stays as it is.
    return QStringLiteral("A statement on the window's thread %1 the readings or the history:\n%2\nplan:\n%3")
        .arg(scans ? QStringLiteral("scans") : QStringLiteral("sorts"), statement, plan);
}

TestsOwnStatements::TestsOwnStatements()
{
    ++gOwnDepth;
}

TestsOwnStatements::~TestsOwnStatements()
{
    --gOwnDepth;
}

void InstallMainThreadPlanCheck()
{
    storage::StorageHooks::SetMainThreadStatementCheck([](const QString& statement, const QString& plan) {
        if (gOwnDepth > 0)
            return;
        const QString violation = MainThreadPlanViolation(statement, plan);
        if (violation.isEmpty())
            return;
        ADD_FAILURE() << violation.toStdString();
    });
}

}  // namespace lumo::test
