#include "platform/SecretStore.h"
#include "platform/SecretOutcome.h"
#include "platform/SecretService.h"
#include "support/ChildProcess.h"
#include "support/MemoryBackedSecretStore.h"
#include "support/QtPrinters.h"
#include "support/SecretServiceCalls.h"
#include "support/SilentKeychain.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lumo::platform {
namespace {

// Each store must keep, replace and forget a secret the same way.
void ExerciseStore(SecretStore& store)
{
    const QString key = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A missing entry is no failure: callers tell "none yet" from "could not be read" by the error.
    QString error;
    EXPECT_FALSE(store.Read(key, &error).has_value());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    ASSERT_TRUE(store.Write(key, QStringLiteral("first")));
    EXPECT_EQ(store.Read(key).value_or(QString()), QStringLiteral("first"));

    ASSERT_TRUE(store.Write(key, QStringLiteral("sécond ✓")));
    EXPECT_EQ(store.Read(key).value_or(QString()), QStringLiteral("sécond ✓"));

    EXPECT_TRUE(store.Remove(key));
    EXPECT_FALSE(store.Read(key, &error).has_value());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(store.Remove(key)) << "removing a missing secret is not a failure";

    // A change nobody waits for is done for every call after it.
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    const auto told = [&](bool done, const QString&) {
        refused += done ? 0 : 1;
        ++answered;
    };
    store.KeepLater(key, QStringLiteral("later"), told);
    EXPECT_EQ(store.Read(key).value_or(QString()), QStringLiteral("later"));
    store.KeepLater(key, std::nullopt, told);
    EXPECT_FALSE(store.Read(key).has_value());
    EXPECT_TRUE(test::WaitUntil([&] { return answered.load() == 2; }, 60000));
    EXPECT_EQ(refused.load(), 0);
}

// What a store keeps as it is is not written again; a removal asks nothing first; a store that
// cannot be read is written.
TEST(SecretStoreTest, KeepingASecretChangesOnlyWhatTheStoreDoesNotKeepAsItIs)
{
    class NotingStore final : public test::MemoryBackedSecretStore {
    public:
        bool Write(const QString& key, const QString& secret, QString* error = nullptr) override
        {
            Calls << "write";
            return Inner.Write(key, secret, error);
        }
        std::optional<QString> Read(const QString& key, QString* error = nullptr) override
        {
            Calls << "read";
            if (!Unreadable)
                return Inner.Read(key, error);
            *error = QStringLiteral("No keychain service");
            return std::nullopt;
        }
        bool Remove(const QString& key, QString* error = nullptr) override
        {
            Calls << "remove";
            return Inner.Remove(key, error);
        }
        QStringList Calls;
        bool Unreadable = false;
    } store;
    const struct {
        const char* what;
        std::optional<QString> secret;
        bool unreadable;
        QStringList calls;
    } cases[] = {
        {"a new secret", QStringLiteral("1"), false, {"read", "write"}},
        {"the same again", QStringLiteral("1"), false, {"read"}},
        {"another", QStringLiteral("2"), false, {"read", "write"}},
        {"the same, the store unreadable", QStringLiteral("2"), true, {"read", "write"}},
        {"none", std::nullopt, false, {"remove"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.Calls.clear();
        store.Unreadable = c.unreadable;
        EXPECT_TRUE(KeepSecret(store, QStringLiteral("k"), c.secret));
        EXPECT_EQ(store.Calls, c.calls);
        EXPECT_EQ(store.Inner.Read(QStringLiteral("k")), c.secret);
    }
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

// What the meters and the history rely on: an entry the keychain does not hold is answered as
// absent (no secret, no error), never as a failure to read, whether the service has other
// entries, has none at all, or held the entry once; the same through the retrying store the
// program installs over the keychain.
TEST(SecretStoreTest, SystemKeychainAnswersAMissingEntryAsAbsentNotAsAnError)
{
    if (qgetenv("LUMO_KEYRING") != "1")
        GTEST_SKIP() << "no private Secret Service (run through scripts/with-keyring)";
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto keychain = std::make_shared<KeychainSecretStore>(QStringLiteral("Vantrel Lumo Tests"));
    ASSERT_TRUE(keychain->Write(QStringLiteral("present-") + unique, QStringLiteral("x")));
    ASSERT_TRUE(keychain->Write(QStringLiteral("removed-") + unique, QStringLiteral("x")));
    ASSERT_TRUE(keychain->Remove(QStringLiteral("removed-") + unique));
    auto emptyService = std::make_shared<KeychainSecretStore>(QStringLiteral("Vantrel Lumo Empty ") + unique);
    auto retrying = std::make_shared<RetryingSecretStore>(keychain);

    struct Case {
        const char* name;
        std::shared_ptr<SecretStore> store;
        QString key;
    };
    const std::vector<Case> cases = {
        {"never written", keychain, QStringLiteral("never-") + unique},
        {"removed", keychain, QStringLiteral("removed-") + unique},
        {"service without entries", emptyService, QStringLiteral("any-") + unique},
        {"through the retrying store", retrying, QStringLiteral("never-") + unique},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(c.store->Read(c.key, &error).has_value());
        EXPECT_TRUE(error.isEmpty()) << "absent, not a failure: " << error.toStdString();
    }
    EXPECT_EQ(keychain->Read(QStringLiteral("present-") + unique).value_or(QString()).toStdString(), "x");
    EXPECT_TRUE(keychain->Remove(QStringLiteral("present-") + unique));
}

// A keychain locked under the program (its collection locked through the Secret Service; the
// unlock prompt cannot show in a session without a display, as when it is dismissed) tells every
// call it refuses as locked, in the same words: a read of an entry it holds (never as absent), a
// write (never as a refusal of access) and a removal of an entry it holds, which stays (never as
// done); an entry it does not hold stays absent. The same through the retrying store. While the
// program's start holds its answers (LockedEntriesAskedOnce) the service is asked the same number
// of times however many entries are read; outside it, once for each entry the keychain answers as
// not there. Locking the shared session's keyring would fail the tests beside this one: the test
// runs again in a keychain session of its own.
TEST(SecretStoreTest, ALockedKeychainIsToldFromAnEntryItDoesNotHold)
{
    if (qgetenv("LUMO_KEYRING") != "1")
        GTEST_SKIP() << "no private Secret Service (run through scripts/with-keyring)";
    if (qEnvironmentVariable("LUMO_OWN_KEYRING_SESSION") != QLatin1String("1")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LUMO_IN_KEYRING_SESSION"));
        environment.insert(QStringLiteral("LUMO_OWN_KEYRING_SESSION"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QStringLiteral(LUMO_SOURCE_DIR "/scripts/with-keyring"),
            {QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=SecretStoreTest.ALockedKeychainIsToldFromAnEntryItDoesNotHold")});
        const bool ended = child.waitForStarted(60000) && child.waitForFinished(110000);
        if (!ended) {
            child.kill();
            child.waitForFinished(60000);
        }
        const QByteArray output = child.readAll();
        EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        // The session's keyring and bus end by themselves once their session has: this process
        // adopts them meanwhile.
        EXPECT_TRUE(test::WaitUntil([] { return test::RunningDescendants().empty(); }));
        return;
    }
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto keychain = std::make_shared<KeychainSecretStore>(QStringLiteral("Vantrel Lumo Tests"));
    auto retrying = std::make_shared<RetryingSecretStore>(keychain);
    const QStringList kept = {QStringLiteral("kept-1-") + unique, QStringLiteral("kept-2-") + unique};
    for (const QString& key : kept)
        ASSERT_TRUE(keychain->Write(key, QStringLiteral("x")));
    EXPECT_TRUE(keychain->TellsLockedFromAbsent());
    EXPECT_TRUE(retrying->TellsLockedFromAbsent());

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage alias = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage collection = bus.call(alias);
    ASSERT_EQ(collection.type(), QDBusMessage::ReplyMessage) << collection.errorMessage().toStdString();
    const QDBusObjectPath path = qdbus_cast<QDBusObjectPath>(collection.arguments().value(0));
    QDBusMessage lock = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{path});
    const QDBusMessage locked = bus.call(lock);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    QDBusMessage property = QDBusMessage::createMethodCall(
        service, path.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    property << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage isLocked = bus.call(property);
    ASSERT_EQ(isLocked.type(), QDBusMessage::ReplyMessage) << isLocked.errorMessage().toStdString();
    ASSERT_TRUE(qdbus_cast<QDBusVariant>(isLocked.arguments().value(0)).variant().toBool())
        << "the keyring is locked";

    const std::string lockedWords = KeychainLockedError().toStdString();
    for (const auto& store : std::vector<std::shared_ptr<SecretStore>>{keychain, retrying}) {
        SCOPED_TRACE(store == keychain ? "the keychain" : "through the retrying store");
        QString error;
        EXPECT_FALSE(store->Read(kept[0], &error).has_value());
        EXPECT_EQ(error.toStdString(), lockedWords) << "locked, not absent";
        error.clear();
        EXPECT_FALSE(store->Read(QStringLiteral("never-") + unique, &error).has_value());
        EXPECT_TRUE(error.isEmpty()) << "absent: " << error.toStdString();
        EXPECT_FALSE(store->Write(QStringLiteral("new-") + unique, QStringLiteral("y"), &error));
        EXPECT_EQ(error.toStdString(), lockedWords) << "a write is refused as locked";
        EXPECT_TRUE(store->TellsLockedFromAbsent());
    }
    QString error;
    EXPECT_FALSE(keychain->Remove(kept[1], &error)) << "a removal the locked keychain did not make";
    EXPECT_EQ(error.toStdString(), lockedWords);
    error.clear();
    EXPECT_FALSE(keychain->Read(kept[1], &error).has_value());
    EXPECT_EQ(error.toStdString(), lockedWords) << "the entry stays";

    // The questions to the service, counted on the bus, for reads of one entry it holds and of
    // `absent` entries it does not: while the answers are held, as many for 1 as for 20.
    test::SecretServiceCalls calls;
    ASSERT_TRUE(calls.Ready()) << "no monitor of the session bus";
    std::map<int, int> asked;
    for (const int absent : {1, 20}) {
        LockedEntriesAskedOnce once;
        const int before = calls.Count();
        for (int i = 0; i < absent; ++i) {
            error.clear();
            EXPECT_FALSE(keychain->Read(QStringLiteral("absent-%1-").arg(i) + unique, &error).has_value());
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_FALSE(keychain->Read(kept[0], &error).has_value());
            EXPECT_EQ(error.toStdString(), lockedWords);
        }
        asked[absent] = calls.Count() - before;
    }
    EXPECT_GT(asked[1], 0) << "the service was asked";
    EXPECT_EQ(asked[20], asked[1]) << "the questions grow with the entries read";
    const int before = calls.Count();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(keychain->Read(QStringLiteral("absent-%1-").arg(i) + unique, &error).has_value());
    EXPECT_EQ(calls.Count() - before, 3) << "without the held answers, one question for each";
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

// The end of the program's use of the keychain (the program's end) answers a call still open on a
// keychain that shows its password prompt as "no answer", never as an empty secret (from which the
// history once made a new key while the process ended), and every later call the same way. In a
// child process: the keychain stays stopped for the rest of its process.
TEST(SecretStoreTest, ACallOpenWhenTheKeychainStopsGetsNoAnswerNotAnEmptySecret)
{
    if (!test::RunsInAChild("LUMO_KEYCHAIN_STOP_CHILD"))
        return;
    test::SilentKeychainBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus of the test's own";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    KeychainSecretStore store(QStringLiteral("Vantrel Lumo Tests"));
    std::optional<QString> answer;
    QString error;
    std::thread caller([&] { answer = store.Read(QStringLiteral("held"), &error); });
    const bool asked = test::WaitUntil([&] { return bus.Questions() > 0; }, 60000);
    StopKeychain();
    caller.join();
    ASSERT_TRUE(asked) << "the keychain was never asked";
    EXPECT_FALSE(answer.has_value()) << "an empty secret: \"" << answer.value_or(QString()).toStdString() << "\"";
    EXPECT_EQ(error.toStdString(), NoAnswerError().toStdString());

    QString later;
    EXPECT_FALSE(store.Write(QStringLiteral("later"), QStringLiteral("x"), &later));
    EXPECT_EQ(later.toStdString(), NoAnswerError().toStdString());
}

// A keychain writes its file to the disk at each change: a change nobody waits for leaves the
// calling thread turning while the keychain has not answered (this one never does), and is told
// unanswered once the program's use of the keychain ends. In a child process: the keychain stays
// stopped for the rest of its process.
TEST(SecretStoreTest, AChangeNobodyWaitsForLeavesTheCallerTurningWhileTheKeychainIsSilent)
{
    if (!test::RunsInAChild("LUMO_KEYCHAIN_LATER_CHILD"))
        return;
    test::SilentKeychainBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus of the test's own";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    KeychainSecretStore store(QStringLiteral("Vantrel Lumo Tests"));
    std::atomic<int> answers{0};
    std::atomic<int> done{0};
    const auto told = [&](bool kept, const QString& error) {
        done += kept ? 1 : 0;
        if (!kept) {
            EXPECT_EQ(error.toStdString(), NoAnswerError().toStdString());
        }
        ++answers;
    };
    store.KeepLater(QStringLiteral("held"), QStringLiteral("x"), told);
    int turns = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&turns] { ++turns; });
    probe.start();
    EXPECT_TRUE(test::WaitUntil([&] { return bus.Questions() > 0 && turns >= 10; }, 60000))
        << "asked: " << bus.Questions() << ", turns: " << turns;
    EXPECT_EQ(answers.load(), 0) << "the keychain has not answered";
    StopKeychain();
    EXPECT_TRUE(test::WaitUntil([&] { return answers.load() == 1; }, 60000));
    EXPECT_EQ(done.load(), 0);
}

// A secret the user saves has one outcome, told once on the main thread: kept, refused with the
// store's reason, or not answered within the keychain's limit. An answer after the limit is not
// told again, though what the store did stays done; a store over the keychain still lets go of
// what it held then.
TEST(SecretStoreTest, ASavedSecretIsToldOnceKeptRefusedOrNotAnswered)
{
    struct Case {
        const char* name;
        bool answers;
        bool done;
        const char* told;  // "": kept
        bool fromWorker;   // asked from a thread of its own (a send's readiness check)
    };
    const QString noAnswer = NoAnswerError();
    for (const Case& c : {Case{"kept", true, true, "", false},
                          Case{"refused", true, false, "The keychain is locked", false},
                          Case{"no answer", false, false, nullptr, false},
                          Case{"no answer, asked from a worker", false, false, nullptr, true}}) {
        SCOPED_TRACE(c.name);
        auto keychain = std::make_shared<test::AnsweringLaterSecretStore>();
        auto store = std::make_shared<RetryingSecretStore>(keychain);
        InstallSecretStore(store);
        QObject context;
        QStringList told;
        const auto ask = [&] {
            KeepSecretsTold(&context,
                            {{QStringLiteral("Database 1 SMTP Password"), QStringLiteral("pw")},
                             {QStringLiteral("Database 1 Meter 2 ApiKey"), std::nullopt}},
                            [&told](const QString& failure) {
                                EXPECT_EQ(QThread::currentThread(), qApp->thread());
                                told << failure;
                            });
        };
        if (c.fromWorker)
            std::thread(ask).join();
        else
            ask();
        EXPECT_TRUE(told.isEmpty()) << "nothing before the store answers";
        ASSERT_EQ(keychain->Held.size(), 2u);
        if (c.answers) {
            keychain->AnswerHeld(c.done, QString::fromLatin1(c.told));
            ASSERT_TRUE(test::WaitUntil([&] { return !told.isEmpty(); }));
            EXPECT_EQ(told, QStringList{QString::fromLatin1(c.told)});
        } else {
            ASSERT_TRUE(test::WaitUntil([&] { return !told.isEmpty(); }));
            EXPECT_EQ(told, QStringList{noAnswer});
            EXPECT_EQ(store->PendingCount(), 2) << "held until the keychain takes it";
            keychain->AnswerHeld(true);  // late
            QCoreApplication::processEvents();
            EXPECT_EQ(told.size(), 1) << "told once";
            EXPECT_EQ(store->PendingCount(), 0);
            EXPECT_EQ(keychain->Inner.Read(QStringLiteral("Database 1 SMTP Password")), QStringLiteral("pw"));
        }
    }
    InstallSecretStore(std::make_shared<MemorySecretStore>());

    // The words: that it was not stored, why, and what to do, for either reason.
    for (const QString& reason : {noAnswer, QStringLiteral("The keychain is locked")}) {
        const MessageRequest request = SecretNotStoredRequest(reason);
        EXPECT_EQ(request.message, QStringLiteral("The password or key was not stored in the keychain."));
        EXPECT_TRUE(request.explanation.startsWith(reason)) << request.explanation.toStdString();
        EXPECT_TRUE(request.explanation.contains(QStringLiteral("enter it again after the next start")));
    }
    EXPECT_TRUE(SecretNotStoredRequest(noAnswer).explanation.contains(
        QStringLiteral("If the keychain asks for its password, answer it")));

    // The kind each failure is decided by: a locked keychain or any other refusal is no late answer.
    const std::vector<std::pair<QString, SecretFailure>> kinds{
        {QString(), SecretFailure::None},
        {noAnswer, SecretFailure::NoAnswer},
        {KeychainLockedError(), SecretFailure::Locked},
        {KeychainFailureWords(int(QKeychain::AccessDenied), QStringLiteral("denied")),
         SecretFailure::Refused},
        {QStringLiteral("The keychain refused it and gave no reason."), SecretFailure::Refused}};
    for (const auto& [reason, kind] : kinds)
        EXPECT_EQ(SecretFailureOf(reason), kind) << reason.toStdString();
    EXPECT_FALSE(
        SecretNotStoredRequest(KeychainLockedError())
            .explanation.contains(QStringLiteral("If the keychain asks for its password, answer it")));
    // A locked keychain is to be unlocked, not made available.
    EXPECT_TRUE(SecretNotStoredRequest(KeychainLockedError())
                    .explanation.contains(QStringLiteral("Unlock the keychain")))
        << SecretNotStoredRequest(KeychainLockedError()).explanation.toStdString();
}

// Three keys of one save that the keychain answers one by one are told once, after the third
// answer, with the first refusal among them if there was one.
TEST(SecretStoreTest, KeysAnsweredOneByOneAreToldAfterTheLast)
{
    struct Case {
        const char* name;
        bool firstDone;
        QString told;
    };
    for (const Case& c : {Case{"all kept", true, QString()},
                          Case{"the first refused", false, QStringLiteral("The keychain is locked")}}) {
        SCOPED_TRACE(c.name);
        auto keychain = std::make_shared<test::AnsweringLaterSecretStore>();
        InstallSecretStore(std::make_shared<RetryingSecretStore>(keychain));
        QObject context;
        QStringList told;
        KeepSecretsTold(&context,
                        {{QStringLiteral("Database 1 Meter 2 Password"), QStringLiteral("pw")},
                         {QStringLiteral("Database 1 Meter 2 ApiKey"), QStringLiteral("key")},
                         {QStringLiteral("Database 1 SMTP Password"), std::nullopt}},
                        [&told](const QString& failure) { told << failure; });
        std::vector<test::AnsweringLaterSecretStore::Change> held;
        held.swap(keychain->Held);
        ASSERT_EQ(held.size(), 3u);
        for (std::size_t i = 0; i < held.size(); ++i) {
            const bool done = i > 0 || c.firstDone;
            if (done)
                KeepSecret(keychain->Inner, held[i].key, held[i].secret);
            held[i].answer(done, done ? QString() : QStringLiteral("The keychain is locked"));
            QCoreApplication::processEvents();
            if (i + 1 < held.size()) {
                EXPECT_EQ(told, QStringList()) << "told after answer " << i + 1;
            }
        }
        ASSERT_TRUE(test::WaitUntil([&] { return !told.isEmpty(); }));
        EXPECT_EQ(told, QStringList{c.told});
    }
    InstallSecretStore(std::make_shared<MemorySecretStore>());
}

// The same over the system keychain when it is installed but never answers.
TEST(SecretStoreTest, ASavedSecretIsToldNotStoredWhenTheKeychainNeverAnswers)
{
    if (!test::RunsInAChild("LUMO_KEYCHAIN_SILENT_SAVE_CHILD"))
        return;
    test::SilentKeychainBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus of the test's own";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    auto store = std::make_shared<RetryingSecretStore>(
        std::make_shared<KeychainSecretStore>(QStringLiteral("Vantrel Lumo Tests")));
    InstallSecretStore(store);
    QObject context;
    QStringList told;
    KeepSecretsTold(&context, {{QStringLiteral("held"), QStringLiteral("x")}},
                    [&told](const QString& failure) { told << failure; });
    ASSERT_TRUE(test::WaitUntil([&] { return !told.isEmpty(); }, 60000));
    EXPECT_GT(bus.Questions(), 0) << "the keychain was asked";
    EXPECT_EQ(told, QStringList{NoAnswerError()});
    EXPECT_EQ(store->Read(QStringLiteral("held")), QStringLiteral("x")) << "held while the program runs";
    StopKeychain();
}

TEST(SecretStoreTest, EachTestStartsWithAnEmptyInstalledStore)
{
    EXPECT_FALSE(Secrets().Read(QStringLiteral("left-over")).has_value());
    Secrets().Write(QStringLiteral("left-over"), QStringLiteral("x"));
}

}  // namespace
}  // namespace lumo::platform

namespace lumo::platform {
namespace {

// Without a keychain a secret is held in memory, read back meanwhile, and written once the
// keychain takes it again; a removal waits the same way.
TEST(SecretStoreTest, RefusedSecretsAreHeldAndWrittenWhenTheKeychainComesBack)
{
    auto keychain = std::make_shared<MemorySecretStore>();
    RetryingSecretStore store(keychain);
    ASSERT_TRUE(store.Write(QStringLiteral("kept"), QStringLiteral("old")));
    ASSERT_TRUE(store.Write(QStringLiteral("gone"), QStringLiteral("x")));

    keychain->Refuse(QStringLiteral("The keychain is locked"));
    QString error;
    EXPECT_FALSE(store.Write(QStringLiteral("kept"), QStringLiteral("new"), &error));
    EXPECT_EQ(error, QStringLiteral("The keychain is locked"));
    EXPECT_FALSE(store.Remove(QStringLiteral("gone")));
    EXPECT_EQ(store.Read(QStringLiteral("kept")), QStringLiteral("new"));
    EXPECT_FALSE(store.Read(QStringLiteral("gone")).has_value());
    EXPECT_EQ(store.RetryPending(), 2) << "still refused: both held";

    keychain->Refuse(QString());
    EXPECT_EQ(keychain->Read(QStringLiteral("kept")), QStringLiteral("old"));
    EXPECT_EQ(store.RetryPending(), 0);
    EXPECT_EQ(keychain->Read(QStringLiteral("kept")), QStringLiteral("new"));
    EXPECT_FALSE(keychain->Read(QStringLiteral("gone")).has_value());
    EXPECT_EQ(store.PendingCount(), 0);
}

// A change nobody waits for: reads answer it at once, and it is held as a refused write is until
// the store has done it.
TEST(SecretStoreTest, AChangeNobodyWaitsForIsHeldUntilTheStoreHasDoneIt)
{
    auto keychain = std::make_shared<test::AnsweringLaterSecretStore>();
    auto store = std::make_shared<RetryingSecretStore>(keychain);
    ASSERT_TRUE(store->Write(QStringLiteral("done"), QStringLiteral("1")));
    ASSERT_TRUE(store->Write(QStringLiteral("refused"), QStringLiteral("2")));
    std::vector<bool> told;
    store->KeepLater(QStringLiteral("done"), std::nullopt, [&told](bool done, const QString&) { told.push_back(done); });
    store->KeepLater(QStringLiteral("written"), QStringLiteral("3"));
    EXPECT_FALSE(store->Read(QStringLiteral("done")).has_value());
    EXPECT_EQ(store->Read(QStringLiteral("written")), QStringLiteral("3"));
    EXPECT_EQ(keychain->Inner.Read(QStringLiteral("done")), QStringLiteral("1")) << "the store has not answered yet";
    store->KeepLater(QStringLiteral("refused"), std::nullopt);
    ASSERT_EQ(keychain->Held.size(), 3u);
    auto refusedOne = std::move(keychain->Held.back());
    keychain->Held.pop_back();

    keychain->AnswerHeld(true);
    refusedOne.answer(false, QStringLiteral("The keychain is locked"));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_FALSE(store->HeldInMemory(QStringLiteral("done")));
    EXPECT_FALSE(store->HeldInMemory(QStringLiteral("written")));
    EXPECT_EQ(keychain->Inner.Read(QStringLiteral("written")), QStringLiteral("3"));
    EXPECT_TRUE(store->HeldInMemory(QStringLiteral("refused")));
    EXPECT_FALSE(store->Read(QStringLiteral("refused")).has_value());
    EXPECT_EQ(store->RetryPending(), 0);
    EXPECT_FALSE(keychain->Inner.Read(QStringLiteral("refused")).has_value());
}

TEST(SecretStoreTest, ARefusingMemoryStoreFailsLikeTheKeychain)
{
    MemorySecretStore store;
    ASSERT_TRUE(store.Write(QStringLiteral("k"), QStringLiteral("v")));
    store.Refuse(QStringLiteral("No keychain service"));
    QString error;
    EXPECT_FALSE(store.Read(QStringLiteral("k"), &error).has_value());
    EXPECT_EQ(error, QStringLiteral("No keychain service"));
    EXPECT_FALSE(store.Remove(QStringLiteral("k")));
    store.Refuse(QString());
    EXPECT_EQ(store.Read(QStringLiteral("k")), QStringLiteral("v"));
}

// Where a keychain call goes. Above all, a call made after the application has gone, when the
// keychain's thread has stopped, is answered at once: asked of the stopped thread it would wait the
// whole time limit for an answer that never comes, at every secret a quit under load still asks for.
TEST(SecretStoreTest, ACallGoesWhereTheKeychainCanAnswerIt)
{
    const struct {
        const char* label;
        bool started, stopped, onKeychainThread, openPastLimit;
        KeychainRoute route;
    } cases[] = {
        {"before the application gives the thread", false, false, false, false, KeychainRoute::Here},
        {"the usual call", true, false, false, false, KeychainRoute::KeychainThread},
        {"an earlier job still open past the limit", true, false, false, true, KeychainRoute::NoAnswer},
        {"a job on the keychain's own thread", true, false, true, false, KeychainRoute::Here},
        {"after the application has gone", true, true, false, false, KeychainRoute::NoAnswer},
        {"after it has gone, with a job still open", true, true, false, true, KeychainRoute::NoAnswer},
        {"the last job on the stopping thread", true, true, true, false, KeychainRoute::Here},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RouteOfKeychainCall(c.started, c.stopped, c.onKeychainThread, c.openPastLimit), c.route) << c.label;
}

}  // namespace
}  // namespace lumo::platform

// What the keychain answered, as the user reads it: the library's kinds, and the Secret
// Service's own D-Bus texts that it passes on as "other", never the raw text.
TEST(SecretStoreTest, KeychainFailuresAreToldInWords)
{
    const struct {
        QKeychain::Error kind;
        QString raw;
        QString words;
    } cases[] = {
        {QKeychain::OtherError,
         QStringLiteral("Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"),
         QStringLiteral("The keychain has no collection to keep passwords in: no login keyring exists, or it is not "
                        "unlocked.")},
        {QKeychain::OtherError,
         QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files"),
         QStringLiteral("No keychain runs in this session (no Secret Service).")},
        {QKeychain::NoBackendAvailable, QStringLiteral("No keychain service available"),
         QStringLiteral("No keychain runs in this session (no Secret Service).")},
        {QKeychain::AccessDeniedByUser, QStringLiteral("User declined"),
         QStringLiteral("The keychain was not unlocked: the request was declined.")},
        {QKeychain::OtherError, QStringLiteral("Something new"), QStringLiteral("The keychain failed: Something new")},
        {QKeychain::OtherError, QString(), QStringLiteral("The keychain failed and gave no reason.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumo::platform::KeychainFailureWords(int(c.kind), c.raw).toStdString(), c.words.toStdString())
            << c.raw.toStdString();
}
