#include "support/MainThreadPlans.h"

#include "storage/StorageHooks.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>

namespace lumo::test {

namespace {

int gOwnDepth = 0;  // main thread only: the check runs on it alone

// Each entry: a statement of the program (its start, as prepared) whose plan reads the readings
// but whose run, as the program uses it on the window's thread, does not, and why. Only
// statements of the program go here, never a test's own.
struct Known {
    const char* statement;
    const char* why;
};
const Known kKnown[] = {
    // The meter's row saved with all its columns (MeterManager::SaveMeter): its plan holds the
    // readings' ON UPDATE CASCADE, which the engine runs only when the number changes; a new
    // number goes through the renumbering on the write lane instead.
    {R"(^UPDATE "Meter" SET .*"Number" = \?)",
     "the meter's row saved with its number unchanged; the cascade over its readings runs only for a new number"},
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
