#include "app/help/HelpButton.h"

#include "app/help/InfoButton.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace lumo::app::help {
namespace {

// The button shows the help item its name gives, on the form it is made for, at the place's
// corner; an empty place moves nothing.
TEST(HelpButton, NamedPlacedAndParented)
{
    const struct {
        const char* label;
        QRect place;
        QPoint at;
    } cases[] = {
        {"placed", QRect(412, 20, 20, 20), QPoint(412, 20)},
        {"no place", QRect(), QPoint(0, 0)},
        {"an empty rectangle is no place", QRect(300, 40, 0, 0), QPoint(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget form;
        InfoButton* button = HelpButton(&form, QStringLiteral(" info_relay_action "), c.place);
        EXPECT_EQ(button->parentWidget(), &form);
        EXPECT_EQ(button->ID(), QStringLiteral("info_relay_action"));
        EXPECT_EQ(button->pos(), c.at);
        EXPECT_EQ(button->size(), QSize(20, 20));
    }
}

} // namespace
} // namespace lumo::app::help
