// The grid's layout storage: column order, widths, visibility and sort state, and the band, in
// sections of an ini file; read when the grid has been loaded, written when it is destroyed.
#include "Grid.h"
#include "GridModel.h"

#include "win32/IniFiles.h"

#include <algorithm>
#include <limits>

namespace vcl {

namespace {

// Beside the widths, the resolution they were stored at. Older versions neither write nor read it,
// and their own key names stay as they were, so each version can read the other's file.
const QString PixelsPerInchKey = QStringLiteral("PixelsPerInch");

// A width stored at from pixels per inch shown at to: the product first, the quotient cut, as the
// form scales its designed widths; kept within whole numbers.
int widthAt(int width, int from, int to)
{
    const qint64 scaled = qint64(width) * to / from;
    return static_cast<int>(
        std::clamp<qint64>(scaled, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

int TdxDBGrid::layoutPixelsPerInch()
{
    // Asked first when the layout is read, while the form is whole: its widths are the form's.
    if (layoutPixelsPerInch_ <= 0) {
        const auto *form = dynamic_cast<const TForm *>(window());
        layoutPixelsPerInch_ = form ? form->PixelsPerInch() : Screen->PixelsPerInch();
    }
    return layoutPixelsPerInch_;
}

void TdxDBGrid::Loaded()
{
    if (optBehavior_.Contains(edgoStoreToIniFile) && !iniFileName_.isEmpty())
        LoadFromIniFile(iniFileName_);
}

void TdxDBGrid::LoadFromIniFile(const QString &fileName)
{
    const win32::TMemIniFile ini(fileName);
    const QString path = QLatin1Char('\\') + iniSectionName_;
    const int screenPpi = layoutPixelsPerInch();
    const int storedPpi = ini.ReadInteger(path, PixelsPerInchKey, 0);
    auto shown = [&](int width) { return storedPpi > 0 ? widthAt(width, storedPpi, screenPpi) : width; };
    if (ini.SectionExists(path + QStringLiteral("\\Band\\Band0")))
        band_->SetVisible(ini.ReadBool(path + QStringLiteral("\\Band\\Band0"), QStringLiteral("Visible"), true));
    std::vector<std::pair<int, TdxDBGridColumn *>> stored;
    TdxDBGridColumn *sorted = nullptr;
    TdxTreeListColumnSort sortedHow = csNone;
    for (TdxDBGridColumn *c : columns_) {
        if (c->Name().isEmpty())
            continue;
        const QString section = path + QStringLiteral("\\Columns\\") + c->Name();
        if (!ini.SectionExists(section))
            continue;
        c->minWidth_ = ini.ReadInteger(section, QStringLiteral("MinWidth"), c->minWidth_);
        // A missing or unreadable width leaves the designed one, which the form then scales.
        const int none = std::numeric_limits<int>::min();
        if (const int width = ini.ReadInteger(section, QStringLiteral("Width"), none); width != none) {
            c->width_ = shown(width);
            c->widthStored_ = true;
        }
        c->width_ = std::max(c->width_, c->minWidth_);
        c->visible_ = ini.ReadBool(section, QStringLiteral("Visible"), c->visible_);
        const int sort = ini.ReadInteger(section, QStringLiteral("Sorted"), 0);
        if (sort == csUp || sort == csDown) {
            sorted = c;
            sortedHow = static_cast<TdxTreeListColumnSort>(sort);
        }
        stored.emplace_back(ini.ReadInteger(section, QStringLiteral("Index"), c->Index()), c);
    }
    // Stored positions first, in their order; columns without one keep their order behind them.
    std::stable_sort(stored.begin(), stored.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<TdxDBGridColumn *> order;
    for (const auto &[pos, c] : stored)
        order.push_back(c);
    for (TdxDBGridColumn *c : columns_)
        if (std::find(order.begin(), order.end(), c) == order.end())
            order.push_back(c);
    if (order != columns_) {
        columns_ = order;
        model_->columnsChanged();
    }
    applyLayout();
    if (sorted)
        sortBy(sorted, sortedHow);
}

void TdxDBGrid::SaveToIniFile(const QString &fileName)
{
    // One image, written once: the layout is some eighty keys.
    win32::TMemIniFile ini(fileName);
    const QString path = QLatin1Char('\\') + iniSectionName_;
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString &s : sections)
        if (s.startsWith(path, Qt::CaseInsensitive))
            ini.EraseSection(s);
    ini.WriteInteger(path, QStringLiteral("BandCount"), BandCount());
    ini.WriteInteger(path, QStringLiteral("ColumnCount"), ColumnCount());
    ini.WriteInteger(path, PixelsPerInchKey, layoutPixelsPerInch());
    const QString bandSection = path + QStringLiteral("\\Band\\Band0");
    ini.WriteInteger(bandSection, QStringLiteral("Width"), band_->Width());
    ini.WriteBool(bandSection, QStringLiteral("Visible"), band_->Visible());
    for (TdxDBGridColumn *c : columns_) {
        if (c->Name().isEmpty())
            continue;
        const QString section = path + QStringLiteral("\\Columns\\") + c->Name();
        ini.WriteInteger(section, QStringLiteral("Index"), c->Index());
        ini.WriteInteger(section, QStringLiteral("BandIndex"), c->BandIndex());
        ini.WriteInteger(section, QStringLiteral("RowIndex"), c->RowIndex());
        ini.WriteBool(section, QStringLiteral("Visible"), c->Visible());
        ini.WriteInteger(section, QStringLiteral("Width"), c->Width());
        ini.WriteInteger(section, QStringLiteral("MinWidth"), c->MinWidth());
        ini.WriteInteger(section, QStringLiteral("Sorted"), c->Sorted());
    }
    ini.UpdateFile();
}

} // namespace vcl
