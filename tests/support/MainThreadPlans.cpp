#include "support/MainThreadPlans.h"

#include "storage/StorageHooks.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumo::test {

QString MainThreadPlanViolation(const QString& statement, const QString& plan)
{
    static const QRegularExpression grows(QStringLiteral("\\b(SCAN|SEARCH) TABLE (MeterData|events)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scan(QStringLiteral("\\bSCAN TABLE (MeterData|events)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    const bool scans = scan.match(plan).hasMatch();
    const bool sorts = plan.contains(QLatin1String("TEMP B-TREE")) && grows.match(plan).hasMatch();
    if (!scans && !sorts)
        return {};
    return QStringLiteral("A statement on the window's thread %1 the readings or the history:\n%2\nplan:\n%3")
        .arg(scans ? QStringLiteral("scans") : QStringLiteral("sorts"), statement, plan);
}

void InstallMainThreadPlanCheck()
{
    storage::StorageHooks::SetMainThreadStatementCheck([](const QString& statement, const QString& plan) {
        const QString violation = MainThreadPlanViolation(statement, plan);
        if (!violation.isEmpty())
            ADD_FAILURE() << violation.toStdString();
    });
}

}  // namespace lumo::test
