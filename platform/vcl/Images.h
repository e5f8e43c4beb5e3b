// The image list: pictures of one size (32 x 32 by default) with transparency, drawn onto canvases
// and handed to the tray icon as icons.
#pragma once

#include "Graphics.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <vector>

namespace vcl {

class TImageList : public QObject {
public:
    explicit TImageList(QObject *owner = nullptr) : QObject(owner) {}

    void SetWidth(int width) { width_ = width; }
    void SetHeight(int height) { height_ = height; }
    int Count() const { return static_cast<int>(images_.size()); }

    // Adds a picture (scaled to the list's size when it differs) and returns its index. Its alpha
    // channel is its mask; a separate mask marks transparent pixels white (or any non-black
    // colour) and opaque ones black, as image-list masks do.
    int Add(const QImage &image, const QImage &mask = QImage());
    // Adds a picture whose pixels of maskColor are transparent.
    int AddMasked(const QImage &image, TColor maskColor);

    QImage Image(int index) const; // null when out of range
    QIcon Icon(int index) const;
    // Draws picture index onto the canvas with its top left corner at x, y.
    void Draw(TCanvas *canvas, int x, int y, int index, bool enabled = true) const;

private:
    int width_ = 32;
    int height_ = 32;
    std::vector<QImage> images_;
    // Made once per picture: the tray asks for an icon at every tick, and one made afresh each
    // time also misses the toolkit's cache of its scaled copies.
    mutable std::vector<QIcon> icons_;
};

} // namespace vcl
