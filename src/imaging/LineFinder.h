#pragma once
// Finding the text lines of a screenshot before reading them. Screen text is thin ink on a flat,
// graded or textured background, dark on light or light on dark; each line is found from its own
// glyphs, so a label and its value far apart on one row are two lines, and each line can be handed
// to the recogniser alone, dark on white, at a size it reads well.

#include <QImage>

#include <cstdint>
#include <vector>

namespace zanfo {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1 and y1 exclusive
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};

struct InkLine {
    Box box;                  // ink-tight, in picture pixels
    bool light = false;       // light text on a darker background
    int glyphs = 0;           // connected pieces of ink
    bool fixedPitch = false;  // glyphs on one grid of cells: code or terminal text
};

class LineFinder {
public:
    explicit LineFinder(const QImage& picture);

    // Top to bottom, left to right within a row.
    const std::vector<InkLine>& lines() const { return lines_; }

    // Line i alone, dark ink on white with a margin, scaled by `scale` (8-bit grey).
    QImage lineImage(size_t i, double scale) const;

    // The ink-tight box of line i's glyphs that lie within `regions` (rectangles of lineImage(i,
    // scale), widened by a small margin); the line's whole box when none does. The words a reading
    // found, without the specks of texture or the rim of a plate beside them.
    Box inkWithin(size_t i, const std::vector<Box>& regions, double scale) const;

private:
    struct Component {
        Box box;
        int area = 0;
        uint8_t contrast = 0;  // strongest difference from the background
        bool light = false;
        int line = -1;
    };
    enum class Kind { Glyph, Faint, Clutter, Icon };
    static Kind kindOf(const Component& c);

    // Each pixel's ink strength in both polarities, and which one it is in.
    void findInk(const QImage& picture);
    // The picture's grey levels; sets the size.
    std::vector<uint8_t> greyLevels(const QImage& picture);
    // Each pixel's polarity (light ink in label_), and its strengths in its own and the other
    // polarity, written over `closing` and `opening`.
    void tellPolarity(const std::vector<uint8_t>& grey, std::vector<uint8_t>& closing, std::vector<uint8_t>& opening);

    // The glyphs: labelInk, splitTangles, dropPlateRims, liftTextOffPlates, keepGlyphs.
    void findComponents();
    std::vector<Component> labelInk();
    void splitTangles(std::vector<Component>& found, std::vector<bool>& keep);
    void dropPlateRims(std::vector<Component>& found, std::vector<bool>& keep);
    size_t floodHoles(const Box& plate, bool light, std::vector<Component>& found, std::vector<bool>& keep,
                      int32_t retaken);
    // A box's labels and strengths, to put back when a plate's holes turn out not to be text.
    struct PixelsSaved {
        std::vector<int32_t> label;
        std::vector<uint8_t> contrast, other;
    };
    PixelsSaved savePixels(const Box& box) const;
    void restorePixels(const Box& box, const PixelsSaved& saved);
    void liftTextOffPlates(std::vector<Component>& found, std::vector<bool>& keep);
    void keepGlyphs(const std::vector<Component>& found, const std::vector<bool>& keep);
    // Labels the pixels connected to i0 that `accept` takes, as component `id`.
    template <class Accept>
    Component flood(size_t i0, int id, bool light, Accept accept, const std::vector<uint8_t>& strength);

    // The glyphs joined into lines, in reading order.
    void buildLines();
    // Whether a thin rule of another shade runs between two boxes of one row, across their height.
    bool ruleBetween(const Box& a, const Box& b) const;
    // Whether component c is a square frame or a filled square: a check box.
    bool isSquareFrame(int c) const;
    // Each line's image at the picture's size; the per-pixel arrays are freed.
    void cutLines();
    QImage cutLine(size_t i) const;
    // The white margin around line i in its image, in picture pixels.
    int marginOf(size_t i) const;

    int w_ = 0, h_ = 0;
    std::vector<uint8_t> contrast_;  // ink strength of each pixel in its own polarity
    std::vector<uint8_t> other_;     // and in the other polarity, until the components are found
    std::vector<uint8_t> grey_;      // the picture's grey levels, until the lines are found
    std::vector<int32_t> label_;     // component of each pixel, -1 for background
    std::vector<Component> components_;
    std::vector<InkLine> lines_;
    std::vector<std::vector<int>> lineComponents_;
    std::vector<QImage> crops_;    // each line alone, dark on white with its margin
    std::vector<int> floodStack_;  // reused by every flood
};

}  // namespace zanfo
