#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace lumo::app {

// The About window: logo, name, version, years and company. One shared window, shown not
// modally; Show brings the open one forward or makes a new one. Main thread only.
class WindowAbout final : public QWidget {
    Q_OBJECT
public:
    // Shows the shared window (made on first use and after the previous one was closed).
    static WindowAbout* Show(const QString& version);
    static WindowAbout* Instance();

    QLabel* LabelVersion() const { return mLabelVersion; }
    QLabel* LabelYears() const { return mLabelYears; }
    // The logo's top-left inside its 296 x 28 canvas for a picture of `width` x `height`.
    static QPoint LogoOrigin(int canvasWidth, int canvasHeight, int width, int height);

private:
    explicit WindowAbout(const QString& version);

    QLabel* mLabelVersion = nullptr;
    QLabel* mLabelYears = nullptr;
    QPushButton* mOKButton = nullptr;
};

}  // namespace lumo::app
