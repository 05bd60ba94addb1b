#pragma once

#include "preferences/FolderItem.h"

#include <QRectF>

#include <optional>

namespace lumo::preferences {

class Preferences;

// Typed one-line access for the windows to their keys in the native preference store. Holds
// nothing but the store it was given; make one at each use from App.Preferences.
class Settings final {
public:
    // The main window as these settings see it (the main window implements it).
    class MainWindow {
    public:
        virtual ~MainWindow() = default;
        virtual double Left() const = 0;
        virtual double Top() const = 0;
        virtual double Width() const = 0;
        virtual double Height() const = 0;
        virtual QRectF Bounds() const = 0;
        virtual void SetWidth(int width) = 0;
        virtual void SetHeight(int height) = 0;
        virtual void SetBounds(const QRectF& bounds) = 0;
    };

    explicit Settings(Preferences& preferences) : mPreferences(preferences) {}

    // Splitter positions in pixels ("SplitterActivity", "SplitterReadings", "SplitterData").
    qint64 PositionSplitterActivity() const;
    void SetPositionSplitterActivity(qint64 pixels);
    qint64 PositionSplitterReadings() const;
    void SetPositionSplitterReadings(qint64 pixels);
    qint64 PositionSplitterData() const;
    void SetPositionSplitterData(qint64 pixels);
    // Whether the USB serial driver prompt may be shown ("ShowDriversPrompt").
    bool ShowDriversPrompt() const;
    void SetShowDriversPrompt(bool show);
    // The pause flag of meter reading ("Paused"); written only.
    void SetPaused(bool paused);
    // The export window's folder ("WindowExportFolderItem"); nothing when it names no folder.
    std::optional<FolderItem> WindowExportFolderItem() const;
    void SetWindowExportFolderItem(const FolderItem& folder);

    // Applies the stored "WindowMain" rectangle as it is: the width, then the height, then the
    // bounds. No screen test: the window's own fit to the screen follows.
    void PositionWindowMain(MainWindow& window) const;
    // Stores the window's left, top, width and height (truncated) as "WindowMain".
    void SavePositionWindowMain(const MainWindow& window);

private:
    Preferences& mPreferences;
};

}  // namespace lumo::preferences
