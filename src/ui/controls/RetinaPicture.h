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
    // The image drawn on a context of the given scaling factor: HiRes above 1, else the 1x image.
    const QImage& ImageFor(float factor) const { return factor > 1 ? mHiRes : mImage; }

    // A picture of lowRes's size drawn from lowRes, whose HiRes is highRes with its resolution set
    // to twice the new picture's. Throws NilObjectException for a null image.
    static RetinaPicture CreateFrom(const QImage& lowRes, const QImage& highRes);
    // From a picture file and its "@2x" companion beside it (either may be missing, not both).
    // Throws NilObjectException when neither gives a picture.
    static RetinaPicture Open(const QString& filePath);
    // From a 1x and a 2x image either of which may be null (not both): the 1x image drawn from
    // the 2x one at half its size, or the 2x image drawn from the 1x one at twice its size.
    // Throws NilObjectException when both are null.
    static RetinaPicture FromPair(const QImage& normal, const QImage& dense);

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
// Draws a source rectangle given in 1x coordinates into a destination rectangle: from HiRes when
// the context's factor exceeds 1, else from the 1x image, the source scaled from 1x coordinates
// to the chosen image's own (so a 1.5 screen still draws the whole of a 2x image).
void DrawRetinaPicture(QPainter& painter, const RetinaPicture& picture, int destX, int destY, int destWidth,
                       int destHeight, int sourceX, int sourceY, int sourceWidth, int sourceHeight);

} // namespace lumo::ui::controls::RizoroKit
