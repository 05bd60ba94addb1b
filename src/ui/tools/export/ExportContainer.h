#pragma once

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo::events {
class CSVMeterDataExporter;
}
namespace lumo::ui::controls {
class WorkProgress;
}

namespace lumo::ui::tools {

// One row of the export progress window: one output file of an export, the readings of one
// meter or of several meters together, over a range of whole days, in one of two CSV formats.
// The row streams the readings from the application database into the file as a work of the
// carrier, whose progress its bar and status line follow (controls::WorkProgress); the file takes
// its name only once it is whole, so a cancelled or failed export leaves nothing under that name.
// The row has finished once its work has ended and what it tells has been answered. Main thread.
class ExportContainer final : public QWidget {
    Q_OBJECT

public:
    // 0 plain CSV, 1 spreadsheet CSV.
    enum Formats { CSV = 0, ExcelCSV = 1 };

    struct MeterChoice {
        qint64 RowId = 0;
        qint64 Number = 0;
        QString Name;
    };

    ExportContainer(QString destination, QList<MeterChoice> meters, QStringList keys,
                    std::optional<QDateTime> startDate, std::optional<QDateTime> endDate, int format,
                    QWidget* parent = nullptr);
    ~ExportContainer() override;

    // The database file the readings come from; by default the application database's.
    void SetDatabaseFile(const QString& file) { mDatabaseFile = file; }
    // The sheet's Cancel, which the row's follower disables once the row's work was stopped
    // (also by a quit) and whose click stops it.
    void SetCancelButton(QPushButton* cancel);

    void Start();
    // Stops the row's work; the row finishes once the work has ended (at once when it never
    // began).
    void Cancel();
    bool Finished() const { return mCompleted; }
    bool Cancelled() const { return mCancelled; }
    // True once the row's file has been written (also with readings left out of it), and how
    // many readings were left out.
    bool Written() const { return mWritten; }
    quint64 SkippedReadings() const { return mSkipped; }

    QString Destination() const { return mDestination; }
    QString StatusText() const;
    int ProgressValue() const;
    int ProgressMaximum() const;

    // "Exporting 12,345 of 1,000,000 records..." (any thread)
    static QString ProgressText(quint64 done, quint64 total);

signals:
    void FinishedChanged();

private:
    void ExporterComplete();
    void ExporterStopped();
    void ExporterFailed(const QString& message);
    void Complete(const QString& status);
    void ShowStatus(const QString& status);

    QString mDestination;
    QList<MeterChoice> mMeters;
    QStringList mKeys;
    std::optional<QDateTime> mStartDate;
    std::optional<QDateTime> mEndDate;
    int mFormat;
    QString mDatabaseFile;
    events::CSVMeterDataExporter* mExporter = nullptr;
    controls::WorkProgress* mProgress = nullptr;
    QPointer<QPushButton> mCancelButton;
    bool mCancelled = false;
    bool mCompleted = false;
    bool mWritten = false;
    quint64 mSkipped = 0;
    QLabel* mLabel1;
    QProgressBar* mProgressBar;
    QLabel* mLabel2;
};

}  // namespace lumo::ui::tools
