/*
 * Passes the windows' settings straight through to the preference store and keeps no copy, so a
 * getter answers with what the store holds at that moment. Numbers and flags go through the typed
 * key objects; the export folder and the main window's rectangle take just the key's name from
 * there and use the store's own accessors. Saving the rectangle cuts the window's floating-point
 * geometry to integers, and positioning applies those integers.
 */
#include "preferences/Settings.h"

#include "preferences/NativePreferenceKeys.h"
#include "preferences/Preferences.h"

#include "core/trace/LogTracers.h"

#include <cmath>

namespace lumo::preferences {

namespace {

// Cuts toward zero: 7.9 gives 7 and -7.9 gives -7, where flooring would give -8. The result must
// fit an int.
int Truncated(double value)
{
    return int(std::trunc(value));
}

}  // namespace

qint64 Settings::PositionSplitterActivity() const
{
    return NativePreferenceKeys::SplitterActivity.Get(mPreferences);
}

void Settings::SetPositionSplitterActivity(qint64 pixels)
{
    NativePreferenceKeys::SplitterActivity.Set(mPreferences, pixels);
}

qint64 Settings::PositionSplitterReadings() const
{
    return NativePreferenceKeys::SplitterReadings.Get(mPreferences);
}

void Settings::SetPositionSplitterReadings(qint64 pixels)
{
    NativePreferenceKeys::SplitterReadings.Set(mPreferences, pixels);
}

qint64 Settings::PositionSplitterData() const
{
    return NativePreferenceKeys::SplitterData.Get(mPreferences);
}

void Settings::SetPositionSplitterData(qint64 pixels)
{
    NativePreferenceKeys::SplitterData.Set(mPreferences, pixels);
}

bool Settings::ShowDriversPrompt() const
{
    return NativePreferenceKeys::ShowDriversPrompt.Get(mPreferences);
}

void Settings::SetShowDriversPrompt(bool show)
{
    NativePreferenceKeys::ShowDriversPrompt.Set(mPreferences, show);
}

void Settings::SetPaused(bool paused)
{
    NativePreferenceKeys::Paused.Set(mPreferences, paused);
}

std::optional<FolderItem> Settings::WindowExportFolderItem() const
{
    // A folder deleted since it was saved gives nothing here, not a stale path.
    return mPreferences.FolderItemValue(NativePreferenceKeys::WindowExportFolderItem.key);
}

void Settings::SetWindowExportFolderItem(const FolderItem& folder)
{
    mPreferences.SetFolderItemValue(NativePreferenceKeys::WindowExportFolderItem.key, folder);
}

void Settings::PositionWindowMain(MainWindow& window) const
{
    const QRectF bounds(mPreferences.RectValue(NativePreferenceKeys::WindowMain.key));
    // The stored rectangle is already integral, so this cut changes the type and not the number.
    window.SetWidth(Truncated(bounds.width()));
    window.SetHeight(Truncated(bounds.height()));
    core::LogTracers::WinMainGrpTrc().Debug(QStringLiteral("Settings.PositionWindowMain"),
                                            QStringLiteral("Bounds [l {0} t {1} h {2} w {3}]"), bounds.left(),
                                            bounds.top(), bounds.height(), bounds.width());
    window.SetContentRect(bounds);
}

void Settings::SavePositionWindowMain(const MainWindow& window)
{
    // Traced only. Storing these outer bounds would make the window grow by its decorations at
    // each save and restore, as the restore places the content.
    const QRectF bounds = window.Bounds();
    const QRectF current(window.Left(), window.Top(), window.Width(), window.Height());
    auto& tracer = core::LogTracers::WinMainGrpTrc();
    const QString scope = QStringLiteral("Settings.SavePositionWindowMain");
    tracer.Debug(scope, QStringLiteral("bds [l {0} t {1} h {2} w {3}]"), bounds.left(), bounds.top(), bounds.height(),
                 bounds.width());
    tracer.Debug(scope, QStringLiteral("currRect [l {0} t {1} h {2} w {3}]"), current.left(), current.top(),
                 current.height(), current.width());
    // Each number is cut by itself: left -7.9, top 50.2, width 800.9 and height 600 are stored as
    // "-7,50,800,600".
    mPreferences.SetRectValue(NativePreferenceKeys::WindowMain.key,
                              QRect(Truncated(current.left()), Truncated(current.top()), Truncated(current.width()),
                                    Truncated(current.height())));
}

}  // namespace lumo::preferences
