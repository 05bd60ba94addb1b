#pragma once

#include "ui/controls/InfiniteListbox.h"

#include "core/notify/NotificationReceiver.h"
#include "storage/RecordSet.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace lumo::meters {
class MeterManager;
}
namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class LumoDatabase;
}

namespace lumo::ui::controls {

class MeterListbox;

// The stored readings of the meter selected in the meter list, newest first: the reading's id in
// the hidden column 0 and the computer's date and time of the reading, in the computer's current
// zone, in column 1 (its tag: the instant in seconds, the key of the column's sort). Further pages
// of BatchCount readings load from the database without blocking while the user scrolls to the
// end; after a successful read of the selected meter its readings are inserted at the top,
// keeping the rows in view. Main thread; the page query runs on a storage worker.
class ReadingListbox final : public InfiniteListbox, public core::NotificationReceiver {
    Q_OBJECT
public:
    explicit ReadingListbox(QWidget* parent = nullptr);
    ~ReadingListbox() override;

    // Where the list learns which meter is selected, how meters are looked up, and which database
    // it asks (the application database when none is set).
    void SetMeterList(MeterListbox* meterList) { mMeterList = meterList; }
    void SetMeterManager(std::weak_ptr<meters::MeterManager> manager) { mMeterManager = std::move(manager); }
    std::shared_ptr<meters::MeterManager> MeterManager() const { return mMeterManager.lock(); }
    void SetDatabase(storage::LumoDatabase* database) { mDatabase = database; }

    // The main window's design: 2 columns "0%, 100%", headings " " and "Readings", BatchCount 250,
    // rows 20 high.
    void ApplyMainWindowDesign();

    void AddRowRegular(const readings::MeterData& reading);
    // A page of readings, each as AddRowRegular lists it (null entries left out).
    void AddRowsRegular(const std::vector<std::shared_ptr<readings::MeterData>>& readings);
    void AddRowKeepScrollPosition(const QList<std::shared_ptr<readings::MeterData>>& readings);
    void AddRowKeepScrollPositionForInfiniteListbox(const readings::MeterData& reading);
    void ReadingsReturned(const storage::RecordSetPtr& records, bool error, const QString& message);
    void Notify(const core::Notification& notification) override;
    bool IsMeterDataSelected() const { return ListIndex() >= 0; }
    qint64 ReturnSelectedMeterDataId() const;
    // Empties the list for another meter: a page still on its way is dropped when it comes.
    void DeleteAllRows();
    // While the owner's first page is on its way no further page is asked for, so that no reading
    // is listed twice; releasing checks the scroll position again.
    void HoldPaging(bool hold);

    bool IsLoading() const { return mLoading; }
    bool EndReached() const { return mEndReached; }
    // The id of the oldest reading listed (0: none), which the next page follows.
    qint64 OldestListedReadingId() const;
    // The text of a reading's date in column 1 and its sort key.
    static QString DateText(const QDateTime& computerDate);
    // The same with today's date given (Date::SQLDate of now).
    static QString DateText(const QDateTime& computerDate, const QString& today);

signals:
    void Open();

protected:
    void OpenEvent() override;
    void OnLoadMore(qint64 lastRow, qint64 count) override;
    bool CompareRows(int row1, int row2, int column, qint64& result) override;

private:
    // `zone`: the computer's zone; `today`: Date::SQLDate of now.
    void AddRowRegular(const readings::MeterData& reading, const QString& zone, const QString& today);
    QStringList RowTexts(const readings::MeterData& reading) const;
    // The first row into an empty list appends the zone's offset to the heading, by whichever road
    // it comes (the first page, a reading just stored, a page further down).
    void ShowZoneInHeading(const QString& zone);
    void SetCellTags(int row, const readings::MeterData& reading);
    qint64 SelectedMeterId() const;

    QPointer<MeterListbox> mMeterList;
    std::weak_ptr<meters::MeterManager> mMeterManager;
    storage::LumoDatabase* mDatabase = nullptr;
    bool mLoading = false;
    bool mEndReached = false;
    qint64 mGeneration = 0;
};

}  // namespace lumo::ui::controls
