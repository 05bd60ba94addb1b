#pragma once

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

namespace lumo::app::help {

class InfoButtonParameters;

// The viewer of a help page: loads nothing from outside the page, and hands a clicked link to the
// desktop browser (http and https only).
class HelpViewer final : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;
};

// The floating help window: one at most, reused by every help click while it is open; a closed
// window is never handed out again.
class InfoButtonHTMLDataWindow final : public QWidget {
    Q_OBJECT
public:
    static InfoButtonHTMLDataWindow* Instance();
    // Closes the live window, if any.
    static void Release();
    // Builds the page, sets title and size, and shows the window in front. A window that opens goes
    // beside the control given to ShowBeside (the clicked button), else to the screen's middle; an
    // open window stays where the user put it.
    void SetParameters(const InfoButtonParameters& item);
    void ShowBeside(const QWidget* anchor) { mAnchor = anchor; }
    HelpViewer* Viewer() const { return mViewer; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    InfoButtonHTMLDataWindow();
    HelpViewer* mViewer;
    QPointer<const QWidget> mAnchor;
    static QPointer<InfoButtonHTMLDataWindow> sInstance;
};

// The modal help window with its OK button; shown modally (a sheet on `parent` when given).
class InfoButtonHTMLDataWindowModal final : public QDialog {
    Q_OBJECT
public:
    static InfoButtonHTMLDataWindowModal* Instance(QWidget* parent = nullptr);
    static void Release();
    // Builds the page and shows the window modally; returns once it has closed.
    void SetParameters(const InfoButtonParameters& item);
    HelpViewer* Viewer() const { return mViewer; }

private:
    explicit InfoButtonHTMLDataWindowModal(QWidget* parent);
    HelpViewer* mViewer;
    static QPointer<InfoButtonHTMLDataWindowModal> sInstance;
};

// The window size of a help item (0 small, 1 medium, 2 large); invalid for any other value.
QSize HelpWindowSize(qint64 windowSize, bool modal);

}  // namespace lumo::app::help
