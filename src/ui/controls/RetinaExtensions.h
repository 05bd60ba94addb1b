#pragma once

#include "ui/controls/OpensOnce.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace lumo::ui::controls {

// Pictures by screen density: the scale factor of a window's screen and the choice of the normal
// or the high-density image of a pair. Main thread.
namespace RetinaExtensions {
// The window's device pixel ratio; 1 without a window.
float ScalingFactor(const QWidget* window);
// The picture of a 1x/2x pair drawn at the window's factor, as a RetinaPicture of the pair draws
// it: the 2x picture above 1, else the 1x one. Null when both are null.
QPixmap PictureFor(const QWidget* window, const QPixmap& normal, const QPixmap& highDensity);
// The same for the pair of a picture file ("Tool.png" and its "Tool@2x.png", as
// RetinaPicture::NamesFor names them), each read by `load`.
QPixmap PictureFor(const QWidget* window, const QString& fileName, QPixmap (*load)(const QString& fileName));
// A picture resource by file name ("PictureAppIcon64.png"), read once and kept.
QPixmap Picture(const QString& fileName);
// Any library's picture resource by path (":/meterinfo/PictureX.png"), read once and kept;
// `registerResources` registers the library's resource file before a path is first read.
QPixmap ResourcePicture(const QString& path, void (*registerResources)());
// The application's icon for window frames and the task bar: the 64- and 128-point pictures and
// their high-density pairs.
QIcon AppIcon();
}  // namespace RetinaExtensions

// Shows the application's icon, sharp at either density, centred and never larger than its
// normal image (the 64-point pair below 128 x 128, else the 128-point pair).
class AppIconCanvas final : public OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit AppIconCanvas(QWidget* parent = nullptr);
    // The square the icon is drawn into, for a control of the given size.
    static QRect IconRect(const QSize& control, const QSize& picture);
    // The normal image of the pair this control uses.
    QPixmap NormalPicture() const;

signals:
    void Open();

protected:
    void OnFirstShow() override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumo::ui::controls
