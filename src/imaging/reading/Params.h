#pragma once
// The settings of each reading stage, with their units and the reasons for their values. Lengths
// named …Px are picture pixels; …Levels are grey levels (0–255); …Heights are multiples of a glyph's
// or a line's height, as each says; shares are fractions.

namespace zanfo::reading {

// Grey levels, background and ink strengths (InkMap).
struct InkParams {
    // Strokes narrower than this read as ink; wider dark or light areas are background (panels,
    // buttons, pills holding text of their own).
    int backgroundWindowPx = 15;
    // Ink is darker or lighter than its background, and the background is whichever of the two
    // estimates is nearer the mean of a square this many pixels on each side of the pixel (wide
    // enough that a bold glyph's strokes do not outweigh the background around it).
    int polarityRadiusPx = 25;
};

// Pieces of ink and what they are (Components, Classify, Plates).
struct ComponentParams {
    // How far ink stands from its background, on one scale for every stage. A pixel is ink when it
    // stands minInkLevels away; a piece is kept only when one of its pixels stands at least
    // minPeakLevels away (anti-aliased edges are faint, glyph cores are not); a kept piece whose
    // strongest pixel stands at most weakLevels away is weak ink: the edge of a shadow, a photo or
    // a highlighted row may be, when it stands alone or at an end of a line of far stronger
    // glyphs (LineParams::faintShare).
    int minInkLevels = 28;
    int minPeakLevels = 48;
    int weakLevels = 64;
    // No glyph of screen text is higher than this.
    int maxGlyphHeightPx = 120;
    // A rule or the side of a frame: longer than ruleLengthPx and more than ruleAspect times as
    // long as it is thick.
    int ruleLengthPx = 30, ruleAspect = 7;
    // An outline (a frame, a ring) or a tangle of texture strokes: larger than outlineSizePx and
    // inking less than this share of its box; glyphs ink far more of theirs.
    double outlineFill = 0.12;
    int outlineSizePx = 20;
    // A filled icon, bullet or swatch: inks more than this share of its box, at least minIconSidePx
    // each way and less than maxIconAspect times as long as wide; a glyph that solid is a dot or a
    // dash.
    double iconFill = 0.88;
    int minIconSidePx = 8, maxIconAspect = 2;
    // A tangle of glyphs and texture strokes is cut again at this share of its strongest contrast.
    double tangleCut = 0.6;
    // A plate (a button behind its text) is at least this high, half again as wide and inks at
    // least half its box; at least minPlateGlyphs glyphs in its holes make them its text.
    int minPlateHeightPx = 10;
    double minPlateAspect = 1.5, minPlateFill = 0.5;
    int minPlateGlyphs = 2;
    // The page seen through a gap between two plates is at least minGapLengthPx long (smaller
    // specks of a glyph's edge are left as they are), has next to no holes (at most gapHoleShare of
    // its area; a plate holds its text as holes) and goes on past its two ends, as background of its
    // grey (within gapGreyLevels, or a quarter of its strength), along gapSideShare of each end at
    // least.
    int minGapLengthPx = 6;
    double gapHoleShare = 0.02;
    int gapGreyLevels = 16;
    double gapSideShare = 0.6;
    // How far past its ends the page is looked for: the piece's thickness, 2 to gapReachPx pixels
    // (the rim of a plate can be of the plate's grey and too faint to be ink for a few pixels).
    int gapReachPx = 8;
    // A check box: a square (sides within checkBoxSquareness of each other) at least
    // minCheckBoxSidePx a side, empty or filled, each side inked (checkBoxSideInked of it) along all
    // but its rounded corners (1/checkBoxCornerFraction of the side at each end).
    int minCheckBoxSidePx = 10;
    double checkBoxSquareness = 0.2;
    int checkBoxCornerFraction = 6;
    double checkBoxSideInked = 0.9;
};

// Links between glyphs: words, lines, rules between cells, the fixed-pitch grid (LineGraph).
struct GraphParams {
    // Gaps between glyphs, in heights of the taller one: within a word, and between the words of
    // one line (a justified line stretches its spaces; a label and its value stand further apart).
    double wordGapHeights = 0.5, lineGapHeights = 1.0;
    // The cells of a table or the panes of a window are set apart by a thin rule of another shade
    // (white between grey cells, grey between white panes), often no wider than a word space. A
    // column in the gap between two glyphs is such a rule when it varies by at most ruleSpreadLevels
    // along their height and stands at least ruleContrastLevels from the background on both sides
    // of it, the same way, on every row from just above them to just below; the glyphs are then in
    // two cells and never one line.
    int ruleSpreadLevels = 16, ruleContrastLevels = 24;
    // Two boxes are on one row when they overlap by this share of the lower one's height.
    double rowOverlap = 0.5;
    // Pieces of one glyph stacked one above the other (the strokes of a small CJK character, an
    // accent over its letter) overlap across by this share of the narrower one's width, are at most
    // stackGapHeights and stackSlackPx apart, and neither is more than maxStackWidthRatio times as
    // wide as the other.
    double stackOverlap = 0.5;
    double stackGapHeights = 0.3;
    int stackSlackPx = 1;
    int maxStackWidthRatio = 5;
    // Code and terminal text is set in a fixed pitch: glyph centres a whole number of cells apart,
    // within pitchToleranceCells, for onPitchShare of the steps from one glyph to the next, of
    // which there are minPitchSteps at least, and no two neighbours more than mostCellsApart cells
    // apart. A piece touchingWidthCells to mostTouchingWidthCells wide is two glyphs touching.
    double pitchToleranceCells = 0.15;
    double onPitchShare = 0.9;
    int minPitchSteps = 6;
    double mostCellsApart = 4;
    double touchingWidthCells = 1.6, mostTouchingWidthCells = 2.5;
};

// Lines from the graph, and what each is (Lines, TallLines).
struct LineParams {
    // A line is at most maxRowsHeights typical glyph heights high; a glyph at most
    // maxGlyphHeights. A line more than twoRowsHeights high is cut when its glyphs cover two bands,
    // each rowShare of a glyph's height and rowOfLine of the line's at least, holding minRowGlyphs
    // glyphs each.
    double maxRowsHeights = 3.0, maxGlyphHeights = 1.8;
    double twoRowsHeights = 1.8, rowShare = 0.6, rowOfLine = 0.35;
    int minRowGlyphs = 3;
    // The typical glyph of a line leaves out pieces lower than 1/markFraction of its tallest:
    // specks and marks, many, and far lower than the letters.
    int markFraction = 4;
    // Rows covered by fewer glyphs than this share of the busiest row separate two bands.
    double bandValley = 0.15;
    // A band lower than this share of a glyph's height is one of dots and accents.
    double markBandHeights = 0.5;
    // Lines overlapping by this share of the lower one's height are on one row of the reading order.
    double sameRowOverlap = 0.5;
    // A line with this share of its box inside a taller, larger line is a piece of that line's
    // glyphs.
    double insideShare = 0.5;
    // The rim of a button or pill too small for the background window comes apart into a few
    // pieces (maxRimPieces at most) around its text. A line of the other polarity inside such a
    // line is its text when it is as wide as high at least (a word, not the counter of a letter),
    // minRimText to maxRimText of the line's height, the line inks less than rimInkShare of the
    // text's box, and it has ink above and below the text over rimAround of the text's width.
    int maxRimPieces = 8;
    double minRimText = 0.3, maxRimText = 0.67;
    double rimInkShare = 0.1;
    double rimAround = 0.5;
    // A check box stands at least this share of its side from the line's other glyphs; text holds
    // such squares too (口, 国), but sets them as close as its other characters.
    double checkBoxApart = 0.4;
    // The edge of a shadow, a photo or a highlighted row can be weak ink (Classify's isWeak): a weak
    // piece alone, or at either end of a line and less than faintShare of its strongest piece.
    double faintShare = 0.4;
    // Smaller lines are dots, stubs and slivers, nothing to read (no text is under three pixels high).
    int minLineWidthPx = 3, minLineHeightPx = 3;
};

// Each line alone, as the recogniser reads it (LineImages).
struct LineImageParams {
    // The recogniser reads best with a margin around the text: 1/marginFraction of its height,
    // minMarginPx at least.
    int marginFraction = 4, minMarginPx = 2;
    // A glyph belongs to the words a reading found when it reaches within this share of the line's
    // height of one of them (one pixel at least).
    double wordMarginHeights = 0.15;
    // A glyph no longer or wider than this share of its line's height is a speck, not a mark of
    // the text (the dot of an i is a fifth of the height).
    double speckHeights = 0.1;
    // Scales this near 1 leave the image as it is.
    double unscaledWithin = 1e-3;
};

// Every stage's settings, as the line finder hands them on.
struct LineFinderParams {
    InkParams ink;
    ComponentParams components;
    GraphParams graph;
    LineParams lines;
    LineImageParams images;
};

}  // namespace zanfo::reading
