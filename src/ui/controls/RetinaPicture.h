#pragma once

#include <QImage>
#include <QString>

#include <optional>

class QPainter;

namespace lumo::ui::controls::RizoroKit {

// A picture that is itself the 1x image and carries its 2x image in HiRes, with twice the 1x
// image's resolution in both directions. Value type; main thread (drawing).
class RetinaPicture final {
public:
    RetinaPicture() = default;

    const QImage& Image() const { return mImage; }
    const QImage& HiRes() const { return mHiRes; }
    int Width() const { return mImage.width(); }
    int Height() const { return mImage.height(); }

    // A picture of lowRes's size drawn from lowRes, whose HiRes is highRes with its resolution set
    // to twice the new picture's. Throws NilObjectException for a null image.
    static RetinaPicture CreateFrom(const QImage& lowRes, const QImage& highRes);
    // From a picture file and its "@2x" companion beside it (either may be missing, not both).
    // Throws NilObjectException when neither gives a picture.
    static RetinaPicture Open(const QString& filePath);

    // The names of the 1x and the 2x file of a picture file name ("logo.png" gives "logo.png"
    // and "logo@2x.png"; "logo@2x.png" gives the same two). Letter case is ignored.
    struct FileNames {
        QString Normal;
        QString HighDensity;
    };
    static FileNames NamesFor(const QString& fileName);

private:
    static void DoubleResolution(QImage& hiRes, const QImage& image);
    QImage mImage;
    QImage mHiRes;
};

// Draws the whole picture at (x, y) at its 1x size.
void DrawRetinaPicture(QPainter& painter, const RetinaPicture& picture, int x, int y);
// Draws a source rectangle given in 1x coordinates into a destination rectangle: from HiRes with
// the source scaled by the context's factor when that exceeds 1, else from the 1x image.
void DrawRetinaPicture(QPainter& painter, const RetinaPicture& picture, int destX, int destY, int destWidth,
                       int destHeight, int sourceX, int sourceY, int sourceWidth, int sourceHeight);

} // namespace lumo::ui::controls::RizoroKit
