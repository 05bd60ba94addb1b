#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// Reads from the main thread and from workers at the same time (the program's start-up reads
// meter keys on the main thread while the history store reads its key on a worker) all end.
TEST(SecretStoreTest, SystemKeychainAnswersSeveralThreadsAtOnce)
{
    if (qgetenv("LUMO_KEYRING") != "1")
        GTEST_SKIP() << "no private Secret Service (run through scripts/with-keyring)";
    KeychainSecretStore store(QStringLiteral("Vantrel Lumo Tests"));
    const QString key = QStringLiteral("threads-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(store.Write(key, QStringLiteral("shared")));
    std::atomic<int> answered{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            for (int n = 0; n < 3; ++n)
                if (store.Read(key).value_or(QString()) == QStringLiteral("shared"))
                    ++answered;
        });
    for (int n = 0; n < 3; ++n) {
        if (store.Read(key).value_or(QString()) == QStringLiteral("shared"))
            ++answered;
        QCoreApplication::processEvents();
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(answered.load(), 12);
    EXPECT_TRUE(store.Remove(key));
}

TEST(SecretStoreTest, EachTestStartsWithAnEmptyInstalledStore)
{
    EXPECT_FALSE(Secrets().Read(QStringLiteral("left-over")).has_value());
    Secrets().Write(QStringLiteral("left-over"), QStringLiteral("x"));
}

}  // namespace
}  // namespace lumo::platform
