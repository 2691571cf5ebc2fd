#include "imaging/FontFamilies.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QStringList>

#include <map>

namespace zanfo {

namespace {

// Free fonts installed by scripts/setup for each name, metric-compatible ones first. fontconfig
// aliases only some of these names (and sends Helvetica Neue and Georgia to Noto), so Zanfo gives
// Qt the whole table. Avenir Next gets Lato (or Carlito, Lato's metric twin) rather than the
// geometric Gothic kept for Futura, so that the two names stay distinguishable.
const std::map<std::string, QStringList>& substitutionTable()
{
    static const std::map<std::string, QStringList> table = {
        {"Helvetica Neue", {"Nimbus Sans", "TeX Gyre Heros", "Liberation Sans"}},
        {"Arial", {"Arimo", "Liberation Sans"}},
        {"Georgia", {"DejaVu Serif", "Noto Serif"}},
        {"Times New Roman", {"Tinos", "Liberation Serif"}},
        {"Menlo", {"DejaVu Sans Mono", "Liberation Mono"}},
        {"Avenir Next", {"Lato", "Carlito", "TeX Gyre Adventor"}},
        {"Futura", {"URW Gothic", "TeX Gyre Adventor"}},
        {"Palatino", {"P052", "TeX Gyre Pagella"}},
        {"Courier New", {"Cousine", "Liberation Mono"}},
        {"Verdana", {"DejaVu Sans"}},
        {"Trebuchet MS", {"DejaVu Sans", "Noto Sans"}},
    };
    return table;
}

// The faces Linux desktops draw their interfaces in, the most common first: Inter (and Adwaita Sans,
// GNOME's build of it), Cantarell, then the distributions' defaults. "System" draws with the first one
// installed, whatever fontconfig calls the desktop font: captured interface text is far more often
// in one of these than in the sans-serif fontconfig happens to pick (Noto Sans or DejaVu Sans).
const QStringList& desktopFaces()
{
    static const QStringList faces = {"Inter",  "Adwaita Sans", "Cantarell",       "Ubuntu",
                                      "Roboto", "Noto Sans",    "Liberation Sans", "DejaVu Sans"};
    return faces;
}

// The first of `faces` that is installed, as the font database lists it.
std::optional<QString> firstInstalled(const QStringList& faces)
{
    const QStringList families = QFontDatabase::families();
    for (const QString& face : faces) {
        for (const QString& f : families) {
            // Qt lists some families with their foundry: "Nimbus Sans [urw]".
            if (f.compare(face, Qt::CaseInsensitive) == 0 || f.startsWith(face + " [", Qt::CaseInsensitive))
                return face;
        }
    }
    return std::nullopt;
}

// The installed face "System" draws with; none when no desktop face is installed. Worked out once.
const std::optional<QString>& desktopFace()
{
    static const std::optional<QString> face = firstInstalled(desktopFaces());
    return face;
}

// The installed family of every name of the table. Font availability does not change while Zanfo
// runs, so this is worked out once; the first call also gives Qt the substitution table.
const std::map<std::string, std::optional<QString>>& installedFamilies()
{
    static const std::map<std::string, std::optional<QString>> installed = [] {
        std::map<std::string, std::optional<QString>> result;
        for (const auto& [name, substitutes] : substitutionTable()) {
            QFont::insertSubstitutions(QString::fromStdString(name), substitutes);
            result[name] = firstInstalled(QStringList{QString::fromStdString(name)} + substitutes);
        }
        result["System"] = desktopFace();
        return result;
    }();
    return installed;
}

}  // namespace

namespace FontMatch {

const std::vector<std::string>& candidateFamilies()
{
    static const std::vector<std::string> families = {
        "System",      "Helvetica Neue", "Arial",    "Georgia",     "Times New Roman", "Menlo",
        "Avenir Next", "Futura",         "Palatino", "Courier New", "Verdana",         "Trebuchet MS",
    };
    return families;
}

}  // namespace FontMatch

QFont systemFont(bool bold, double size)
{
    const auto& face = desktopFace();
    QFont font = face ? QFont(*face) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

std::optional<QString> installedFamily(const std::string& name)
{
    const auto& installed = installedFamilies();
    const auto it = installed.find(name);
    return it == installed.end() ? std::nullopt : it->second;
}

QFont candidateFont(const std::string& family, bool bold, bool italic, double size)
{
    if (family == "System") {
        QFont font = systemFont(bold, size);
        font.setItalic(italic);
        return font;
    }
    if (!installedFamily(family)) {
        // Nothing installed for this name: the desktop font, without the slant.
        return systemFont(bold, size);
    }
    QFont font(QString::fromStdString(family));
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

QFont fontForDpi(const QFont& font, int dpi)
{
    // Points are pixels at this resolution.
    constexpr double PointsPerInch = 72.0;
    QFont scaled = font;
    if (dpi > 0)
        scaled.setPointSizeF(font.pointSizeF() * PointsPerInch / dpi);
    return scaled;
}

QFont fontForDevice(const QFont& font, const QPaintDevice& device)
{
    return fontForDpi(font, device.logicalDpiY());
}

QRectF textInk(const QString& text, const QFont& face, double size, const QPaintDevice& device)
{
    QFont sized = face;
    sized.setPointSizeF(size);
    return QFontMetricsF(fontForDevice(sized, device), const_cast<QPaintDevice*>(&device)).tightBoundingRect(text);
}

}  // namespace zanfo
