/*
 * Writes what each stage of reading a picture found as numbered PNG and JSON files in one
 * directory, so that a run can be followed stage by stage. Each stage method turns its input into
 * an image, a JSON document or both, and hands them to one of the two `save` overloads. The stage
 * methods share nothing but the directory, which the constructor creates, so they can be called in
 * any order. The results they are given are only read, and a later call for the same stage
 * replaces its files.
 */
#include "imaging/reading/Trace.h"

#include "imaging/reading/Classify.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cstdio>
#include <fstream>
#include <system_error>

namespace zanfo::reading {

namespace {

QJsonArray boxJson(const Box& b)
{
    // Left, top, width, height: a box with x0 10, x1 30, y0 5 and y1 17 gives [10, 5, 20, 12].
    return {b.x0, b.y0, b.w(), b.h()};
}

QRgb kindColour(Kind kind)
{
    switch (kind) {
    case Kind::Glyph:
        return qRgb(0, 160, 0);
    case Kind::Faint:
        return qRgb(170, 170, 170);
    case Kind::Clutter:
        return qRgb(210, 0, 0);
    case Kind::Icon:
        return qRgb(240, 140, 0);
    case Kind::Gap:
        return qRgb(0, 150, 220);
    }
    // Reached only by a value outside the cases above; the switch has no default, so compilers can
    // warn about an enumerator left out.
    return qRgb(0, 0, 0);
}

// Each labelled pixel in its piece's colour, on white.
QImage paintLabels(int width, int height, const std::vector<int32_t>& label, const std::vector<QRgb>& colours)
{
    // Labels index `colours`, which needs an entry for each piece number in use; negative labels
    // stay white.
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        // RGB32 holds one 32-bit QRgb per pixel, which is what makes the cast valid.
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            if (const int32_t l = label[size_t(y) * width + x]; l >= 0)
                row[x] = colours[size_t(l)];
    }
    return out;
}

QJsonArray attemptsJson(const std::vector<Attempt>& tried)
{
    QJsonArray out;
    for (const Attempt& a : tried)
        out.append(QJsonObject{{"candidate", a.row->name},
                               {"text", QString::fromStdString(a.text)},
                               {"confidence", a.confidence},
                               {"stood", a.stood}});
    return out;
}

}  // namespace

Trace::Trace(std::filesystem::path dir) : dir_(std::move(dir))
{
    std::error_code error;
    // Creates `dir_` as well, as the parent of "lines"; a directory that already exists is no
    // error. With the error code, a failure here does not throw a filesystem error.
    std::filesystem::create_directories(dir_ / "lines", error);
}

void Trace::save(const QImage& image, const std::string& name) const
{
    image.save(QString::fromStdString((dir_ / name).string()), "PNG");
}

void Trace::save(const std::string& json, const std::string& name) const
{
    // Binary mode keeps the line ends as they are on every platform; the temporary stream is
    // flushed and closed at the end of the statement.
    std::ofstream(dir_ / name, std::ios::binary) << json;
}

void Trace::ink(const InkMap& ink)
{
    QImage out(ink.width, ink.height, QImage::Format_RGB32);
    for (int y = 0; y < ink.height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < ink.width; ++x) {
            const size_t i = size_t(y) * ink.width + x;
            // Stronger ink is darker: strength 200 gives 55, drawn as grey (55, 55, 55) for dark
            // ink and as blue (55, 55, 255) for light ink. Strength 0 is white in both.
            const int v = 255 - ink.strength[i];
            row[x] = ink.light[i] ? qRgb(v, v, 255) : qRgb(v, v, v);
        }
    }
    save(out, "1-ink.png");
}

void Trace::pieces(const InkMap& ink, const ComponentMap& pieces)
{
    std::vector<QRgb> colours;
    QJsonArray list;
    for (size_t k = 0; k < pieces.found.size(); ++k) {
        const Component& c = pieces.found[k];
        const Kind first = kindOf(c);
        // A piece shaped like a glyph and found no glyph is the page seen through a gap.
        const Kind kind = first == Kind::Glyph && k < pieces.glyph.size() && !pieces.glyph[k] ? Kind::Gap : first;
        // Every piece adds a colour, whatever its kind, so that position k stays the colour of
        // label k.
        colours.push_back(kindColour(kind));
        list.append(QJsonObject{{"box", boxJson(c.box)},
                                {"light", c.light},
                                {"strength", int(c.contrast)},
                                {"area", c.area},
                                {"kind", kindName(kind)}});
    }
    save(paintLabels(ink.width, ink.height, pieces.label, colours), "2-pieces.png");
    save(QJsonDocument(list).toJson().toStdString(), "2-pieces.json");
}

