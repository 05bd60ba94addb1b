/*
 * Feeds a table of working-copy states to ButtonsFor and compares the five button flags it returns
 * with the expected ones. Each row is independent of the others, so rows can be added or reordered
 * freely, and a mismatch is reported with the row's own description.
 */
#include "ui/eventmanager/EditorPageRules.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

namespace Rules = ui::eventmanager::EditorPageRules;

// The buttons of the Triggers and Reports pages for each state of the working copy.
TEST(EditorPageRulesTest, ButtonsFollowTheWorkingCopy)
{
    // Rows are filled by position: after the description come the four arguments of ButtonsFor in
    // call order, then the five expected flags. All nine are bool, so a swapped pair still
    // compiles.
    struct Case {
        const char* what;
        bool loaded, complete, modified, rowSelected;
        bool deleteAndCopy, revert, save, exportFile, importFile;
    };
    // In these rows a selected row counts only while a copy is loaded, save needs loaded, complete
    // and modified together, and importFile is simply the opposite of modified.
    const Case cases[] = {
        {"nothing shown", false, false, false, false, false, false, false, false, true},
        {"nothing shown, a stale selection", false, false, false, true, false, false, false, false, true},
        {"a stored copy, unedited", true, true, false, true, true, false, false, true, true},
        {"a stored copy, edited", true, true, true, true, true, true, true, false, false},
        {"edited and incomplete", true, false, true, true, true, true, false, false, false},
        {"a new copy without a selected row", true, false, true, false, false, true, false, false, false},
        {"a complete new copy without a row", true, true, true, false, false, true, true, false, false},
        {"unedited and incomplete (an imported file)", true, false, false, true, true, false, false, true,
         true},
    };
    for (const Case& c : cases) {
        const Rules::EditorButtons buttons =
            Rules::ButtonsFor(c.loaded, c.complete, c.modified, c.rowSelected);
        EXPECT_EQ(buttons.deleteAndCopy, c.deleteAndCopy) << c.what;
        EXPECT_EQ(buttons.revert, c.revert) << c.what;
        EXPECT_EQ(buttons.save, c.save) << c.what;
        EXPECT_EQ(buttons.exportFile, c.exportFile) << c.what;
        EXPECT_EQ(buttons.importFile, c.importFile) << c.what;
    }
}

} // namespace
} // namespace lumo
