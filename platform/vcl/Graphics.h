// Colours, fonts and drawing surfaces as the forms describe them: colour numbers in the Windows
// order (lowest byte red), system colours, fonts by name and height, and the canvas of a picture.
#pragma once

#include "Classes.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <functional>

class QWidget;

namespace vcl {

// A colour number: 0x00BBGGRR, or a system colour (high byte 0x80, low byte the system colour).
using TColor = int;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// A plain colour from its parts, and the two directions to Qt. System colours come from the
// application's palette.
constexpr TColor RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
QColor ToQColor(TColor color);
TColor FromQColor(const QColor &color);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = Set<TFontStyle>;

// The font family that stands in for a family this desktop lacks: "MS Sans Serif" (and the other
// Windows dialog fonts) and "Arial" become a family with Arial's widths when one is installed
// (Liberation Sans, Arimo), else the desktop's default sans font. Installed families stay as
// they are.
QString MapFontFamily(const QString &family);

// The narrowing (percent of the font's width, down to minStretch) at which text fits into
// available pixels; 100 when it fits as it is. The forms were laid out for a dialog font that
// may be narrower than the one this desktop has.
int FitStretch(const QFont &font, const QString &text, int available, int minStretch = 75);
// The font narrowed so that text fits into available pixels.
QFont FitFont(const QFont &font, const QString &text, int available, int minStretch = 75);
// The font at stretch percent of its width (100 and more: as it is).
QFont Narrowed(const QFont &font, int stretch);

// A font as the forms describe it. Height below zero is the character height in pixels (the
// forms' usual form), above zero the cell height; Size is in points. A font bound to a widget
// applies every change to it at once.
class TFont {
public:
    TFont() = default;
    explicit TFont(QWidget *owner) : owner_(owner) {}

    QString Name() const { return name_; }
    int Height() const { return height_; }
    int Size() const; // points, at 96 pixels per inch
    TFontStyles Style() const { return style_; }
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // One call for a whole description.
    void Set(const QString &name, int height, TFontStyles style = {}, TColor color = clWindowText);

    QFont ToQFont() const;

    // Called after every change (the grid's custom drawing reads the font back afterwards).
    std::function<void()> OnChange;

private:
    void changed();
    QWidget *owner_ = nullptr;
    QString name_ = QStringLiteral("MS Sans Serif");
    int height_ = -11;
    TFontStyles style_;
    TColor color_ = clWindowText;
};

// The drawing surface of a picture. Drawing on it changes the picture it belongs to.
class TCanvas {
public:
    TCanvas(QImage *image, std::function<void()> changed) : image_(image), changed_(std::move(changed)) {}
    QImage *Image() const { return image_; }
    void Changed() const
    {
        if (changed_)
            changed_();
    }

private:
    QImage *image_;
    std::function<void()> changed_;
};

} // namespace vcl
