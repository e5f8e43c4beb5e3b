// The image list.
#include "Images.h"

#include <QPainter>
#include <QPixmap>

namespace vcl {

// The picture is turned into ARGB32 so every pixel has an alpha channel. A mask pixel with any of
// its red, green or blue bits set makes the picture's pixel fully transparent (0). The mask is
// first scaled to the picture's own size, so the masking happens before the picture is fitted to
// the list.
int TImageList::Add(const QImage &image, const QImage &mask)
{
    QImage picture = image.convertToFormat(QImage::Format_ARGB32);
    if (!mask.isNull()) {
        const QImage m = mask.convertToFormat(QImage::Format_RGB32).scaled(picture.size());
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            const auto *mline = reinterpret_cast<const QRgb *>(m.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if ((mline[x] & 0x00FFFFFF) != 0)
                    line[x] = 0;
        }
    }
    // Scaling ignores the aspect ratio. A 16 x 8 picture in a 32 x 32 list is stretched to 32 x
    // 32.
    if (picture.size() != QSize(width_, height_))
        picture = picture.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images_.push_back(picture);
    // An empty icon slot keeps icons_ exactly as long as images_, so Icon can index both. The icon
    // is made on its first use.
    icons_.emplace_back();
    return Count() - 1;
}

int TImageList::AddMasked(const QImage &image, TColor maskColor)
{
    QImage picture = image.convertToFormat(QImage::Format_ARGB32);
    // Only the colour bits are compared. The alpha byte of both the key and each pixel is masked
    // off.
    const QRgb key = ToQColor(maskColor).rgb() & 0x00FFFFFF;
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == key)
                line[x] = 0;
    }
    // No mask is passed here, because the keyed pixels are already transparent. Add still does the
    // scaling.
    return Add(picture);
}

QImage TImageList::Image(int index) const
{
    return index >= 0 && index < Count() ? images_[static_cast<size_t>(index)] : QImage();
}

QIcon TImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return QIcon();
    // The cached icon is filled in place through the mutable vector. A null picture leaves it
    // null, and it is tried again on each call.
    QIcon &icon = icons_[static_cast<size_t>(index)];
    if (icon.isNull() && !images_[static_cast<size_t>(index)].isNull())
        icon = QIcon(QPixmap::fromImage(images_[static_cast<size_t>(index)]));
    return icon;
}

// A null canvas, a canvas without an image, or an out-of-range index draws nothing. A disabled
// picture is drawn at half opacity.
void TImageList::Draw(TCanvas *canvas, int x, int y, int index, bool enabled) const
{
    const QImage image = Image(index);
    if (!canvas || !canvas->Image() || image.isNull())
        return;
    {
        QPainter p(canvas->Image());
        if (!enabled)
            p.setOpacity(0.5);
        p.drawImage(x, y, image);
    }
    // The painter's block closes first, so the painting has ended before the canvas reports its
    // change.
    canvas->Changed();
}

} // namespace vcl
