#pragma once

#include "core/http/RequestBody.h"
#include "core/tasks/WorkCarrier.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace lumo::core {
class Clock;
}

namespace lumo::events {

class HistoryManager;
class MeterReport;

// Produces one run of a report definition: reads the readings of the report's range, lets the
// report summarise them, writes the CSV document through the export engine, e-mails it or saves it
// into a new time-stamped sub-folder of the report's folder, and records the run in the history.
//
// The worker holds a copy of the report of its own (MeterReport::Clone), made when it is made,
// so edits of the definition never reach a run under way. What the run needs of main-thread
// objects (the meter's e-mail body with its current values) is taken then too.
//
// Notifications (through the shared centre, delivered on the main thread): "NotificationReportStarted"
// (data: the report copy) once the readings are summarised; "Notification_ReportExport_SaveError"
// (data: the message) for every folder that cannot be made and every file that cannot be
// written; "NotificationReportFinished" (data: the report copy) only when the output was saved or
// handed to the e-mail sender. A run that failed records its failure in the history event's body
// and is never announced as finished.
class MeterReportWorker final : public std::enable_shared_from_this<MeterReportWorker> {
public:
    enum class Outcome {
        Finished, // saved or handed to the e-mail sender
        Failed,   // a folder, file, e-mail or the run itself failed; recorded in the history
        NotRun,   // a record range or format that names nothing: nothing produced
        Stopped,  // its stop was asked (a quit) before it delivered: nothing kept, nothing recorded
    };

    // Call on the thread that owns the report (the main thread for scheduled runs). `history`
    // null: the shared store.
    // Removes the sub-folders that runs ended by the end of their process left empty (those the
    // settings still name), and forgets the names. Start-up only, before any report runs.
    static void RemoveLeftoverFolders();
    static std::shared_ptr<MeterReportWorker> Create(const MeterReport& report, const core::Clock& clock,
                                                     HistoryManager* history = nullptr);
    ~MeterReportWorker();

    // True: as a work of the carrier, returning at once; false: on the calling thread.
    void Run(bool threaded);
    // As a work of the carrier, returning at once with it, as a scheduled run; `ended` then has
    // the run's outcome on the main thread (NotRun when a backup copies the database), with what
    // failed when it Failed (the history event's reasons), unless `context` is gone by then. Its
    // Cancel (a quit) stops the run at its next batch of readings: Stopped, with no file, mail or
    // history event. Main thread.
    using Ended = std::function<void(Outcome outcome, const QString& failure)>;
    core::WorkHandle Run(QObject* context, Ended ended);
    // One run on the calling thread. Never throws: a failure is recorded in the history, and told
    // in `failure` too when given. `stop` asked before the document is delivered ends the run
    // at its next batch as Stopped.
    Outcome Process(QString* failure = nullptr, const core::WorkStop& stop = core::WorkStop::Never());

    // Waits until every threaded run has ended (the quit path, before the e-mail sender stops).
    static void WaitForRuns();
    // Threaded runs under way.
    static int RunsUnderWay();

    // The save error message for a path, with the system's reason when it gave one.
    static QString SaveErrorMessage(const QString& path, const QString& reason = {});

private:
    core::WorkHandle Start(QObject* context, Ended ended);

    MeterReportWorker(std::shared_ptr<MeterReport> report, const core::Clock& clock, HistoryManager* history);
    // `failure`: what failed before the history event was made; `told`: what the event tells
    // failed after it was made.
    Outcome ProcessUnguarded(QString& failure, QString& told, const core::WorkStop& stop);
    // Makes sure a folder exists at `path`; false, with the save error posted, when it cannot be.
    // Makes the folder when missing; false, with `message` the failure told (the system's reason
    // too), when it is not a folder afterwards.
    bool CheckFolder(const QString& path, QString* message);
    // False, with `message` set to the save error message with the system's reason, when the
    // file could not be written (posted and logged too).
    bool WriteFile(const QString& path, const core::BodySourcePtr& document, QString* message);

    std::shared_ptr<MeterReport> mReport;
    const core::Clock& mClock;
    HistoryManager* mHistory;
    bool mMeterFound = false;
    QString mEmailBody; // the meter's body template with its values, taken at creation
};

} // namespace lumo::events

Q_DECLARE_METATYPE(std::shared_ptr<lumo::events::MeterReport>)
