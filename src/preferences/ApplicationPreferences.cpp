/*
 * Builds the native preference store on the first call of Get and hands out the same one
 * afterwards. Build computes the defaults from the environment's functions (screen area, time
 * zone, data folder), registers them and, while "FirstLaunch" still reads true, lets Migrate carry
 * over the settings of the legacy file. Get then stores "FirstLaunch" as false, which keeps later
 * runs from migrating again.
 */
#include "preferences/ApplicationPreferences.h"

#include "core/util/Clock.h"
#include "core/util/PrivateFiles.h"
#include "core/util/RuntimeException.h"
#include "preferences/BDictionary.h"
#include "preferences/BPrefs.h"
#include "preferences/Dictionary.h"
#include "preferences/FolderItem.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/NativePreferences.h"
#include "preferences/PreferenceProblems.h"
#include "preferences/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimeZone>

#include <cmath>

namespace lumo::preferences {

namespace {

constexpr int kWindowWidth = 935;
constexpr int kWindowHeight = 480;

// Without a GUI application there are no screens to ask, so the result is an invalid rectangle,
// which Build answers with a window at 0, 0.
QRect FirstScreenArea()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QRect() : screens.first()->availableGeometry();
}

// The abbreviation is the one in force now, so a zone with summer time gives different texts over
// the year, such as CET and CEST.
QString CurrentZoneAbbreviation()
{
    return QTimeZone::systemTimeZone().abbreviation(core::Clock::System().Now());
}

// One 64-bit integer member of the legacy window dictionary; a missing member fails.
qint64 WindowMember(const DictionaryPtr& dictionary, const char* name)
{
    if (!dictionary->HasKey(QString::fromLatin1(name)))
        throw core::InvalidArgumentException(
            QStringLiteral("The legacy main-window setting has no \"%1\"").arg(QLatin1String(name)));
    return dictionary->Value(QString::fromLatin1(name)).toLongLong();
}

}  // namespace

ApplicationPreferences::ApplicationPreferences() : ApplicationPreferences(Environment{}) {}

ApplicationPreferences::ApplicationPreferences(Environment environment) : mEnvironment(std::move(environment))
{
    // Only functions left empty are filled in, so a caller can replace one and keep the rest. An
    // absent userDefaults is dealt with in Build.
    if (!mEnvironment.dataFolder)
        mEnvironment.dataFolder = [] { return DefaultDataFolder(); };
    if (!mEnvironment.availableArea)
        mEnvironment.availableArea = FirstScreenArea;
    if (!mEnvironment.timeZoneAbbreviation)
        mEnvironment.timeZoneAbbreviation = CurrentZoneAbbreviation;
}

ApplicationPreferences::~ApplicationPreferences() = default;

QString ApplicationPreferences::DefaultDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw core::NilObjectException(QStringLiteral("The user's data folder is not available"));
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString folder = QDir(base).filePath(name.isEmpty() ? QStringLiteral("Vantrel Lumo") : name);
    // The program's own folder (database, history, backups' secrets) is its user's alone.
    core::PrivateFiles::MakeFolder(folder);
    return folder;
}

// Centres the window across and leaves a third of the spare height above it. For an area of 1920
// by 1040 at 0, 0, left is 985 / 2.0 = 492.5, cut to 492, and top is 560 / 3.0 = 186.67, cut to
// 186. The size is fixed: in an area 800 wide, left becomes -67 and the window sticks out on both
// sides.
QRect ApplicationPreferences::DefaultWindowRect(const QRect& availableArea)
{
    const double left = availableArea.left() + (availableArea.width() - kWindowWidth) / 2.0;
    const double top = availableArea.top() + (availableArea.height() - kWindowHeight) / 3.0;
    return QRect(int(std::trunc(left)), int(std::trunc(top)), kWindowWidth, kWindowHeight);
}

Preferences& ApplicationPreferences::Get()
{
    // Problems found while building are reported once the lock is released.
    PreferenceProblems::Deferral reportsAfterUnlock;
    Preferences* store = nullptr;
    {
        // Held for the whole build, so threads that arrive together wait and share one store.
        // Build and Migrate work on mStore directly, because a call to Get from inside them would
        // come back to this lock.
        std::lock_guard lock(mMutex);
        if (!mStore)
            Build();
        store = mStore.get();
    }
    // Runs on every call, not just the first. Callers therefore find "FirstLaunch" false in the
    // store they get; only Build, which runs before this line, can see it true.
    NativePreferenceKeys::FirstLaunch.Set(*store, false);
    return *store;
}

