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
    // The main window as these settings see it (the main window implements it). Its left, top,
    // width and height are its content's, inside the decorations the window manager draws; its
    // bounds are the whole window with them.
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
        // Puts the content at `rect` (the decorations come around it).
        virtual void SetContentRect(const QRectF& rect) = 0;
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

    // "WindowMain" is the main window's content rectangle, on both roads: saved from the window's
    // left, top, width and height, and applied as it is (the width, then the height, then the
    // content's place), so that the window opens where it was, whatever its decorations. No
    // screen test: the window's own fit to the screen follows.
    void PositionWindowMain(MainWindow& window) const;
    // Stores the window's left, top, width and height (truncated) as "WindowMain".
    void SavePositionWindowMain(const MainWindow& window);

private:
    Preferences& mPreferences;
};

}  // namespace lumo::preferences
