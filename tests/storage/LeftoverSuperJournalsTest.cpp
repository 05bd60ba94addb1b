#include "storage/LeftoverSuperJournals.h"

#include "support/SqlFiles.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

using namespace lumo::storage;

// At the start, what an earlier release's killed commit left beside the database goes when no
// journal names it; what a journal names (a transaction still to be rolled back), another user's,
// a link, and names not of that form stay.
TEST(LeftoverSuperJournals, OnlyOursThatNoJournalNamesAreRemoved)
{
    const QString folder = QDir::homePath() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString database = folder + QStringLiteral("/Site.db");
    lumo::test::WriteFile(database, "the database");
    const QString listedGone = folder + QStringLiteral("/timezones.sqlite-journal");
    const QString listedHot = folder + QStringLiteral("/carriers.sqlite-journal");
    const auto path = [&folder](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    struct Case {
        const char* name;
        QByteArray contents;
        bool removed;
    };
    const Case cases[] = {
        {"Site.db-mj1234569A", "", true},
        {"Site.db-mjABCDEF9B", QFile::encodeName(listedGone) + '\0', true},
        {"Site.db-mj0000009C", QFile::encodeName(listedGone) + '\0' + QFile::encodeName(listedHot) + '\0',
         false},
        {"Site.db-mj1111119d", "", false}, // named by the database's own journal
        {"Site.db-mj2222229E", QFile::encodeName(listedHot) + '\0', true}, // named by another one
        {"Other.db-mj1234569A", "", false},
        {"Site.db-mj12345", "", false},
        {"Site.db-mj1234569A.txt", "", false},
        {"Site.db-mjXYZ45698", "", false},
    };
    for (const Case& c : cases)
        lumo::test::WriteFile(path(c.name), c.contents);
    lumo::test::WriteFile(listedHot, QByteArray(512, 'j') + lumo::test::SuperJournalPointer(QFile::encodeName(
                                                                path("Site.db-mj0000009C"))));
    lumo::test::WriteFile(database + QStringLiteral("-journal"),
                          QByteArray(512, 'j') +
                              lumo::test::SuperJournalPointer(QFile::encodeName(path("Site.db-mj1111119d"))));
    // A link of that form, and a file of another user's (the test runs as root: else there is none).
    lumo::test::WriteFile(QDir::homePath() + QStringLiteral("/kept.txt"), "the user's");
    ASSERT_TRUE(QFile::link(QDir::homePath() + QStringLiteral("/kept.txt"), path("Site.db-mj3333339F")));
    lumo::test::WriteFile(path("Site.db-mj4444449A"), "");
    const bool otherOwner =
        ::chown(QFile::encodeName(path("Site.db-mj4444449A")).constData(), 65534, 65534) == 0;

    const QStringList removed = RemoveLeftoverSuperJournals(database);

    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(path(c.name)), !c.removed);
        if (c.removed)
            expected << path(c.name);
    }
    std::sort(expected.begin(), expected.end());
    QStringList got = removed;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(QFileInfo(path("Site.db-mj3333339F")).isSymLink());
    EXPECT_EQ(lumo::test::FileBytes(QDir::homePath() + QStringLiteral("/kept.txt")), "the user's");
    if (otherOwner) {
        EXPECT_TRUE(QFileInfo::exists(path("Site.db-mj4444449A")));
    }
    EXPECT_TRUE(QFileInfo::exists(listedHot));
    EXPECT_TRUE(QFileInfo::exists(database + QStringLiteral("-journal")));
    EXPECT_EQ(lumo::test::FileBytes(database), "the database");
}