void ApplicationPreferences::Build()
{
    // The defaults are computed before the store is published; a failure here leaves no store
    // and the next call starts again.
    const QRect area = mEnvironment.availableArea();
    const QRect windowRect = area.isValid() ? DefaultWindowRect(area) : QRect(0, 0, kWindowWidth, kWindowHeight);
    const QString zone = mEnvironment.timeZoneAbbreviation();
    const QString dataFolder = mEnvironment.dataFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    auto defaults = Dictionary::Create();
    // This default marks a first run: it holds until Get stores false over it.
    defaults->SetValue(NativePreferenceKeys::FirstLaunch.key, true);
    defaults->SetValue(NativePreferenceKeys::WindowMain.key, windowRect);
    defaults->SetValue(NativePreferenceKeys::ShowDriversPrompt.key, true);
    defaults->SetValue(NativePreferenceKeys::Paused.key, false);
    defaults->SetValue(NativePreferenceKeys::SplitterActivity.key, 250);
    defaults->SetValue(NativePreferenceKeys::SplitterReadings.key, 250);
    defaults->SetValue(NativePreferenceKeys::SplitterData.key, 250);
    defaults->SetValue(NativePreferenceKeys::WindowExportFolderItem.key, QVariant::fromValue(FolderItem(documents)));
    defaults->SetValue(NativePreferenceKeys::LastTimezone.key, zone);
    defaults->SetValue(NativePreferenceKeys::DefaultExportFormat.key, 0);
    defaults->SetValue(NativePreferenceKeys::ContactAddress.key, QString());
    // Uses native separators, the form in which AppFolders::SetDatabaseFile stores a chosen path.
    defaults->SetValue(NativePreferenceKeys::DatabaseFile.key,
                       QDir::toNativeSeparators(QDir(dataFolder).filePath(QStringLiteral("Vantrel Metering Database.db"))));
    defaults->SetValue(NativePreferenceKeys::LastCarrier.key, QString());
    defaults->SetValue(NativePreferenceKeys::LastPhone.key, QString());

    if (mEnvironment.userDefaults)
        mStore = std::make_unique<NativePreferences>(mEnvironment.userDefaults);
    else
        mStore = std::make_unique<NativePreferences>(QStringLiteral("Vantrel Metering"), QStringLiteral("Vantrel Lumo"));
    // Must come before "FirstLaunch" is read below, since on a first run nothing but the default
    // says true.
    mStore->RegisterDefaults(defaults);

    if (NativePreferenceKeys::FirstLaunch.Get(*mStore))
        Migrate();
}

// Copies the legacy settings into mStore, which must already exist with its defaults registered. A
// setting the legacy file lacks keeps its default.
void ApplicationPreferences::Migrate()
{
    BPrefs legacy(mEnvironment.dataFolder);
    // Declared outside the try block because the report in the catch names it; it is still empty
    // when finding the legacy file is what failed.
    QString file;
    try {
        file = legacy.PrefsFile().Path();
        if (!QFileInfo::exists(file))
            return;
        Preferences& store = *mStore;
        // These settings have the same key in both stores, so their values pass over unchanged.
        for (const QString& key :
             {NativePreferenceKeys::Paused.key, NativePreferenceKeys::SplitterActivity.key,
              NativePreferenceKeys::SplitterReadings.key, NativePreferenceKeys::SplitterData.key}) {
            if (legacy.HasKey(key))
                store.SetValue(key, legacy.Value(key));
        }
        // The legacy setting has the opposite sense: "NoDriversPrompt" true becomes
        // ShowDriversPrompt false.
        if (legacy.HasKey(QStringLiteral("NoDriversPrompt")))
            NativePreferenceKeys::ShowDriversPrompt.Set(store, !legacy.Value(QStringLiteral("NoDriversPrompt")).toBool());
        if (legacy.HasKey(NativePreferenceKeys::WindowMain.key)) {
            const QVariant block = legacy.Value(NativePreferenceKeys::WindowMain.key);
            // The type is tested first because toByteArray would also turn a string or a number
            // into bytes, which would then be parsed as a dictionary.
            if (block.typeId() != QMetaType::QByteArray)
                throw core::TypeMismatchException(QStringLiteral("The legacy main-window setting is not a block"));
            const DictionaryPtr window = BDictionary::Convert(block.toByteArray());
            if (!window)
                throw core::InvalidArgumentException(QStringLiteral("The legacy main-window setting is damaged"));
            // All four members are read before anything is stored, so a missing one leaves the
            // default window rectangle in force. The move calls keep the size and the set calls
            // keep the top left corner: Left 100 with Width 935 gives a right edge of 1034, as
            // QRect counts the last pixel inside.
            QRect rect;
            rect.moveTop(int(WindowMember(window, "Top")));
            rect.moveLeft(int(WindowMember(window, "Left")));
            rect.setWidth(int(WindowMember(window, "Width")));
            rect.setHeight(int(WindowMember(window, "Height")));
            store.SetRectValue(NativePreferenceKeys::WindowMain.key, rect);
        }
    } catch (const core::RuntimeException& failure) {
        // The values copied so far stay; the legacy file stays too and is never read again,
        // because "FirstLaunch" is stored false at the end of this call.
        PreferenceProblems::Report(file, QStringLiteral("The earlier settings could not all be carried over: %1")
                                             .arg(failure.Message()));
        return;
    }
    // Reached only when everything was copied, so the legacy file is not lost after a partial
    // migration. If the removal fails the file merely stays behind, as "FirstLaunch" keeps it from
    // being read again.
    QFile::remove(file);
}

}  // namespace lumo::preferences
