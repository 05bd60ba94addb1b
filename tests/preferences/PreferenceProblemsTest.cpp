/*
 * Checks that problems reported while a Deferral lives reach the installed reporter only when the
 * outermost one ends, in the order reported, and that without one a report goes out at once.
 */
#include "preferences/PreferenceProblems.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace lumo::preferences;

namespace {

TEST(PreferenceProblemsTest, DeferredReportsGoOutInOrderWhenTheScopeEnds)
{
    QStringList reports;
    PreferenceProblems::InstallReporter([&reports](const QString& file, const QString& problem) {
        reports.append(file + ":" + problem);
    });
    {
        PreferenceProblems::Deferral outer;
        PreferenceProblems::Report("a", "first");
        {
            PreferenceProblems::Deferral inner;
            PreferenceProblems::Report("b", "second");
        }
        EXPECT_TRUE(reports.isEmpty()) << "the inner scope hands its reports to the outer one";
        PreferenceProblems::Report("c", "third");
        EXPECT_TRUE(reports.isEmpty());
    }
    EXPECT_EQ(reports, (QStringList{"a:first", "b:second", "c:third"}));
    PreferenceProblems::Report("d", "now");
    EXPECT_EQ(reports.last(), QStringLiteral("d:now"));
    // The reporter holds a reference to the local list, so it is taken out before the list goes.
    PreferenceProblems::InstallReporter({});
}

}  // namespace
