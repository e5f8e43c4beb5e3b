// Colours and fonts: Windows colour numbers to Qt colours, and the font families this desktop has.
#include "Graphics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vcl {

QColor ToQColor(TColor color)
{
    if (color == clNone || color == clDefault)
        return QColor();
    if ((static_cast<unsigned>(color) & 0xFF000000u) == 0x80000000u) {
        const QPalette pal = QApplication::palette();
        switch (color & 0xFF) {
        case 5: return pal.color(QPalette::Base);
        case 8: return pal.color(QPalette::Text);
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        case 15: return pal.color(QPalette::Button);
        case 16: return pal.color(QPalette::Dark);
        case 17: return pal.color(QPalette::Disabled, QPalette::Text);
        case 18: return pal.color(QPalette::ButtonText);
        case 23: return pal.color(QPalette::ToolTipText);
        case 24: return pal.color(QPalette::ToolTipBase);
        default: return pal.color(QPalette::Window);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor &color)
{
    return RGB(color.red(), color.green(), color.blue());
}

QString MapFontFamily(const QString &family)
{
    static const QStringList windowsDialogFonts = {
        QStringLiteral("MS Sans Serif"), QStringLiteral("MS Shell Dlg"), QStringLiteral("MS Shell Dlg 2"),
        QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"), QStringLiteral("Segoe UI")};
    const QStringList installed = QFontDatabase::families();
    auto has = [&](const QString &name) { return installed.contains(name, Qt::CaseInsensitive); };
    if (family.isEmpty() || has(family))
        return family.isEmpty() ? QApplication::font().family() : family;
    const QString defaultSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // The dialog fonts are about as narrow as Arial; the desktop's sans is mostly wider, so the
    // captions laid out for them would not fit.
    if (windowsDialogFonts.contains(family, Qt::CaseInsensitive)
        || family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) {
        for (const char *twin : {"Liberation Sans", "Arimo"})
            if (has(QLatin1String(twin)))
                return QLatin1String(twin);
    }
    return defaultSans;
}

int FitStretch(const QFont &font, const QString &text, int available, int minStretch)
{
    if (available <= 0 || QFontMetrics(font).horizontalAdvance(text) <= available)
        return 100;
    // The widest narrowing that fits; a family with narrower faces uses them, others are scaled.
    QFont narrow = font;
    for (int stretch = 98; stretch > minStretch; stretch -= 2) {
        narrow.setStretch(stretch);
        if (QFontMetrics(narrow).horizontalAdvance(text) <= available)
            return stretch;
    }
    return minStretch;
}

QFont FitFont(const QFont &font, const QString &text, int available, int minStretch)
{
    return Narrowed(font, FitStretch(font, text, available, minStretch));
}

QFont Narrowed(const QFont &font, int stretch)
{
    if (stretch >= 100)
        return font;
    QFont narrow = font;
    narrow.setStretch(stretch);
    return narrow;
}

int TFont::Size() const
{
    return static_cast<int>(std::lround(std::abs(height_) * 72.0 / 96.0));
}

void TFont::SetColor(TColor color)
{
    color_ = color;
    changed();
}

void TFont::Set(const QString &name, int height, TFontStyles style, TColor color)
{
    name_ = name;
    height_ = height;
    style_ = style;
    color_ = color;
    changed();
}

QFont TFont::ToQFont() const
{
    QFont f(MapFontFamily(name_));
    // A positive height counts the line's internal leading too; the character takes about 4/5.
    const int pixels = height_ < 0 ? -height_ : std::max(1, height_ * 4 / 5);
    if (pixels > 0)
        f.setPixelSize(pixels);
    f.setBold(style_.Contains(fsBold));
    f.setItalic(style_.Contains(fsItalic));
    f.setUnderline(style_.Contains(fsUnderline));
    f.setStrikeOut(style_.Contains(fsStrikeOut));
    return f;
}

void TFont::changed()
{
    if (owner_) {
        owner_->setFont(ToQFont());
        QPalette pal = owner_->palette();
        const QColor c = ToQColor(color_);
        // A disabled control keeps the style's greyed text, as the system draws it whatever the
        // font's colour.
        const auto roles = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText};
        if (c.isValid())
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                for (const QPalette::ColorRole role : roles)
                    pal.setColor(group, role, c);
        owner_->setPalette(pal);
    }
    if (OnChange)
        OnChange();
}

} // namespace vcl
