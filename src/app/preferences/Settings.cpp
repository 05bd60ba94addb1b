#include "app/preferences/Settings.h"

#include "app/preferences/NativePreferenceKeys.h"
#include "app/preferences/Preferences.h"

#include <QLoggingCategory>

#include <cmath>

namespace lumo::preferences {

namespace {

Q_LOGGING_CATEGORY(kWinMainTrace, "UI.WinMain", QtWarningMsg)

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
    return mPreferences.FolderItemValue(NativePreferenceKeys::WindowExportFolderItem.key);
}

void Settings::SetWindowExportFolderItem(const FolderItem& folder)
{
    mPreferences.SetFolderItemValue(NativePreferenceKeys::WindowExportFolderItem.key, folder);
}

void Settings::PositionWindowMain(MainWindow& window) const
{
    const QRectF bounds(mPreferences.RectValue(NativePreferenceKeys::WindowMain.key));
    window.SetWidth(Truncated(bounds.width()));
    window.SetHeight(Truncated(bounds.height()));
    qCDebug(kWinMainTrace, "Settings.PositionWindowMain: Bounds [l %g t %g h %g w %g]", bounds.left(), bounds.top(),
            bounds.height(), bounds.width());
    window.SetBounds(bounds);
}

void Settings::SavePositionWindowMain(const MainWindow& window)
{
    const QRectF bounds = window.Bounds();
    const QRectF current(window.Left(), window.Top(), window.Width(), window.Height());
    qCDebug(kWinMainTrace, "Settings.SavePositionWindowMain: bds [l %g t %g h %g w %g]", bounds.left(), bounds.top(),
            bounds.height(), bounds.width());
    qCDebug(kWinMainTrace, "Settings.SavePositionWindowMain: currRect [l %g t %g h %g w %g]", current.left(),
            current.top(), current.height(), current.width());
    mPreferences.SetRectValue(NativePreferenceKeys::WindowMain.key,
                              QRect(Truncated(current.left()), Truncated(current.top()), Truncated(current.width()),
                                    Truncated(current.height())));
}

}  // namespace lumo::preferences
