#pragma once

#include "preferences/Preferences.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace lumo::preferences {

// How a change of a key reaches the disk: with the store's saves (held while the quit holds
// them), or at once, through every hold: a debt that a kill must not lose.
enum class SettingSave { WithTheStore, AtOnce };

// One key of the native preference store with its type. A key with a registered default reads
// that default when nothing is stored; a key without one reads its reader's default instead.
template <typename T>
struct NativeSetting {
    QString key;
    // The default of the reading site, for keys that have no registered default.
    std::optional<T> readerDefault;
    SettingSave save = SettingSave::WithTheStore;

    T Get(const Preferences& preferences) const
    {
        const QVariant value = readerDefault ? preferences.ValueWithDefault(key, QVariant::fromValue(*readerDefault))
                                             : preferences.Value(key);
        return value.template value<T>();
    }
    void Set(Preferences& preferences, const T& value) const
    {
        if (save == SettingSave::AtOnce)
            preferences.SetValueAtOnce(key, QVariant::fromValue(value));
        else
            preferences.SetValue(key, QVariant::fromValue(value));
    }
};

// The keys of the native preference store. The registered defaults themselves are built by
// ApplicationPreferences; the reader defaults are declared here.
struct NativePreferenceKeys final {
    // Keys with a registered default, in registration order.
    static inline const NativeSetting<bool> FirstLaunch{QStringLiteral("FirstLaunch"), {}};
    static inline const NativeSetting<QString> WindowMain{QStringLiteral("WindowMain"), {}};  // rectangle
    static inline const NativeSetting<bool> ShowDriversPrompt{QStringLiteral("ShowDriversPrompt"), {}};
    static inline const NativeSetting<bool> Paused{QStringLiteral("Paused"), {}};
    static inline const NativeSetting<qint64> SplitterActivity{QStringLiteral("SplitterActivity"), {}};
    static inline const NativeSetting<qint64> SplitterReadings{QStringLiteral("SplitterReadings"), {}};
    static inline const NativeSetting<qint64> SplitterData{QStringLiteral("SplitterData"), {}};
    static inline const NativeSetting<QString> WindowExportFolderItem{QStringLiteral("WindowExportFolderItem"), {}};
    static inline const NativeSetting<QString> LastTimezone{QStringLiteral("LastTimezone"), {}};
    static inline const NativeSetting<qint64> DefaultExportFormat{QStringLiteral("DefaultExportFormat"), {}};
    static inline const NativeSetting<QString> ContactAddress{QStringLiteral("ContactAddress"), {}};
    static inline const NativeSetting<QString> DatabaseFile{QStringLiteral("DatabaseFile"), {}};
    static inline const NativeSetting<QString> LastCarrier{QStringLiteral("Last Carrier"), {}};
    static inline const NativeSetting<QString> LastPhone{QStringLiteral("Last Phone"), {}};

