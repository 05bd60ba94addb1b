/*
 * Tests how changes are passed on: by data objects to observers of single properties, and by
 * subjects to observers of notifications. The observers write into a shared log, so the tests can
 * compare the order and number of calls as well as their content. The weak reference list is
 * tested by itself, including entries whose object has died. Identity is a theme throughout: equal
 * values are different objects, while two base pointers to one object are the same.
 */
#include "core/data/DataObject.h"
#include "core/notify/Notification.h"
#include "core/util/RuntimeException.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

// Logs each call as tag and property, such as "X:D". The log is held by plain pointer and must
// outlive the watcher, so the tests declare it first.
struct Watcher : ChangeNotificationReceiver {
    explicit Watcher(QString tag, QStringList* log) : mTag(std::move(tag)), mLog(log) {}
    void NoteChange(Observable&, const QString& propertyName, const ObjectRef&) override
    {
        *mLog << mTag + QLatin1Char(':') + propertyName;
    }
    QString mTag;
    QStringList* mLog;
};

// Has no receiver interface: it can be registered as an observer but has no way to be told.
struct NotAReceiver {
    int value = 0;
};

// Fills the inherited dependency map and makes the closure search callable from tests. An entry's
// list holds the names that depend on its key.
class Sample : public DataObject {
public:
    Sample(std::initializer_list<std::pair<QString, QStringList>> map)
    {
        for (const auto& [key, value] : map)
            mDependencyMap.insert(key, value);
    }
    QStringList Closure(const QString& name) { return FindDependentPropNames(name); }
};

TEST(DataObjectTest, DependencyClosureIsBreadthFirstAndEndsOnCycles)
{
    Sample sample{{"A", {"B", "C"}}, {"B", {"D", "A"}}, {"C", {"D"}}};
    // From A come B and C, then B adds D. The A under B and the D under C are already listed and
    // are not repeated, which is also what ends a cycle.
    EXPECT_EQ(sample.Closure("A"), QStringList({"A", "B", "C", "D"}));
    Sample cycle{{"A", {"B"}}, {"B", {"A"}}};
    EXPECT_EQ(cycle.Closure("A"), QStringList({"A", "B"}));
    EXPECT_EQ(cycle.Closure("B"), QStringList({"B", "A"}));
    EXPECT_EQ(Sample{}.Closure("Z"), QStringList({"Z"}));
}

TEST(DataObjectTest, NoticesReachObserversOfDerivedNamesAndOfEveryProperty)
{
    QStringList log;
    Sample sample{{"A", {"B", "C"}}, {"B", {"D", "A"}}, {"C", {"D"}}};
    auto x = std::make_shared<Watcher>("X", &log);
    auto y = std::make_shared<Watcher>("Y", &log);
    sample.AddObserver(x, "D");
    sample.AddObserver(y, "");
    sample.NotifyChange("A", nullptr);
    // D is reachable through both B and C but is announced once. X hears only of D, while Y hears
    // of every name in the closure.
    EXPECT_EQ(log, QStringList({"Y:A", "Y:B", "Y:C", "X:D", "Y:D"}));

    log.clear();
    sample.NotifyChange("", nullptr);  // observers of every property are told twice
    EXPECT_EQ(log, QStringList({"Y:", "Y:"}));
}

TEST(DataObjectTest, DoubleRegistrationRemovalAndGoneObservers)
{
    QStringList log;
    Sample sample{};
    sample.NotifyChange("P", nullptr);  // no observer map: nothing happens
    sample.RemoveObserver(std::make_shared<Watcher>("Q", &log), "P");

    auto w = std::make_shared<Watcher>("W", &log);
    auto plain = std::make_shared<NotAReceiver>();
    sample.AddObserver(w, "P");
    // A repeated registration is kept as a second entry, so one change is told twice.
    sample.AddObserver(w, "P");
    sample.AddObserver(plain, "P");
    sample.NotifyChange("P", nullptr);
    EXPECT_EQ(log, QStringList({"W:P", "W:P"}));

    // Takes away one of the two entries; the next line names another property and leaves the
    // remaining one alone.
    sample.RemoveObserver(w, "P");
    sample.RemoveObserver(w, "Other");
    log.clear();
    sample.NotifyChange("P", nullptr);
    EXPECT_EQ(log, QStringList({"W:P"}));

    // The sample does not keep its observers alive: this destroys the watcher, and the entry still
    // registered is passed over.
    w.reset();
    log.clear();
    sample.NotifyChange("P", nullptr);
    EXPECT_TRUE(log.isEmpty());
}

