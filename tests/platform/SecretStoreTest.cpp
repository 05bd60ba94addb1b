#include "platform/SecretStore.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace lumo::platform {
namespace {

// Each store must keep, replace and forget a secret the same way.
void ExerciseStore(SecretStore& store)
{
    const QString key = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_FALSE(store.Read(key).has_value());

    ASSERT_TRUE(store.Write(key, QStringLiteral("first")));
    EXPECT_EQ(store.Read(key).value_or(QString()), QStringLiteral("first"));

    ASSERT_TRUE(store.Write(key, QStringLiteral("sécond ✓")));
    EXPECT_EQ(store.Read(key).value_or(QString()), QStringLiteral("sécond ✓"));

    EXPECT_TRUE(store.Remove(key));
    EXPECT_FALSE(store.Read(key).has_value());
    EXPECT_TRUE(store.Remove(key)) << "removing a missing secret is not a failure";
}

TEST(SecretStoreTest, MemoryStoreKeepsReplacesAndForgets)
{
    MemorySecretStore store;
    ExerciseStore(store);
}

TEST(SecretStoreTest, SystemKeychainKeepsReplacesAndForgets)
{
    if (qgetenv("LUMO_KEYRING") != "1")
        GTEST_SKIP() << "no private Secret Service (run through scripts/with-keyring)";
    KeychainSecretStore store(QStringLiteral("Vantrel Lumo Tests"));
    ExerciseStore(store);
}

TEST(SecretStoreTest, EachTestStartsWithAnEmptyInstalledStore)
{
    EXPECT_FALSE(Secrets().Read(QStringLiteral("left-over")).has_value());
    Secrets().Write(QStringLiteral("left-over"), QStringLiteral("x"));
}

}  // namespace
}  // namespace lumo::platform
