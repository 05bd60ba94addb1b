/*
 * Posts notifications to a centre and checks who receives them, in what order and on which thread.
 * Recorders note the names that reach Notify, so a shared log shows the order across receivers. A
 * post from the main thread has been delivered by the time Post returns, while one from a worker
 * waits until the main thread's event loop runs, which is why those tests wait with WaitUntil. The
 * last test looks at notification objects by themselves: their data lists, typed getters and the
 * exceptions for missing or mistyped data.
 */
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationReceiver.h"
#include "core/notify/Notifications.h"

#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <typeindex>

namespace lumo::core {
namespace {

// Records what it receives; an optional action runs inside Notify.
class Recorder : public NotificationReceiver {
public:
    // The log is borrowed and must outlive the recorder; with none given, names go into the
    // recorder's own list alone.
    explicit Recorder(QStringList* log = nullptr, QString tag = {}) : mLog(log), mTag(std::move(tag)) {}
    void Notify(const Notification& notification) override
    {
        // Holds for worker posts too, and it is why the recorder's fields need no lock.
        EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
        // Noted before the action runs, so a receiver whose action throws still shows that it was
        // reached, and a nested post is logged after the one that caused it.
        received << notification.Name();
        if (mLog)
            *mLog << mTag + QLatin1Char(':') + notification.Name();
        if (action)
            action(notification);
    }
    QStringList received;
    std::function<void(const Notification&)> action;

private:
    QStringList* mLog;
    QString mTag;
};

class NotificationCenterTest : public testing::Test {
protected:
    // Declared before the centre, so it is built first and destroyed last. Recorders local to a
    // test body are gone before either.
    test::TestApplication app;
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversInRegistrationOrderIgnoringCaseAndCountsDoubleRegistrations)
{
    QStringList log;
    Recorder a(&log, "a"), b(&log, "b");
    center.AddReceiver(&a, "notification_meter_busy");
    center.AddReceiver(&b, NotificationNames::Notification_Meter_Busy);
    // A second registration under the same name is kept as an entry of its own at the end, so one
    // post gives a, b, a.
    center.AddReceiver(&a, NotificationNames::Notification_Meter_Busy);
    center.AddReceiver(&a, "Other");

    center.Post(NotificationNames::Notification_Meter_Busy);
    // The log shows the name as posted, not the lower-case form that the first registration used.
    EXPECT_EQ(log, QStringList({"a:Notification_Meter_Busy", "b:Notification_Meter_Busy", "a:Notification_Meter_Busy"}));

    // One call takes away both of a's registrations for this name, again whatever the letter case,
    // but leaves its "Other" in place.
    center.RemoveMessageFromReceiver(&a, "NOTIFICATION_METER_BUSY");
    log.clear();
    center.Post(NotificationNames::Notification_Meter_Busy);
    center.Post("other");
    EXPECT_EQ(log, QStringList({"b:Notification_Meter_Busy", "a:other"}));

    center.RemoveReceiver(&a);
    log.clear();
    center.Post("Other");
    EXPECT_TRUE(log.isEmpty());
}

// A receiver subscribes by class: it gets the notifications of each class it names, in the order
// named, whatever letter case they were posted under, and those of no other class.
TEST_F(NotificationCenterTest, AReceiverSubscribesByClass)
{
    QStringList log;
    Recorder a(&log, "a");
    center.AddReceiver<Notifications::Meter_Added, Notifications::Meter_Edited>(&a);
    // Each class named makes its own registration, so one receiver counts twice here.
    EXPECT_EQ(center.InvokerCount(), 2);
    center.Post(QStringLiteral("NOTIFICATION_METER_EDITED"));
    center.Post(NotificationNames::Notification_Meter_Added);
    center.Post(NotificationNames::Notification_Meter_Busy);
    // The entries follow the order of the posts: Edited was posted first although Added was named
    // first.
    EXPECT_EQ(log, QStringList({"a:NOTIFICATION_METER_EDITED", "a:Notification_Meter_Added"}));
    center.RemoveReceiver(&a);
}

TEST_F(NotificationCenterTest, ReleasedReceiversAreSkippedAndCleanedUp)
{
    Recorder stays;
    auto gone = std::make_unique<Recorder>();
    center.AddReceiver(gone.get(), "X");
    center.AddReceiver(&stays, "X");
    // Destroyed without RemoveReceiver: the entry stays counted until the next post from the main
    // thread clears it.
    gone.reset();
    EXPECT_EQ(center.InvokerCount(), 2);
    center.Post("Nobody listens");  // a main-thread post cleans up even without a match
    EXPECT_EQ(center.InvokerCount(), 1);
    center.Post("X");
    EXPECT_EQ(stays.received, QStringList({"X"}));

    Recorder never;
    center.RemoveReceiver(&never);  // never registered: only dead ones would go
    EXPECT_EQ(center.InvokerCount(), 1);
}

TEST_F(NotificationCenterTest, FailingReceiverReachesCrashHandlerAndOthersStillReceive)
{
    Recorder failing, after;
    failing.action = [](const Notification& n) { n.Data(0); };  // no data list: nil-object failure
    // Registered ahead of the other receiver, so that one's entry proves the walk went on past the
    // exception.
    center.AddReceiver(&failing, "Boom");
    center.AddReceiver(&after, "Boom");
    center.Post("Boom");
    EXPECT_EQ(after.received, QStringList({"Boom"}));
    // The exception does not leave Post; it ends up as one failure recorded by the application.
    ASSERT_EQ(app.Failures().size(), 1);
    EXPECT_TRUE(app.Failures().first().startsWith("NilObjectException"));
}

TEST_F(NotificationCenterTest, NestedPostsAndRegistrationsDuringDispatch)
{
    QStringList log;
    Recorder outer(&log, "outer"), inner(&log, "inner"), late(&log, "late");
    center.AddReceiver(&outer, "A");
    center.AddReceiver(&inner, "B");
    outer.action = [&](const Notification& n) {
        if (n.Name() == "A") {
            center.Post("B");  // delivered in full before the outer walk goes on
            center.AddReceiver(&late, "A");  // reached by the same walk
        }
    };
    center.Post("A");
    // Were the nested post queued, "inner:B" would come last; were the walk made over a copy of
    // the list, "late:A" would be missing.
    EXPECT_EQ(log, QStringList({"outer:A", "inner:B", "late:A"}));
}

TEST_F(NotificationCenterTest, PostWithoutApplicationIsDropped)
{
    Recorder r;
    center.AddReceiver(&r, "X");
    InstallApp(nullptr);
    center.Post("X");
    // Put back before the check, so the rest of the test and the fixture's teardown have an
    // application again.
    InstallApp(&app);
    EXPECT_TRUE(r.received.isEmpty());
}

TEST_F(NotificationCenterTest, WorkerPostsArriveLaterInOrderWithoutLossOrDoubles)
{
    Recorder r;
    center.AddReceiver(&r, "A");
    center.AddReceiver(&r, "B");
    center.AddReceiver(&r, "C");
    std::thread worker([&] {
        center.Post("A");
        center.Post("B", {1});
        center.Post("C");
    });
    // Joined first, so the three posts have been made and the empty list below means they are
    // waiting, not that they are still to come.
    worker.join();
    EXPECT_TRUE(r.received.isEmpty());  // nothing before the main thread's timer
    ASSERT_TRUE(test::WaitUntil([&] { return r.received.size() == 3; }));
    EXPECT_EQ(r.received, QStringList({"A", "B", "C"}));

    // Several threads at once: every post arrives exactly once, each thread's in its own order.
    QStringList names;
    for (int t = 0; t < 4; ++t)
        center.AddReceiver(&r, QStringLiteral("T%1").arg(t));
    // The three names from the first part must go, or the count of 1000 (4 threads of 250 posts)
    // would be off.
    r.received.clear();
    r.action = nullptr;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                center.Post(std::make_shared<Notification>(QStringLiteral("T%1").arg(t), QVariantList{i}));
        });
    // Starts at -1 so that each thread's first number, 0, passes as last + 1.
    QList<int> last(4, -1);
    bool ordered = true;
    // Can be set while the workers are already posting: delivery needs this thread's event loop,
    // which does not run before the wait below.
    r.action = [&](const Notification& n) {
        const int t = n.Name().mid(1).toInt();
        const int i = n.Data(0).toInt();
        // After 4 only 5 passes: a double (4), a gap (6) or a swap turns the flag false, and it
        // stays false.
        ordered = ordered && i == last[t] + 1;
        last[t] = i;
    };
    for (auto& thread : threads)
        thread.join();
    // Waits for at least 1000, and the extra round of events then lets a surplus delivery show up
    // before the exact count is checked.
    ASSERT_TRUE(test::WaitUntil([&] { return r.received.size() >= 1000; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.received.size(), 1000);
    EXPECT_TRUE(ordered);
}

TEST_F(NotificationCenterTest, QueuedNotificationGoesToRegistrationsAtDrainTime)
{
    Recorder early, late;
    center.AddReceiver(&early, "Q");
    // The thread is joined at once, so the post is already queued when the registrations change.
    std::thread([&] { center.Post("Q"); }).join();
    center.RemoveReceiver(&early);
    center.AddReceiver(&late, "Q");
    ASSERT_TRUE(test::WaitUntil([&] { return !late.received.isEmpty(); }));
    EXPECT_TRUE(early.received.isEmpty());
}

// Every notification name of the system, as NotificationNames.h declares it (the outcome texts of
// "Notification_EmailSupport_SendEnd" are values, not names).
QStringList SystemNames()
{
    QFile header(QStringLiteral(LUMO_SOURCE_DIR "/src/core/notify/NotificationNames.h"));
    EXPECT_TRUE(header.open(QIODevice::ReadOnly));
    // Group 1 is the constant's identifier and group 2 its text; the filter below goes by the
    // identifier.
    static const QRegularExpression declaration(
        QStringLiteral(R"re(QLatin1String\s+(\w+)\(\s*"([^"]+)"\s*\))re"));
    QStringList names;
    for (auto match = declaration.globalMatch(QString::fromUtf8(header.readAll())); match.hasNext();) {
        const auto found = match.next();
        if (!found.captured(1).startsWith(QLatin1String("SendEnd")))
            names << found.captured(2);
    }
    return names;
}

// A post by name builds the class of that name, whatever the letter case it is written in, and
// keeps the name as written; each name has a class of its own, and a plain Notification carrying
// a name is of none of them. The centre hands the receivers that very object.
TEST_F(NotificationCenterTest, EveryNameOfTheSystemHasAClassOfItsOwn)
{
    const QStringList names = SystemNames();
    // Guards against a header that did not open or a pattern that no longer matches: with an empty
    // list the loop would check nothing and pass.
    ASSERT_GE(names.size(), 40);
    std::set<std::type_index> classes;
    for (const QString& name : names) {
        const NotificationPtr made = Notifications::Make(name, nullptr);
        const std::type_index type(typeid(*made));
        EXPECT_NE(type, std::type_index(typeid(Notification))) << name.toStdString();
        // insert gives false when the type is already in the set, which means that two names build
        // the same class.
        EXPECT_TRUE(classes.insert(type).second) << name.toStdString() << " shares its class";
        const NotificationPtr upper = Notifications::Make(name.toUpper(), std::make_shared<QVariantList>());
        EXPECT_EQ(std::type_index(typeid(*upper)), type) << name.toStdString();
        EXPECT_EQ(upper->Name(), name.toUpper());
        ASSERT_NE(upper->Data(), nullptr);

        Recorder recorder;
        std::optional<std::type_index> received;
        QVariantList data;
        recorder.action = [&](const Notification& n) {
            // typeid on a reference to a polymorphic object gives its dynamic type, so this is the
            // class of the object delivered.
            received = typeid(n);
            data = n.Data() ? *n.Data() : QVariantList{QStringLiteral("none")};
        };
        center.AddReceiver(&recorder, name.toLower());
        center.Post(name.toUpper(), {qint64(7)});
        EXPECT_EQ(received, type) << name.toStdString();
        EXPECT_EQ(data, QVariantList{qint64(7)});
        // A ready-made object is passed on as it is, not rebuilt into the class its name stands
        // for.
        center.Post(std::make_shared<Notification>(name, QVariantList{}));
        EXPECT_EQ(received, std::type_index(typeid(Notification)));  // delivered, but of no class
        center.RemoveReceiver(&recorder);
    }
    EXPECT_EQ(std::type_index(typeid(*Notifications::Make(QStringLiteral("Nobody's"), nullptr))),
              std::type_index(typeid(Notification)));
}

TEST_F(NotificationCenterTest, SingletonIsOneCentreOnTheMainThread)
{
    NotificationCenter* first = nullptr;
    NotificationCenter* second = nullptr;
    // Both first calls come from worker threads, yet the centre must belong to the main thread.
    // Each thread writes its own pointer, read after the joins.
    std::thread a([&] { first = &NotificationCenterSingleton::NotificationManager(); });
    std::thread b([&] { second = &NotificationCenterSingleton::NotificationManager(); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->thread(), QCoreApplication::instance()->thread());
}

TEST(NotificationTest, DataListAndMeterClasses)
{
    Notification byName("BaudRateChange");
    EXPECT_EQ(byName.Data(), nullptr);
    EXPECT_THROW(byName.Data(0), NilObjectException);
    // An empty list differs from none: Data() is not null, and asking for element 0 is out of
    // bounds rather than a nil object.
    Notification empty(NotificationNames::Notification_EmailSupport_SendBegin, QVariantList());
    ASSERT_NE(empty.Data(), nullptr);
    EXPECT_TRUE(empty.Data()->isEmpty());
    EXPECT_THROW(empty.Data(0), OutOfBoundsException);

    Notifications::Meter_Verify_Success verified(7);
    EXPECT_EQ(verified.Name(), "Notification_Verify_Success");
    EXPECT_EQ(*verified.Data(), QVariantList({qint64(7), QString()}));

    Notifications::Meter_ErrorCommunicationProtocol error(12, 1, 0, "Timeout");
    EXPECT_EQ(error.MeterNumber(), 12);
    EXPECT_EQ(error.ErrorType(), 1);
    EXPECT_EQ(error.ErrorNum(), 0);
    EXPECT_EQ(error.ErrorMessage(), "Timeout");
    EXPECT_EQ(error.Data()->size(), 4);

    Notifications::Meter_RawCommand raw(3, true, "/?!");
    EXPECT_TRUE(raw.IsSending());
    EXPECT_EQ(raw.Command(), "/?!");
    Notifications::Meter_Busy busy(4, QString());
    // An empty text still takes its place in the list, so the size stays 2.
    EXPECT_EQ(busy.Data()->size(), 2);
    Notifications::Meter_SuccessChange changed(5);
    EXPECT_EQ(*changed.Data(), QVariantList({qint64(5), QString()}));

    struct Reading {
        int value;
    };
    auto reading = std::make_shared<Reading>(Reading{42});
    Notifications::Meter_SuccessReadRegularData read(9, QList<std::shared_ptr<Reading>>{reading});
    ASSERT_EQ(read.MeterData<Reading>().size(), 1);
    EXPECT_EQ(read.MeterData<Reading>().first().get(), reading.get());  // the poster's object
    // Asking for another element type throws instead of giving an empty list, so a wrong type
    // cannot pass for no data.
    EXPECT_THROW(read.MeterData<int>(), TypeMismatchException);
    Notifications::Meter_SuccessReadRegularData none(9, QList<std::shared_ptr<Reading>>{});
    EXPECT_TRUE(none.MeterData<Reading>().isEmpty());
}

}  // namespace
}  // namespace lumo::core
