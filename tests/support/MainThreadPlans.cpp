#include "support/MainThreadPlans.h"

#include "storage/StorageHooks.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>

namespace lumo::test {

namespace {

int gOwnDepth = 0;  // main thread only: the check runs on it alone

// Each entry: the program's statement (its start, as prepared) and who is moving it off the
// window's thread. Only statements of the program go here, never a test's own.
struct Known {
    const char* statement;
    const char* why;
};
const Known kKnown[] = {
    // The meter's row saved under a new number: the readings' ON UPDATE CASCADE rewrites every
    // reading of the meter. The renumbering is being moved onto the write lane.
    {R"(^UPDATE "Meter" SET .*"Number" = \?)",
     "the meter's new number cascades over its readings; the renumbering is being moved off the window's thread"},
    // A meter's settings file read by Import Settings (its newest reading, its checks, its count
    // and its readings, all in one stretch): the import is being moved onto the carrier.
    {R"(^SELECT \* FROM MeterData ORDER BY julianday\(Date\) DESC LIMIT 1$)",
     "the newest reading of a meter's file chosen for import; the import is being moved off the window's thread"},
    {R"(^SELECT 1 FROM "MeterData" WHERE length\(CAST\()",
     "the size check of a meter's file being imported; the import is being moved off the window's thread"},
    {R"(^SELECT COUNT\(\*\) AS Readings FROM MeterData$)",
     "the readings of a meter's file being imported; the import is being moved off the window's thread"},
    {R"(^SELECT \* FROM MeterData$)",
     "the readings of a meter's file being imported; the import is being moved off the window's thread"},
};

}  // namespace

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

TestsOwnStatements::TestsOwnStatements()
{
    ++gOwnDepth;
}

TestsOwnStatements::~TestsOwnStatements()
{
    --gOwnDepth;
}

QString KnownMainThreadStatement(const QString& statement)
{
    for (const Known& known : kKnown) {
        const QRegularExpression pattern(QString::fromUtf8(known.statement),
                                         QRegularExpression::DotMatchesEverythingOption);
        if (pattern.match(statement).hasMatch())
            return QString::fromUtf8(known.why);
    }
    return {};
}

void InstallMainThreadPlanCheck()
{
    storage::StorageHooks::SetMainThreadStatementCheck([](const QString& statement, const QString& plan) {
        if (gOwnDepth > 0)
            return;
        const QString violation = MainThreadPlanViolation(statement, plan);
        if (violation.isEmpty())
            return;
        if (const QString why = KnownMainThreadStatement(statement); !why.isEmpty()) {
            static QSet<QString> told;
            if (!told.contains(statement)) {
                told.insert(statement);
                std::fprintf(stderr, "Known statement on the window's thread (%s):\n%s\n", why.toUtf8().constData(),
                             violation.toUtf8().constData());
            }
            return;
        }
        ADD_FAILURE() << violation.toStdString();
    });
}

}  // namespace lumo::test