TEST(WeakRefArrayTest, IndexesIdentityAndDeadEntries)
{
    WeakRefArray array;
    // The upper bound is the last valid index, so -1 means empty.
    EXPECT_EQ(array.UBound(), -1);
    EXPECT_EQ(array.IndexOf(nullptr), -1);
    EXPECT_FALSE(array.Contains(std::make_shared<int>(1)));
    array.Cleanup();

    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(1);  // equal value, other object
    auto c = std::make_shared<int>(3);
    array.Append(a);
    array.Append(b);
    array.Append(c);
    EXPECT_EQ(array.IndexOf(b), 1);
    EXPECT_EQ(array.IndexOf(nullptr), -1);
    // Drops the only owner of the second object. Its entry stays in place, and a search for null,
    // which found nothing a moment ago, now finds it at index 1.
    b.reset();
    EXPECT_EQ(array.IndexOf(nullptr), 1);
    EXPECT_EQ(array.Item(1).object, nullptr);
    // The dead entry still counts, so the valid indexes are 0 to 2.
    EXPECT_THROW(array.Item(3), OutOfBoundsException);
    // The cast selects removal by index; Remove also takes an object reference.
    EXPECT_THROW(array.Remove(qint64(-1)), OutOfBoundsException);

    EXPECT_EQ(array.RemoveAndReturn(2).object, c);
    // After c is taken out, a and the dead entry remain. Cleanup drops the dead one, which leaves
    // a alone at index 0.
    array.Cleanup();
    EXPECT_EQ(array.UBound(), 0);
    array.Remove(ObjectRef(a));
    EXPECT_EQ(array.UBound(), -1);
}

struct OtherBase {
    virtual ~OtherBase() = default;
    int padding = 0;  // puts the receiver part at another address than the object
};
// The receiver is the second base, so a pointer to it differs from a pointer to the first base of
// the same object.
struct TwoBasedWatcher : OtherBase, Watcher {
    explicit TwoBasedWatcher(QStringList* log) : Watcher("T", log) {}
};

TEST(DataObjectTest, AnObserverIsRemovedThroughAnyOfItsBases)
{
    QStringList log;
    Sample sample{};
    auto watcher = std::make_shared<TwoBasedWatcher>(&log);
    const std::shared_ptr<OtherBase> asOther = watcher;
    const std::shared_ptr<Watcher> asWatcher = watcher;
    // If both addresses were equal, the test would pass without proving anything.
    ASSERT_NE(static_cast<const void*>(asOther.get()), static_cast<const void*>(asWatcher.get()));
    sample.AddObserver(asWatcher, "P");
    EXPECT_EQ(ObjectRef(asOther).Identity(), ObjectRef(asWatcher).Identity());
    // Added through one base and removed through the other: this works only because entries are
    // matched by the identity of the whole object.
    sample.RemoveObserver(asOther, "P");
    sample.NotifyChange("P", nullptr);
    EXPECT_TRUE(log.isEmpty());

    WeakRefArray array;
    array.Append(asOther);
    EXPECT_EQ(array.IndexOf(watcher), 0);
    EXPECT_EQ(array.Item(0).Identity(), ObjectRef(asWatcher).Identity());
}

struct Listener : ObserverInterface {
    explicit Listener(QStringList* log, QString tag) : mLog(log), mTag(std::move(tag)) {}
    void ObserverInterface_Update(SubjectInterface&, const Notification& notification) override
    {
        *mLog << mTag + QLatin1Char(':') + notification.Name();
        // Calling an empty std::function would throw, hence the check. The hook runs after the
        // entry is logged and lets a test change the subject in the middle of a round.
        if (onUpdate)
            onUpdate();
    }
    QStringList* mLog;
    QString mTag;
    std::function<void()> onUpdate;
};

TEST(SubjectInterfaceTest, TellsObserversRegisteredAtTheStartInOrder)
{
    QStringList log;
    SubjectInterface subject;
    auto first = std::make_shared<Listener>(&log, "1");
    auto second = std::make_shared<Listener>(&log, "2");
    subject.SubjectInterface_RegisterObserver(first);
    subject.SubjectInterface_RegisterObserver(second);
    subject.SubjectInterface_RegisterObserver(first);
    // Removes the second observer while the round is under way. It is still told, because the
    // round goes by the list as it stood at the start: 1, 2, 1.
    first->onUpdate = [&] { subject.SubjectInterface_RemoveObserver(second); };
    subject.SubjectInterface_NotifyObservers(Notification(QStringLiteral("Notification_Meter_Busy")));
    EXPECT_EQ(log, QStringList({"1:Notification_Meter_Busy", "2:Notification_Meter_Busy", "1:Notification_Meter_Busy"}));
    log.clear();
    first->onUpdate = nullptr;
    // Takes away one of the first observer's two registrations. With the second observer already
    // gone, a single call remains.
    subject.SubjectInterface_RemoveObserver(first);
    subject.SubjectInterface_NotifyObservers(Notification(QStringLiteral("M")));
    EXPECT_EQ(log, QStringList({"1:M"}));
}

}  // namespace
}  // namespace lumo::core