    // Keys without a registered default (the scheduled backup's settings).
    static inline const NativeSetting<int> AutoBackupSchedule{QStringLiteral("AutoBackupSchedule"), 4};
    static inline const NativeSetting<int> AutoBackupRetain{QStringLiteral("AutoBackupRetain"), 1};
    // An absolute folder path; when absent or naming no folder, the reader uses "Lumo Backups"
    // in the user's Documents folder.
    static inline const NativeSetting<QString> AutoBackupFolder{QStringLiteral("AutoBackupFolder"), QString()};
    static inline const NativeSetting<qint64> AutoBackupRetainTime{QStringLiteral("AutoBackupRetainTime"), 30};
    static inline const NativeSetting<bool> AutoBackupRemoveData{QStringLiteral("AutoBackupRemoveData"), true};
    static inline const NativeSetting<qint64> AutoBackupRemoveDataTime{QStringLiteral("AutoBackupRemoveDataTime"), 30};
    // The date (stored as a date text) of the first timed backup check that found no backup; the
    // first timed backup comes one full period after it.
    static inline const NativeSetting<QString> AutoBackupFirstCheck{QStringLiteral("AutoBackupFirstCheck"), QString()};
    // The folder of a manual backup whose copy has not ended (empty: none); the next start removes
    // the copy's temporary file from it.
    static inline const NativeSetting<QString> ManualBackupPartialFolder{QStringLiteral("ManualBackupPartialFolder"),
                                                                         QString(), SettingSave::AtOnce};
    // The sub-folders that report runs have made and not yet written their file into (one a
    // line): the next start removes those that a run ended in between left empty.
    static inline const NativeSetting<QString> ReportFoldersBeingFilled{QStringLiteral("ReportFoldersBeingFilled"),
                                                                        QString(), SettingSave::AtOnce};
    // The folders where report runs write the temporary files that order their readings (one a
    // line), from before a file is made until it is gone: the next start removes what a run ended
    // in between left there.
    static inline const NativeSetting<QString> ReportSortFolders{QStringLiteral("ReportSortFolders"), QString(),
                                                                 SettingSave::AtOnce};
    // The row Ids (one a line) of the removed meters whose removal, gone on at a start, failed
    // again and was told so: the same failure at a later start is not told again. An Id leaves
    // once its removal has ended.
    static inline const NativeSetting<QString> MeterRemovalFailuresTold{QStringLiteral("MeterRemovalFailuresTold"),
                                                                        QString()};
    // The numbers sent to meters that answered to neither number when asked, told so in a box
    // (one a line: row Id, number sent, number the row held): the same at a later start goes to
    // the activity list. A line leaves once its note is settled.
    static inline const NativeSetting<QString> UnansweredNumbersTold{QStringLiteral("UnansweredNumbersTold"),
                                                                     QString(), SettingSave::AtOnce};
    // The export folders that File > Export has made and not yet written a file into (one a
    // line): the next start removes those that an export ended in between left empty.
    static inline const NativeSetting<QString> ExportFoldersBeingFilled{
        QStringLiteral("ExportFoldersBeingFilled"), QString(), SettingSave::AtOnce};
    // The folder of the last single-meter export: where a cut-short export's temporary file is
    // looked for at the next start.
    static inline const NativeSetting<QString> LastMeterExportFolder{QStringLiteral("LastMeterExportFolder"), QString(),
                                                                     SettingSave::AtOnce};
    // The folders that database rebuilds write their temporary files in (one a line), each from
    // before its first file until its rebuild has ended: the next start removes from them what a
    // rebuild that ended with its process left.
    static inline const NativeSetting<QString> RebuildFolders{QStringLiteral("RebuildFolders"), QString(),
                                                              SettingSave::AtOnce};
    // The folders that copies of a database (the database manager's Import and Export, a
    // rebuild's backup copy) write their temporary copy in (one a line), each from before the copy
    // makes it until the copy has ended: the next start removes from them what a copy that ended
    // with its process left.
    static inline const NativeSetting<QString> CopyFolders{QStringLiteral("CopyFolders"), QString(),
                                                           SettingSave::AtOnce};
    // The folders that diagnostic bundles made in the temporary folder (one a line), each from
    // before it is made until it is removed: the next start removes those a process that ended
    // first left.
    static inline const NativeSetting<QString> DiagnosticFolders{QStringLiteral("DiagnosticFolders"),
                                                                 QString(), SettingSave::AtOnce};
    // A quit backup that is owed: the quit that was to make it ended by a termination (a logout),
    // or it did not end. The next check at the start or the hour makes it. On the disk as soon as
    // it is owed, also while the quit holds the saves: a kill during the backup leaves it owed.
    static inline const NativeSetting<bool> QuitBackupDue{QStringLiteral("QuitBackupDue"), false,
                                                          SettingSave::AtOnce};
    // A database clean-up that is owed: the quit that was to run it ended by a termination, or it
    // did not end. The next start runs it. On the disk as soon as it is owed, as the backup's.
    static inline const NativeSetting<bool> DatabaseCleanupDue{QStringLiteral("DatabaseCleanupDue"), false,
                                                               SettingSave::AtOnce};

    // The host of the maker's web services (update, cloud e-mail, crash reports, uploads) and of
    // the help site; an empty text reads as the default.
    static inline const NativeSetting<QString> ServiceHost{QStringLiteral("ServiceHost"),
                                                           QStringLiteral("support.vantrel.com")};
    static inline const NativeSetting<QString> HelpSiteHost{QStringLiteral("HelpSiteHost"),
                                                            QStringLiteral("help.vantrel.com")};

    // The CA bundle (a file path) that HTTPS peers are verified against; empty: the system's.
    static inline const NativeSetting<QString> CertificateAuthorityFile{QStringLiteral("CertificateAuthorityFile"),
                                                                        QString()};
    // The host (host[:port]) of the WattVision upload service; an empty text reads as the default.
    static inline const NativeSetting<QString> WattVisionHost{QStringLiteral("WattVisionHost"),
                                                              QStringLiteral("www.wattvision.com")};

    // The host (host[:port]) of the cloud summary service, which sums a cloud meter's readings
    // per month, day or hour for the dashboard's comparison chart; an empty text reads as the
    // default.
    static inline const NativeSetting<QString> CloudSummaryHost{QStringLiteral("CloudSummaryHost"),
                                                                QStringLiteral("summary.nimbo.vantrel.com")};

    // Written by the application shell straight into the user defaults, not through the store.
    static inline const QString LSAppNapIsDisabled = QStringLiteral("LSAppNapIsDisabled");
    static inline const QString NSAppNapIsDisabled = QStringLiteral("NSAppNapIsDisabled");
};

}  // namespace lumo::preferences