void Trace::glyphs(const Glyphs& glyphs)
{
    std::vector<QRgb> colours(glyphs.glyphs.size());
    for (size_t k = 0; k < colours.size(); ++k)
        colours[k] = glyphs.glyphs[k].light ? qRgb(0, 0, 200) : qRgb(0, 0, 0);
    save(paintLabels(glyphs.width, glyphs.height, glyphs.label, colours), "3-glyphs.png");
}

void Trace::lines(const QImage& picture, const FoundLines& found, const LineImages& images)
{
    // Draws on a converted copy, so the caller's picture keeps its pixels.
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setBrush(Qt::NoBrush);
    QJsonArray kept, dropped;
    for (size_t i = 0; i < found.lines.size(); ++i) {
        const InkLine& line = found.lines[i];
        painter.setPen(QColor(0, 170, 0));
        // A one-pixel outline covers one column and row more than the size given: for x0 10 and
        // width 20, 19 paints columns 10 to 29, the box's own last column.
        painter.drawRect(line.box.x0, line.box.y0, line.box.w() - 1, line.box.h() - 1);
        kept.append(QJsonObject{{"line", int(i)},
                                {"box", boxJson(line.box)},
                                {"light", line.light},
                                {"glyphs", line.glyphs},
                                {"fixed_pitch", line.fixedPitch}});
        char name[64];
        std::snprintf(name, sizeof name, "lines/%03zu.png", i);
        save(images.lineImage(i, 1.0), name);
    }
    for (const DroppedLine& line : found.dropped) {
        painter.setPen(QColor(220, 0, 0));
        painter.drawRect(line.box.x0, line.box.y0, line.box.w() - 1, line.box.h() - 1);
        dropped.append(QJsonObject{{"box", boxJson(line.box)}, {"reason", line.reason}});
    }
    // Painting must end before the image is saved.
    painter.end();
    save(out, "4-lines.png");
    save(QJsonDocument(QJsonObject{{"lines", kept}, {"dropped", dropped}}).toJson().toStdString(), "4-lines.json");
}

// `decisions` and `lines` run in parallel: entry i of both is the same line, so `lines` must be at
// least as long, and each decision must have its reading set.
void Trace::readings(const std::vector<InkLine>& lines, const LineOrder& order, const std::optional<PageKind>& kind,
                     const std::vector<Decision>& decisions)
{
    QJsonArray sample, list;
    // The sample is the first `sampleSize` entries of the order, written as line numbers.
    for (size_t k = 0; k < order.sampleSize; ++k)
        sample.append(int(order.lines[k]));
    for (size_t i = 0; i < decisions.size(); ++i) {
        const Reading& r = *decisions[i].reading;
        QJsonObject line{{"line", int(i)},
                         {"box", boxJson(r.box.value_or(lines[i].box))},
                         {"text", QString::fromStdString(r.text)},
                         {"confidence", r.confidence},
                         {"model", r.cjk         ? "cjk"
                                   : r.pageModel ? "page"
                                                 : "latin"},
                         {"scale", r.scale},
                         {"stands", !decisions[i].dropped}};
        // "why_not" and "tried" are left out, not written as null, when there is nothing to tell.
        if (decisions[i].dropped)
            line["why_not"] = QString::fromStdString(*decisions[i].dropped);
        if (decisions[i].tried)
            line["tried"] = attemptsJson(*decisions[i].tried);
        list.append(line);
    }
    QJsonObject page{{"sample", sample}, {"lines", list}};
    // Without a page kind both keys are missing; a kind with no model of its own is written as the
    // Latin one.
    if (kind) {
        page["page_model"] = kind->model ? kind->model : LatinModel;
        page["cjk_page"] = kind->cjk;
    }
    save(QJsonDocument(page).toJson().toStdString(), "5-readings.json");
}

}  // namespace zanfo::reading
