#include "ui/controls/RetinaExtensions.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

// The pictures are linked into a static library: their resource file is registered on first use.
static void InitControlsResources()
{
    Q_INIT_RESOURCE(ControlsResources);
}

namespace lumo::ui::controls {

float RetinaExtensions::ScalingFactor(const QWidget* window)
{
    return window ? float(window->devicePixelRatioF()) : 1.0f;
}

QPixmap RetinaExtensions::ChooseIcon(const QWidget* window, const QPixmap& normal, const QPixmap& highDensity)
{
    return ScalingFactor(window) > 1 ? highDensity : normal;
}

QPixmap RetinaExtensions::Picture(const QString& fileName)
{
    static QHash<QString, QPixmap> pictures;
    const auto found = pictures.constFind(fileName);
    if (found != pictures.constEnd())
        return *found;
    InitControlsResources();
    const QPixmap picture(QStringLiteral(":/controls/") + fileName);
    pictures.insert(fileName, picture);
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
    const int size = std::min({control.width(), control.height(), picture.width(), picture.height()});
    return QRect(int((control.width() - size) / 2.0), int((control.height() - size) / 2.0), size, size);
}

void AppIconCanvas::paintEvent(QPaintEvent*)
{
    const bool small = width() < 128 || height() < 128;
    const QPixmap normal = NormalPicture();
    const QPixmap dense = RetinaExtensions::Picture(small ? QStringLiteral("PictureAppIcon64@2x.png")
                                                          : QStringLiteral("PictureAppIcon128@2x.png"));
    const QPixmap chosen = RetinaExtensions::ChooseIcon(this, normal, dense);
    QPainter g(this);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.drawPixmap(IconRect(size(), normal.size()), chosen);
}

}  // namespace lumo::ui::controls
