/*
 * Builds a picture as a pair of images, one at normal and one at double resolution, and draws
 * whichever fits the painter's scale. Open works out both file names with NamesFor, loads what
 * exists and leaves the rest to FromPair, which scales a missing half from the other; CreateFrom
 * insists on both. Each of these ends in DoubleResolution, so the two halves describe the same
 * physical size.
 */
#include "ui/controls/RetinaPicture.h"

#include "ui/controls/RizoroKit.h"

#include "core/util/RuntimeException.h"

#include <QFileInfo>
#include <QPainter>

namespace lumo::ui::controls::RizoroKit {

namespace {
const QString kMarker = QStringLiteral("@2x");

QImage Blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage Load(const QString& path)
{
    // Open passes an empty path for a file that does not exist, since canonicalFilePath returns
    // one; the null image tells FromPair to fill the gap.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QImage image;
    image.load(path);
    return image;
}
} // namespace

void RetinaPicture::DoubleResolution(QImage& hiRes, const QImage& image)
{
    // Twice the dots per metre over twice the pixels keeps the printed size equal. QImage copies
    // on write, so the caller's own dense image keeps its resolution.
    hiRes.setDotsPerMeterY(image.dotsPerMeterY() * 2);
    hiRes.setDotsPerMeterX(image.dotsPerMeterX() * 2);
}

RetinaPicture RetinaPicture::CreateFrom(const QImage& lowRes, const QImage& highRes)
{
    if (lowRes.isNull() || highRes.isNull())
        throw core::NilObjectException();
    RetinaPicture picture;
    picture.mImage = Blank(lowRes.width(), lowRes.height());
    {
        QPainter painter(&picture.mImage);
        painter.drawImage(0, 0, lowRes);
    }
    picture.mHiRes = highRes;
    DoubleResolution(picture.mHiRes, picture.mImage);
    return picture;
}

RetinaPicture::FileNames RetinaPicture::NamesFor(const QString& fileName)
{
    const qsizetype marker = fileName.indexOf(kMarker, 0, Qt::CaseInsensitive);
    if (marker >= 0)
        return {QString(fileName).remove(marker, kMarker.size()), fileName};
    const qsizetype lastDot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = lastDot >= 0 ? fileName.mid(lastDot + 1) : fileName;
    // No dot at all: "Tool" pairs with "Tool@2x".
    if (ext == fileName)
        return {fileName, fileName + kMarker};
    const QString dotted = QLatin1Char('.') + ext;
    const qsizetype first = fileName.indexOf(dotted, 0, Qt::CaseInsensitive);
    return {fileName, fileName.left(first) + kMarker + dotted + fileName.mid(first + dotted.size())};
}

RetinaPicture RetinaPicture::Open(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString folder = info.absolutePath();
    if (folder.isEmpty())
        throw core::NilObjectException();
    // Only the file name is searched, so a marker or dot in a folder's name has no effect.
    const FileNames names = NamesFor(info.fileName());
    return FromPair(Load(QFileInfo(folder + QLatin1Char('/') + names.Normal).canonicalFilePath()),
                    Load(QFileInfo(folder + QLatin1Char('/') + names.HighDensity).canonicalFilePath()));
}

RetinaPicture RetinaPicture::FromPair(const QImage& normal, const QImage& dense)
{
    RetinaPicture picture;
    if (normal.isNull() && dense.isNull())
        throw core::NilObjectException();
    if (normal.isNull()) {
        // Integer halves: a dense image 65 wide gives a normal one 32 wide.
        picture.mImage = Blank(dense.width() / 2, dense.height() / 2);
        QPainter painter(&picture.mImage);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, picture.mImage.width(), picture.mImage.height()), dense);
        picture.mHiRes = dense;
    } else {
        picture.mImage = Blank(normal.width(), normal.height());
        {
            QPainter painter(&picture.mImage);
            painter.drawImage(0, 0, normal);
        }
        if (dense.isNull()) {
            picture.mHiRes = Blank(normal.width() * 2, normal.height() * 2);
            QPainter painter(&picture.mHiRes);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(0, 0, picture.mHiRes.width(), picture.mHiRes.height()), normal);
        } else {
            // Taken at its own size, even if that is not exactly double; DrawRetinaPicture works
            // with the actual ratio.
            picture.mHiRes = dense;
        }
    }
    DoubleResolution(picture.mHiRes, picture.mImage);
    return picture;
}

void DrawRetinaPicture(QPainter& painter, const RetinaPicture& picture, int x, int y)
{
    DrawRetinaPicture(painter, picture, x, y, picture.Width(), picture.Height(), 0, 0, picture.Width(),
                      picture.Height());
}

void DrawRetinaPicture(QPainter& painter, const RetinaPicture& picture, int destX, int destY, int destWidth,
                       int destHeight, int sourceX, int sourceY, int sourceWidth, int sourceHeight)
{
    const QImage& image = picture.ImageFor(ScalingFactor(painter));
    // Source coordinates count in the picture's Width and Height, so they are stretched to the
    // chosen image: with Width 64 and an image 128 wide, sourceX 10 reads from pixel 20. The test
    // avoids dividing by zero.
    const double scaleX = picture.Width() > 0 ? double(image.width()) / picture.Width() : 1;
    const double scaleY = picture.Height() > 0 ? double(image.height()) / picture.Height() : 1;
    painter.drawImage(QRectF(destX, destY, destWidth, destHeight), image,
                      QRectF(sourceX * scaleX, sourceY * scaleY, sourceWidth * scaleX, sourceHeight * scaleY));
}

} // namespace lumo::ui::controls::RizoroKit
