#include "core/util/OwnFileNames.h"

#include "support/QtPrinters.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

// A new name is hidden, beside the file it stands for, named after it, with 16 random lower-case
// hex digits and the suffix; two names are not the same; and it is of our form for that file alone.
TEST(OwnFileNames, ANewNameIsHiddenBesideItsFileWithARandomPart)
{
    const QString path = QStringLiteral("/home/user/.config/com.vantrel.lumo.json");
    const QString first = OwnFileNames::Beside(path, QStringLiteral(".saving"));
    const QString second = OwnFileNames::Beside(path, QStringLiteral(".saving"));
    EXPECT_EQ(QFileInfo(first).absolutePath(), QStringLiteral("/home/user/.config"));
    const QRegularExpression form(
        QStringLiteral("^\\.com\\.vantrel\\.lumo\\.json\\.lumo-[0-9a-f]{16}\\.saving$"));
    EXPECT_TRUE(form.match(QFileInfo(first).fileName()).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
    EXPECT_TRUE(OwnFileNames::IsOurs(QFileInfo(first).fileName(), QStringLiteral(".saving")));
    EXPECT_TRUE(OwnFileNames::IsOursBeside(QFileInfo(first).fileName(), path, QStringLiteral(".saving")));
    EXPECT_FALSE(OwnFileNames::IsOursBeside(
        QFileInfo(first).fileName(), QStringLiteral("/x/com.vantrel.lumo"), QStringLiteral(".saving")));
}

// Only our exact form is ours: a user's names like it (no random part, a random part of another
// length or letter case, another suffix or something after it, not hidden, an older form of a
// temporary name) are not; for one file, neither is a name of ours for another file.
TEST(OwnFileNames, OnlyTheExactFormIsOurs)
{
    struct Case {
        const char* name;
        bool ours;       // of our form with ".saving"
        bool oursBeside; // and for "com.vantrel.lumo.json"
        bool oursOrItsJournal = false; // of our form with ".saving", or its journal
    };
    const Case cases[] = {
        {".com.vantrel.lumo.json.lumo-0123456789abcdef.saving", true, true, true},
        {".Site.db.lumo-0123456789abcdef.saving", true, false, true},
        {".a b (2).lumo-ffffffffffffffff.saving", true, false, true},
        {"x.saving", false, false},
        {"com.vantrel.lumo.json.saving", false, false},
        {"com.vantrel.lumo.json.0123456789abcdef.saving", false, false},
        {".com.vantrel.lumo.json.saving", false, false},
        {"com.vantrel.lumo.json.lumo-0123456789abcdef.saving", false, false},
        {".com.vantrel.lumo.json.lumo-0123456789abcde.saving", false, false},
        {".com.vantrel.lumo.json.lumo-0123456789abcdef0.saving", false, false},
        {".com.vantrel.lumo.json.lumo-0123456789ABCDEF.saving", false, false},
        {".com.vantrel.lumo.json.lumo-zzzzzzzzzzzzzzzz.saving", false, false},
        {".com.vantrel.lumo.json.lumo-0123456789abcdef.saving-journal", false, false, true},
        {".com.vantrel.lumo.json.lumo-0123456789abcdef.saving-journal-journal", false, false},
        {".com.vantrel.lumo.json.saving-journal", false, false},
        {"com.vantrel.lumo.json.lumo-0123456789abcdef.saving-journal", false, false},
        {".com.vantrel.lumo.json.lumo-0123456789abcdef.saving\n", false, false},
        {".com.vantrel.lumo.json.lumo-0123456789abcdef.partial", false, false},
        {".foo.lumo-zzzz", false, false},
        {".lumo-0123456789abcdef.saving", false, false},
        {".xcom.vantrel.lumo.json.lumo-0123456789abcdef.saving", true, false, true},
        {".comXvantrel.lumo.json.lumo-0123456789abcdef.saving", true, false, true},
    };
    const QString path = QStringLiteral("/home/user/.config/com.vantrel.lumo.json");
    for (const Case& test : cases) {
        const QString name = QString::fromUtf8(test.name);
        EXPECT_EQ(OwnFileNames::IsOurs(name, QStringLiteral(".saving")), test.ours) << name.toStdString();
        EXPECT_EQ(OwnFileNames::IsOursBeside(name, path, QStringLiteral(".saving")), test.oursBeside)
            << name.toStdString();
        EXPECT_EQ(OwnFileNames::IsOursOrItsJournal(name, QStringLiteral(".saving")), test.oursOrItsJournal)
            << name.toStdString();
    }
}

} // namespace
} // namespace lumo::core
