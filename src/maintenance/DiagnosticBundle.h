#pragma once

#include "core/tasks/WorkCarrier.h"
#include "maintenance/FormData.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumo::maintenance {

// The body of a diagnostic upload, written beside the window: a work on the carrier makes the
// database part (copy, clearing of secrets, vacuum, gzip) and writes the whole multipart body
// into a file of a new temporary folder (the user's alone), so that neither the window's thread
// nor memory carries the database. The work words its stages in its progress (StageText), which
// the window's sheet follows; once it has ended without error, the window posts the file. The
// folder is recorded in the settings (DiagnosticFolders) from before it is made until it has been
// removed. A bundle that fails or is stopped removes its folder before its work ends; destroying
// the bundle stops the work and removes the folder beside the window (a work on the carrier, as
// the folder may hold hundreds of megabytes), once the bundle's work has ended. What a process
// that ended first left, the next start removes. Main thread, but for the work it owns.
class DiagnosticBundle final {
public:
    // What the upload sends, taken from the window on its thread: values, handed on as copies.
    struct Contents {
        QString databaseFile;
        QString preferences; // the native preferences as JSON
        QString comment;
        QString email;
        QString salt;
        // The key proving the upload's origin, asked for where the form is made (on the bundle's
        // worker: it may wait for the keychain). Called with no lock held.
        std::function<QString()> key;
        bool includeScreenshots = false;
        QList<QImage> screenshots;
    };
    // The form of an upload (any thread): the database without its secrets, the preferences,
    // the comment, the address, the version, the salt and key and, when included, the
    // screenshots, in that order.
    static FormData Form(const Contents& contents);

    // What the progress says of a stage, with the share done when known (negative: not).
    static QString StageText(FormStage stage, double percent);

    // Starts the work on the form of `contents` (a copy of them) in a new folder of
    // `temporaryFolder`, which the work records and makes beside the window as its first step.
    // When no folder can be made there, the work fails with the system's reason.
    DiagnosticBundle(Contents contents, const QString& temporaryFolder);
    ~DiagnosticBundle();
    DiagnosticBundle(const DiagnosticBundle&) = delete;
    DiagnosticBundle& operator=(const DiagnosticBundle&) = delete;

    // Removes the folders that bundles of a program that ended without its clean-up (a kill, a
    // crash) left: only folders recorded as bundles made them, with the bundle's name, of this
    // user, real folders (never through a link), and none that a running bundle holds; then
    // forgets them. Answers the folders removed. Any thread.
    static QStringList RemoveLeftovers();
    static inline const QString kFolderPrefix = QStringLiteral("Lumo Diagnostics-");
    static inline const QString kLockName = QStringLiteral("bundle.lock");

    bool Finished() const;
    // After Finished: the reason it failed (the system's own words), empty when it did not.
    QString Error() const;
    // After Finished without error: the body's file (removed with the bundle).
    QString File() const;
    // After Finished without error: the form's boundary.
    QString Boundary() const;
    // The folder the bundle writes in (removed with the bundle); empty until its work has made it.
    QString Folder() const;
    // The bundle's work on the carrier: to stop it and wait.
    core::WorkHandle Handle() const;
    // Told on the thread that removes the bundle's folder, as the removal begins. Before the
    // bundle goes.
    void SetRemovalObserver(std::function<void()> observer);

    struct State;

private:
    std::shared_ptr<State> mState;
    core::Work<QString> mWork; // answers the form's boundary
};

} // namespace lumo::maintenance
