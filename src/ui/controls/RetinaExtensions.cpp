/*
 * Supplies pictures that suit a screen's pixel density and paints the application icon with them.
 * Picture and ResourcePicture read resources through one cache kept by path, which AppIcon and
 * AppIconCanvas draw on. PictureFor and paintEvent pass a 1x/2x pair to RetinaPicture::FromPair,
 * which fills in one missing half but throws when both are null, so each tests for that case
 * first.
 */
#include "ui/controls/RetinaExtensions.h"

#include "ui/controls/RetinaPicture.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

// The pictures are linked into a static library: their resource file is registered on first use.
static void InitControlsResources()
{
    // Q_INIT_RESOURCE does not work inside a namespace, so this function has to stay at global
    // scope.
    Q_INIT_RESOURCE(ControlsResources);
}

namespace lumo::ui::controls {

float RetinaExtensions::ScalingFactor(const QWidget* window)
{
    return window ? float(window->devicePixelRatioF()) : 1.0f;
}

QPixmap RetinaExtensions::PictureFor(const QWidget* window, const QPixmap& normal, const QPixmap& highDensity)
{
    if (normal.isNull() && highDensity.isNull())
        return {};
    const auto picture = RizoroKit::RetinaPicture::FromPair(normal.toImage(), highDensity.toImage());
    return QPixmap::fromImage(picture.ImageFor(ScalingFactor(window)));
}

QPixmap RetinaExtensions::PictureFor(const QWidget* window, const QString& fileName,
                                     QPixmap (*load)(const QString& fileName))
{
    // Either load may return a null pixmap: the other size is then scaled to stand in for it.
    const RizoroKit::RetinaPicture::FileNames names = RizoroKit::RetinaPicture::NamesFor(fileName);
    return PictureFor(window, load(names.Normal), load(names.HighDensity));
}

QPixmap RetinaExtensions::Picture(const QString& fileName)
{
    return ResourcePicture(QStringLiteral(":/controls/") + fileName, InitControlsResources);
}

QPixmap RetinaExtensions::ResourcePicture(const QString& path, void (*registerResources)())
{
    // Unlocked and shared by all callers, hence main thread only. A path that fails to load is
    // kept too, as a null pixmap, and is not tried again.
    static QHash<QString, QPixmap> pictures;
    const auto found = pictures.constFind(path);
    if (found != pictures.constEnd())
        return *found;
    // Runs for every path not yet in the cache, so the callback must bear being called repeatedly.
    registerResources();
    const QPixmap picture(path);
    pictures.insert(path, picture);
    return picture;
}

QIcon RetinaExtensions::AppIcon()
{
    QIcon icon;
    for (const char* name : {"PictureAppIcon64.png", "PictureAppIcon64@2x.png", "PictureAppIcon128.png",
                             "PictureAppIcon128@2x.png"})
        icon.addPixmap(Picture(QString::fromLatin1(name)));
    return icon;
}

AppIconCanvas::AppIconCanvas(QWidget* parent) : OpensOnce(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void AppIconCanvas::OnFirstShow()
{
    emit Open();
}

QPixmap AppIconCanvas::NormalPicture() const
{
    const bool small = width() < 128 || height() < 128;
    return RetinaExtensions::Picture(small ? QStringLiteral("PictureAppIcon64.png") : QStringLiteral("PictureAppIcon128.png"));
}

QRect AppIconCanvas::IconRect(const QSize& control, const QSize& picture)
{
    // The shortest of the four sides, so the icon is never enlarged: a 100 x 80 control with a 64
    // x 64 picture gives a 64 square at (18, 8).
    const int size = std::min({control.width(), control.height(), picture.width(), picture.height()});
    return QRect(int((control.width() - size) / 2.0), int((control.height() - size) / 2.0), size, size);
}

void AppIconCanvas::paintEvent(QPaintEvent*)
{
    // Must be the same test as in NormalPicture, or the two images would come from different
    // pairs.
    const bool small = width() < 128 || height() < 128;
    const QPixmap normal = NormalPicture();
    const QPixmap dense = RetinaExtensions::Picture(small ? QStringLiteral("PictureAppIcon64@2x.png")
                                                          : QStringLiteral("PictureAppIcon128@2x.png"));
    if (normal.isNull() && dense.isNull())
        return;
    const auto picture = RizoroKit::RetinaPicture::FromPair(normal.toImage(), dense.toImage());
    const QRect square = IconRect(size(), normal.size());
    QPainter g(this);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    RizoroKit::DrawRetinaPicture(g, picture, square.x(), square.y(), square.width(), square.height(), 0, 0,
                                 picture.Width(), picture.Height());
}

}  // namespace lumo::ui::controls
