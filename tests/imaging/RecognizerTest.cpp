#include "imaging/Recognizer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace zanfo {
namespace {

struct Text {
    const char* text;
    int x, baseline;
};

QFont uiFont(int pixels)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(pixels);
    return font;
}

QImage picture(QColor background, QColor ink, const std::vector<Text>& texts, int pixels = 15)
{
    QImage image(640, 160, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(uiFont(pixels));
    p.setPen(ink);
    for (const Text& t : texts)
        p.drawText(t.x, t.baseline, QString::fromUtf8(t.text));
    return image;
}

// The ink-tight box of one text drawn alone: what a recognised line's rect must match.
Rect inkBounds(QColor background, QColor ink, const Text& text, int pixels = 15)
{
    const QImage alone = picture(background, ink, {text}, pixels);
    int x0 = alone.width(), y0 = alone.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x) {
            const QColor c = alone.pixelColor(x, y);
            if (std::abs(c.lightness() - background.lightness()) > 40) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

double iou(const Rect& a, const Rect& b)
{
    const double ix = std::max(0.0, std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()));
    const double iy = std::max(0.0, std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()));
    return ix * iy / (a.w * a.h + b.w * b.h - ix * iy);
}

// A page of `size` holding `texts` in `font` and `ink`, one line each from x = 20, the first on
// `baseline` and each next one `pitch` pixels lower.
QImage linesPage(QSize size, QColor background, const QFont& font, QColor ink, const std::vector<std::string>& texts,
                 int baseline, int pitch)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(background);
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(ink);
    for (size_t i = 0; i < texts.size(); ++i)
        p.drawText(20, baseline + pitch * int(i), QString::fromStdString(texts[i]));
    return page;
}

QFont fontOf(const char* family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Every line read, for a failure's message.
std::string allRead(const std::vector<TextLine>& lines)
{
    std::string all;
    for (const TextLine& line : lines)
        all += line.text + " | ";
    return all;
}

TEST(Recognizer, ReadsLinesWithInkTightRects)
{
    const QColor light(236, 236, 236), dark(30, 30, 32), grey(120, 120, 120), blue(30, 110, 230);
    struct Case {
        const char* name;
        QColor background, ink;
        std::vector<Text> texts;  // each one expected back as a line of its own, top to bottom
    } cases[] = {
        {"dark on light, two rows",
         light,
         dark,
         {{"Correct spelling automatically", 40, 40}, {"Use smart quotes and dashes", 40, 80}}},
        {"label and value at the two ends of a row",
         light,
         dark,
         {{"Default font:", 40, 60}, {"Source Serif", 420, 60}}},
        {"light on dark", dark, QColor(235, 235, 235), {{"Contrato de alquiler", 40, 60}}},
        {"grey help text", Qt::white, grey, {{"Changes apply to new windows only", 40, 60}}},
        {"white on a coloured button", blue, Qt::white, {{"Jetzt starten", 200, 60}}},
        // Letters the Dutch model lacks: the page's language picks the model that has them.
        {"Spanish",
         light,
         dark,
         {{"El niño ya tiene su mañana libre", 40, 40},
          {"Guardar una copia en España", 40, 80},
          {"Añadir otra cuenta de correo", 40, 120}}},
        {"German",
         light,
         dark,
         {{"Die Straße ist für Fußgänger gesperrt", 40, 40}, {"Größere Schrift für alle Menüs", 40, 80}}},
        {"French",
         light,
         dark,
         {{"Le garçon a reçu une réponse très claire", 40, 40}, {"Ça commence déjà à l'école", 40, 80}}},
        {"Portuguese",
         light,
         dark,
         {{"As informações não são públicas", 40, 40},
          {"Configurações de atualização", 40, 80},
          {"Ative as notificações das lições", 40, 120}}},
        {"Japanese and Chinese lines",
         Qt::white,
         dark,
         {{"最近使用した項目", 40, 40}, {"网络连接已断开", 40, 80}, {"保存到下载文件夹", 40, 120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = recognizeLines(picture(c.background, c.ink, c.texts));
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const TextLine& line = (*lines)[i];
            EXPECT_EQ(line.text, c.texts[i].text);
            const Rect expected = inkBounds(c.background, c.ink, c.texts[i]);
            EXPECT_GT(iou(line.rect, expected), 0.85)
                << line.rect.x << "," << line.rect.y << " " << line.rect.w << "x" << line.rect.h << " vs " << expected.x
                << "," << expected.y << " " << expected.w << "x" << expected.h;
        }
    }
}

TEST(Recognizer, PicturesWithoutTextGiveNoLines)
{
    QImage flat(800, 600, QImage::Format_RGB32);
    flat.fill(QColor(40, 44, 52));
    QImage shapes(800, 600, QImage::Format_RGB32);
    {
        // A gradient, a frame, a separator and a filled icon: screen furniture, no text.
        QPainter p(&shapes);
        QLinearGradient g(0, 0, 800, 600);
        g.setColorAt(0, QColor(20, 150, 140));
        g.setColorAt(1, QColor(40, 100, 220));
        p.fillRect(shapes.rect(), g);
        p.setPen(QPen(Qt::white, 1));
        p.drawRoundedRect(100, 100, 300, 40, 8, 8);
        p.drawLine(50, 300, 750, 300);
        p.fillRect(500, 400, 24, 24, QColor(250, 140, 0));
    }
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    for (const QImage* image : {&flat, &shapes, &dot}) {
        const auto lines = recognizeLines(*image);
        ASSERT_TRUE(lines.ok()) << lines.error();
        EXPECT_TRUE(lines->empty()) << (*lines)[0].text;
    }
}

TEST(Recognizer, UnreadablePicturesAreErrors)
{
    const QByteArray garbage("\x89PNG\r\n\x1a\n this is no picture", 28);
    for (const QImage& image : {QImage(), QImage::fromData(garbage, "PNG")}) {
        const auto lines = recognizeLines(image);
        EXPECT_FALSE(lines.ok());
        EXPECT_FALSE(lines.error().empty());
    }
}

TEST(Recognizer, ReadsTheSameAfterTheEnginesWereReleased)
{
    // CJK lines among Latin ones: the models are loaded, lent between the workers, freed and loaded
    // again.
    const QImage page =
        picture(Qt::white, QColor(30, 30, 32),
                {{"最近使用した項目", 40, 40}, {"Open recent files", 40, 80}, {"网络连接已断开", 40, 120}});
    const auto before = recognizeLines(page);
    ASSERT_TRUE(before.ok()) << before.error();
    releaseRecognizer();
    const auto after = recognizeLines(page);
    ASSERT_TRUE(after.ok()) << after.error();
    ASSERT_EQ(after->size(), 3u);
    for (size_t i = 0; i < after->size(); ++i)
        EXPECT_EQ((*after)[i].text, (*before)[i].text);
    EXPECT_EQ((*after)[0].text, "最近使用した項目");
    EXPECT_EQ((*after)[1].text, "Open recent files");
}

// The engines loaded ahead (at start-up, on a thread of their own) while reads go on beside: every
// read gives the same lines as on engines it loaded itself, and none waits for the loading.
TEST(Recognizer, EnginesLoadedAheadBesideReadsChangeNothing)
{
    const QImage page =
        picture(Qt::white, QColor(30, 30, 32), {{"Open recent files", 40, 40}, {"Close the window", 40, 80}});
    const auto reference = recognizeLines(page);
    ASSERT_TRUE(reference.ok()) << reference.error();
    ASSERT_EQ(reference->size(), 2u);
    for (int round = 0; round < 2; ++round) {
        releaseRecognizer();
        std::thread ahead([] { prepareRecognizer(); });
        const auto beside = recognizeLines(page);
        ahead.join();
        const auto after = recognizeLines(page);
        for (const auto* read : {&beside, &after}) {
            ASSERT_TRUE(read->ok()) << read->error();
            ASSERT_EQ((*read)->size(), reference->size()) << "round " << round;
            for (size_t i = 0; i < reference->size(); ++i) {
                EXPECT_EQ((**read)[i].text, (*reference)[i].text) << "round " << round;
                EXPECT_EQ((**read)[i].rect.x, (*reference)[i].rect.x) << "round " << round;
                EXPECT_EQ((**read)[i].rect.w, (*reference)[i].rect.w) << "round " << round;
            }
        }
    }
    prepareRecognizer();  // with every engine loaded: nothing to do
    const auto last = recognizeLines(page);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->size(), reference->size());
}

// Interface pages rendered by a browser at scale 1 (the HTML beside them): short labels of 11 to
// 13 pixels on coloured plates (buttons, a chip, tabs, a tool-tip on near-black, a highlighted menu
// row) and a drop-down menu with its shadow over a document. Each label listed is read exactly, and
// where given, the page gives as many lines as it has (no edge of a photo or shadow is read as one).
TEST(Recognizer, ReadsShortLabelsOnPlatesAndMenus)
{
    struct Page {
        const char* name;
        std::vector<std::string> labels;
        size_t lines = 0;  // 0: not checked
    } pages[] = {
        {"buttons_plates_fr",
         {"Brouillon", "Importer", "Partager", "Supprimer", "Annuler", "Publier", "Copier", "Fermer", "Vider",
          "Finances", "Validé", "Urgent", "Partagé", "Lu"},
         19},
        {"menu_over_content_en",
         {"Text", "File", "Edit", "View", "Format", "Window", "Help", "New document", "Open…", "Open recent",
          "Close window", "Save", "Ctrl+S", "Save as…", "Revert to saved", "Print…"},
         27},
        {"tabs_ja", {"環境設定", "一般", "外観", "詳細", "音を鳴らす", "オン", "常に", "キャンセル"}},
        {"photo_captions_de",
         {"Urlaubsfotos", "Ostsee", "Nachrichten", "Stadtfest", "Album teilen", "Freunde sehen neue Fotos sofort.",
          "Alle Fotos", "Favoriten", "Zuletzt gelöscht"},
         12},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        const QImage picture(QString(ZANFO_LABEL_PAGES "/%1@1x.png").arg(page.name));
        ASSERT_FALSE(picture.isNull());
        const auto lines = recognizeLines(picture);
        ASSERT_TRUE(lines.ok()) << lines.error();
        std::vector<std::string> read;
        for (const TextLine& line : *lines)
            read.push_back(line.text);
        for (const std::string& label : page.labels)
            EXPECT_NE(std::find(read.begin(), read.end(), label), read.end()) << label;
        if (page.lines > 0) {
            std::string all;
            for (const std::string& r : read)
                all += r + " | ";
            EXPECT_EQ(read.size(), page.lines) << all;
        }
    }
}

// At scale 2 the descenders of one line and the accents of the next can stand apart between the
// two, as pieces of ink of their own: they are no line.
TEST(Recognizer, DescendersOverAccentsAtScaleTwoAddNoLine)
{
    const std::vector<std::string> texts = {
        "Gepäck und Führung gingen jäh verloren", "Über Ärger, Öl und Ähren spricht Jürgen",
        "Einführung für typische Prüfungsfragen", "Änderungen übernehmen Österreichs Ämter"};
    const QImage page = linesPage({900, 190}, Qt::white, fontOf("DejaVu Serif", 26), QColor(30, 30, 30), texts, 50, 34);
    const auto lines = recognizeLines(page);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(lines->size(), texts.size()) << allRead(*lines);
}

// A settings page's check boxes, empty and ticked, between a row's label and the option's own text:
// they are no part of either line, whose rects hold the text alone. Squares that are characters (口
// and 国, set as close as the others) stay in their line.
TEST(Recognizer, CheckBoxesAreNoPartOfTheirLabels)
{
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const int size = 13 * scale, box = 14 * scale, radius = 3 * scale;
        struct Row {
            const char* label;  // left of the box, or none
            const char* option;
            bool ticked;
        } rows[] = {{"When typing:", "Correct spelling automatically", false},
                    {nullptr, "Use smart quotes and dashes", true},
                    {nullptr, "Capitalise the first word", false}};
        const int labelX = 20 * scale, boxX = 130 * scale, optionX = boxX + box + 8 * scale, pitch = 26 * scale;
        QImage page(560 * scale, 130 * scale, QImage::Format_RGB32);
        page.fill(QColor(246, 246, 248));
        std::vector<Text> expected;
        QFont font("DejaVu Sans");
        font.setPixelSize(size);
        {
            QPainter p(&page);
            p.setRenderHint(QPainter::Antialiasing);
            p.setFont(font);
            for (size_t i = 0; i < std::size(rows); ++i) {
                const int baseline = 30 * scale + int(i) * pitch;
                const QRectF square(boxX + 0.5, baseline - size + 0.5, box - 1, box - 1);
                p.setPen(rows[i].ticked ? QPen(Qt::NoPen) : QPen(QColor(150, 150, 155), scale));
                p.setBrush(rows[i].ticked ? QBrush(QColor(30, 110, 230)) : QBrush(Qt::NoBrush));
                p.drawRoundedRect(square, radius, radius);
                if (rows[i].ticked) {
                    p.setPen(QPen(Qt::white, 2 * scale));
                    p.drawPolyline(
                        QPolygonF({square.topLeft() + QPointF(3, 7) * scale, square.topLeft() + QPointF(6, 10) * scale,
                                   square.topLeft() + QPointF(11, 3) * scale}));
                }
                p.setPen(QColor(30, 30, 32));
                if (rows[i].label) {
                    p.drawText(labelX, baseline, rows[i].label);
                    expected.push_back({rows[i].label, labelX, baseline});
                }
                p.drawText(optionX, baseline, rows[i].option);
                expected.push_back({rows[i].option, optionX, baseline});
            }
            QFont cjk("Noto Sans CJK JP");
            cjk.setPixelSize(16 * scale);
            p.setFont(cjk);
            p.drawText(labelX, 115 * scale, QString::fromUtf8("口座と国内の人口"));
        }
        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), expected.size() + 1);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*lines)[i].text, expected[i].text);
            // The text's own left edge, not the box's.
            EXPECT_NEAR((*lines)[i].rect.minX(), expected[i].x, 2 * scale) << expected[i].text;
        }
        const TextLine& squares = lines->back();
        EXPECT_NEAR(squares.rect.minX(), labelX, 2 * scale) << squares.text;
        EXPECT_GT(squares.rect.w, 7 * 16 * scale) << squares.text;
    }
}

// A settings window (drawn by a browser at scale 1, the HTML beside it): a sidebar of coloured square
// icons, rows with toggles and drop-downs, rows led by check boxes, ticked and empty, and a week of
// check boxes under the days' letters. That row of boxes alone made a line of nothing but check
// boxes, which ended the reading with a crash; now every row is read, also when the page is one tile
// of a large capture.
TEST(Recognizer, ReadsASettingsPageOfIconsAndCheckBoxes)
{
    const QImage page(ZANFO_LABEL_PAGES "/settings_en@1x.png");
    ASSERT_FALSE(page.isNull());
    QImage tiled(page.width() * 2, page.height() * 2, QImage::Format_RGB32);
    {
        QPainter p(&tiled);
        for (const QPoint at :
             {QPoint(0, 0), QPoint(page.width(), 0), QPoint(0, page.height()), QPoint(page.width(), page.height())})
            p.drawImage(at, page);
    }
    for (const QImage& picture : {page, tiled}) {
        SCOPED_TRACE(picture.width());
        const auto lines = recognizeLines(picture);
        ASSERT_TRUE(lines.ok()) << lines.error();
        const std::string all = allRead(*lines);
        for (const char* text :
             {"Privacy and Security", "Play sound for notifications", "Group notifications by app", "Repeat alerts",
              "Allow notifications when mirroring the display", "Quiet days", "Reset", "Done"})
            EXPECT_NE(all.find(text), std::string::npos) << text << " in " << all;
    }
}

// Reading does not depend on how many workers read the lines, nor on their timing: a page of English
// lines with a few Japanese ones among them (enough to have switched the later lines to the CJK
// models once three were read, whichever worker read them) gives the same lines with one worker as
// with two or four, run after run.
TEST(Recognizer, ReadsTheSameWhateverTheWorkers)
{
    const std::vector<std::string> texts = {"Language and region settings for this account",
                                            "日本語の表示を選択してください",
                                            "Choose the languages shown in menus and dialogs",
                                            "東京都の天気予報と週間の気温",
                                            "Region: France, date format day month year",
                                            "新しいメッセージが三件あります",
                                            "Preferred languages: English, Japanese",
                                            "保存",
                                            "Apply changes",
                                            "キャンセル"};
    const QImage page =
        linesPage({560, 300}, Qt::white, fontOf("Noto Sans CJK JP", 15), QColor(30, 30, 30), texts, 24, 28);
    const auto one = recognizeLines(page, 1);
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_GE(one->size(), texts.size() - 1) << allRead(*one);
    for (const unsigned workers : {2u, 4u, 4u, 4u, 2u}) {
        SCOPED_TRACE(workers);
        const auto again = recognizeLines(page, workers);
        ASSERT_TRUE(again.ok()) << again.error();
        ASSERT_EQ(again->size(), one->size()) << allRead(*again) << " against " << allRead(*one);
        for (size_t i = 0; i < one->size(); ++i) {
            EXPECT_EQ((*again)[i].text, (*one)[i].text);
            EXPECT_EQ((*again)[i].rect, (*one)[i].rect) << (*one)[i].text;
        }
    }
}

// On a dark plate over a marble page, a smudge of the lighter page can show at the plate's end and
// join the ink of the caption's first letter. The reading finds no character in it: the line's rect
// holds the words read, not the smudge beside them.
TEST(Recognizer, LineRectsHoldTheWordsNotTheInkBesideThem)
{
    const QColor plate(44, 36, 30), ink(236, 232, 226);
    const Text caption{"Lastra n. 27, finitura levigata", 60, 64};
    QImage page(640, 120, QImage::Format_RGB32);
    page.fill(plate);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(100, 92, 84));
        p.drawEllipse(QPointF(48, 58), 2.5, 7);
        p.setFont(uiFont(15));
        p.setPen(ink);
        p.drawText(caption.x, caption.baseline, QString::fromUtf8(caption.text));
    }
    const auto lines = recognizeLines(page);
    ASSERT_TRUE(lines.ok()) << lines.error();
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].text, caption.text);
    EXPECT_GT(iou((*lines)[0].rect, inkBounds(plate, ink, caption)), 0.9);
}

// Pages of real documents: a table of contents whose entries, dotted leaders and page numbers sit
// close under one another, and a chapter title in a large coloured face. Each entry is read as a
// line of its own, and the title is read.
TEST(Recognizer, ReadsTablesOfContentsAndColouredTitles)
{
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        QImage page(620 * scale, 230 * scale, QImage::Format_RGB32);
        page.fill(Qt::white);
        const std::vector<std::string> entries = {"1. Introduction", "1.1. Scope of this manual", "1.2. Conventions",
                                                  "2. Installing the system", "2.1. Choosing a mirror"};
        {
            QPainter p(&page);
            p.setRenderHint(QPainter::TextAntialiasing);
            QFont title("Liberation Serif");
            title.setPixelSize(30 * scale);
            title.setBold(true);
            p.setFont(title);
            p.setPen(QColor(190, 30, 40));
            p.drawText(20 * scale, 40 * scale, "Chapter 3. Security");
            QFont text("Liberation Sans");
            text.setPixelSize(13 * scale);
            p.setFont(text);
            p.setPen(QColor(20, 20, 20));
            for (size_t i = 0; i < entries.size(); ++i) {
                const int baseline = (80 + int(i) * 19) * scale;
                const int indent = entries[i].find(". ") == 2 ? 20 : 40;
                p.drawText(indent * scale, baseline, QString::fromStdString(entries[i]));
                p.drawText(280 * scale, baseline, QString(40, u'.'));
                p.drawText(560 * scale, baseline, QString::number(3 + 2 * i));
            }
        }
        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        std::vector<std::string> read;
        for (const TextLine& line : *lines)
            read.push_back(line.text);
        EXPECT_NE(std::find(read.begin(), read.end(), "Chapter 3. Security"), read.end());
        for (const std::string& entry : entries)
            EXPECT_NE(std::find(read.begin(), read.end(), entry), read.end()) << entry;
        std::string all;
        for (const std::string& r : read)
            all += r + " | ";
        EXPECT_LE(read.size(), 1 + 3 * entries.size()) << all;
    }
}

// Code and terminal text: a space or two before a dot or a brace leave a gap wider than the letters
// are high, yet the line is one, its glyphs all on one grid of cells (also at the small size of a log
// excerpt, where some letters touch and the cell is no whole number of pixels). Proportional words as far
// apart (a title and its count) stay two lines.
TEST(Recognizer, FixedPitchLinesStayWholeAcrossWideGaps)
{
    const std::string code = "avc:  denied  { read write } for  pid=1876";
    const std::string shell = "$ cd ../nombre-nueva";
    for (const int size : {26, 13}) {
        SCOPED_TRACE(size);
        QImage page(1000, 200, QImage::Format_RGB32);
        page.fill(QColor(246, 246, 246));
        {
            QPainter p(&page);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(QColor(30, 30, 30));
            QFont mono("DejaVu Sans Mono");
            mono.setPixelSize(size);
            p.setFont(mono);
            p.drawText(40, 2 * size, QString::fromStdString(code));
            p.drawText(40, 4 * size, QString::fromStdString(shell));
            QFont title = uiFont(size);
            p.setFont(title);
            p.drawText(40, 6 * size, "Documentos");
            const double countX = 40 + QFontMetricsF(title).horizontalAdvance("Documentos") + 1.3 * size;
            p.drawText(QPointF(countX, 6 * size), "7 elementos");
        }
        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), 4u) << allRead(*lines);
        auto simplified = [](const std::string& text) {
            return QString::fromStdString(text).simplified().toStdString();
        };
        EXPECT_EQ(simplified((*lines)[0].text), simplified(code));
        EXPECT_EQ((*lines)[1].text, shell);
        EXPECT_EQ((*lines)[2].text, "Documentos");
        EXPECT_EQ((*lines)[3].text, "7 elementos");
        const bool fixedPitch[] = {true, true, false, false};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ((*lines)[i].fixedPitch, fixedPitch[i]) << (*lines)[i].text;
    }
}

// Light labels on buttons and header bars too small for their plates to be background: the plate's
// rim comes apart into pieces around the text, which is read all the same, and the rim is no line. On
// a Japanese page, a two-character label on a pill is read as Japanese.
TEST(Recognizer, ReadsLightLabelsInsideSmallPlates)
{
    struct Plate {
        const char* text;
        int pixels;
        QColor colour;
        QRect rect;
        int radius;
        bool bold;
    };
    struct Page {
        const char* family;
        std::vector<std::string> lines;  // dark text above the plates
        std::vector<Plate> plates;
    } pages[] = {
        {"Noto Sans CJK JP",
         {"アプリを入手して、散歩の記録を始めましょう。", "季節の花や見つけたお店の写真も保存できます。"},
         {{"入手", 14, QColor(20, 120, 245), {40, 70, 72, 32}, 16, false}}},
        {"DejaVu Sans",
         {},
         {{"Message", 14, QColor(150, 0, 0), {40, 70, 80, 26}, 0, true},
          {"Publier", 13, QColor(110, 70, 200), {170, 70, 74, 30}, 6, false}}},
    };
    for (const Page& content : pages) {
        SCOPED_TRACE(content.family);
        QImage page(420, 130, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            QFont font(content.family);
            font.setPixelSize(14);
            p.setFont(font);
            p.setPen(QColor(30, 30, 30));
            for (size_t i = 0; i < content.lines.size(); ++i)
                p.drawText(40, 24 + 22 * int(i), QString::fromStdString(content.lines[i]));
            for (const Plate& plate : content.plates) {
                p.setPen(Qt::NoPen);
                p.setBrush(plate.colour);
                p.drawRoundedRect(plate.rect, plate.radius, plate.radius);
                font.setPixelSize(plate.pixels);
                font.setBold(plate.bold);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(plate.rect, Qt::AlignCenter, QString::fromUtf8(plate.text));
            }
        }
        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        const std::string all = allRead(*lines);
        EXPECT_EQ(lines->size(), content.lines.size() + content.plates.size()) << all;
        for (const Plate& plate : content.plates)
            EXPECT_TRUE(
                std::any_of(lines->begin(), lines->end(), [&](const TextLine& l) { return l.text == plate.text; }))
                << plate.text << " in " << all;
    }
}

// Words set apart by a middle dot, a hyphen or a colon standing alone: the models read the dot as a
// hyphen or a colon, and it is told by its round ink.
TEST(Recognizer, TellsMiddleDotsFromHyphensAndColons)
{
    const std::vector<std::string> texts = {"128 Fotos · 3 Alben", "Lyon · 18 °C · vent faible", "Remarque : ceci",
                                            "Paris - Lyon"};
    for (const int pixels : {13, 26}) {
        SCOPED_TRACE(pixels);
        const QImage page = linesPage({40 + 16 * pixels, 30 + 2 * pixels * int(texts.size())}, QColor(245, 245, 247),
                                      fontOf("Inter", pixels), QColor(60, 60, 67), texts, 15 + pixels, 2 * pixels);
        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), texts.size()) << allRead(*lines);
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ((*lines)[i].text, texts[i]);
    }
}

// Two lines set close at scale 2, tied together by the descenders of one and the accents of the
// next: cut apart again, each keeps its parentheses, taller than its letters.
TEST(Recognizer, TiedLinesKeepTheirParentheses)
{
    const std::vector<std::string> texts = {"Debian 4.0 (Etch) wurde im Jahr gleich veröffentlicht,",
                                            "für Zwischenveröffentlichungen (point releases) geändert"};
    const QImage page =
        linesPage({1000, 120}, Qt::white, fontOf("Liberation Serif", 32), QColor(20, 20, 20), texts, 45, 35);
    const auto lines = recognizeLines(page);
    ASSERT_TRUE(lines.ok()) << lines.error();
    const std::string all = allRead(*lines);
    ASSERT_EQ(lines->size(), texts.size()) << all;
    EXPECT_NE((*lines)[0].text.find("(Etch)"), std::string::npos) << all;
    EXPECT_NE((*lines)[1].text.find("(point releases)"), std::string::npos) << all;
}

// A Japanese manual page (drawn by a browser at scale 1, the HTML beside it) whose lines hold commands
// and option names in a bold fixed-pitch face, which the CJK models read with l as t and m as W: each
// such word is read as the Latin word it is.
TEST(Recognizer, ReadsLatinWordsInsideCjkLines)
{
    const QImage picture(ZANFO_LABEL_PAGES "/manual_ja@1x.png");
    ASSERT_FALSE(picture.isNull());
    const auto lines = recognizeLines(picture);
    ASSERT_TRUE(lines.ok()) << lines.error();
    const std::string all = allRead(*lines);
    for (const char* word : {"fixfiles relabel を使って", "semodule と semanage コマンド", "debian/control。"})
        EXPECT_NE(all.find(word), std::string::npos) << word << " in " << all;
}

// A paragraph of CJK text set close: the characters of one line stand right over those of the next,
// a few pixels apart, and each line is still read alone.
TEST(Recognizer, CloseLinesOfCjkTextStayApart)
{
    const std::vector<std::string> paragraph = {"コア Unix ツールは標準的なカーネルに組み込まれています。",
                                                "修正は必要ありません。このため、有効化することは簡単です。",
                                                "管理者は設定ファイルを編集するために設計されたプログラムを使う"};
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const QImage page = linesPage({520 * scale, 90 * scale}, Qt::white, fontOf("Noto Sans CJK JP", 14 * scale),
                                      QColor(30, 30, 30), paragraph, 26 * scale, 18 * scale);
        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        ASSERT_EQ(lines->size(), paragraph.size()) << allRead(*lines);
        for (size_t i = 0; i < paragraph.size(); ++i)
            EXPECT_LT((*lines)[i].rect.h, 30 * scale) << (*lines)[i].text;
    }
}

// Two lines of a German documentation page at scale 1, set so close that the descenders of the first
// reach down to the dots over the i's and j's of the second: the dots stay with their letters
// ("Major" was read "Mayor" without its dot).
TEST(Recognizer, DotsUnderDescendersStayWithTheirLetters)
{
    const QImage picture(ZANFO_LABEL_PAGES "/history_de_close@1x.png");
    ASSERT_FALSE(picture.isNull());
    const auto lines = recognizeLines(picture);
    ASSERT_TRUE(lines.ok()) << lines.error();
    ASSERT_EQ(lines->size(), 2u) << allRead(*lines);
    EXPECT_NE((*lines)[1].text.find("Major-/Minor-Versionsnummer"), std::string::npos) << allRead(*lines);
}

// A piece of a German documentation page at scale 2, cut by the picture's edge as a dragged area
// cuts it. The white between its letters, read in the other polarity, is no text: nothing is read from
// it (it was read as "エー").
TEST(Recognizer, GapsBetweenLettersAddNoLine)
{
    const QImage picture(ZANFO_LABEL_PAGES "/history_de_edge@2x.png");
    ASSERT_FALSE(picture.isNull());
    const auto lines = recognizeLines(picture);
    ASSERT_TRUE(lines.ok()) << lines.error();
    ASSERT_EQ(lines->size(), 3u) << allRead(*lines);
    EXPECT_NE((*lines)[1].text.find("versammelten sich auf dem Campus"), std::string::npos) << allRead(*lines);
}

// A French page quoting a log: its fixed-pitch lines are identifiers joined by underscores, which the
// French model reads as spaces. They are read as code, the French prose around them as French. (An
// underscore before a t or an f is still often read as a space.)
TEST(Recognizer, ReadsCodeLinesOfALatinPageAsCode)
{
    const std::vector<std::string> prose = {"Une opération a été refusée par la politique de sécurité.",
                                            "Le message suivant apparaît alors dans le journal du système :"};
    const std::vector<std::string> code = {"scontext=system_u:system_r:syslogd_t:s0",
                                           "tcontext=system_u:object_r:device_t:s0"};
    QImage page(700, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QColor(30, 30, 30));
        p.setFont(fontOf("DejaVu Sans", 14));
        for (size_t i = 0; i < prose.size(); ++i)
            p.drawText(20, 30 + 22 * int(i), QString::fromStdString(prose[i]));
        p.setFont(fontOf("DejaVu Sans Mono", 13));
        for (size_t i = 0; i < code.size(); ++i)
            p.drawText(40, 100 + 20 * int(i), QString::fromStdString(code[i]));
    }
    const auto lines = recognizeLines(page);
    ASSERT_TRUE(lines.ok()) << lines.error();
    const std::string all = allRead(*lines);
    for (const std::string& line : prose)
        EXPECT_NE(all.find(line), std::string::npos) << line << " in " << all;
    for (const char* identifiers : {"scontext=system_u:system_r:", "tcontext=system_u:object_r:"})
        EXPECT_NE(all.find(identifiers), std::string::npos) << identifiers << " in " << all;
}

// A table of a Chinese manual: a dark red header and grey rows, whose cells are set apart by white
// rules narrower than a word space, and package names in a bold fixed-pitch face, lower than the
// Chinese characters beside them. Each cell is read alone, the names as the Latin words they are, and
// the colons after Chinese words full-width. A bold fixed-pitch word, whose strokes leave white
// columns between faint edges, is no table.
TEST(Recognizer, ReadsTableCellsApartOnACjkPage)
{
    const std::vector<std::vector<std::string>> rows = {{"软件包", "体系结构：", "多体系结构：", "软件包内容"},
                                                        {"libfoo-tools", "任何", "外来", "运行时支持程序"},
                                                        {"libfoo-dev", "任何", "相同", "共享库头文件"},
                                                        {"bar", "任何", "外来", "编译好的程序文件"},
                                                        {"baz", "全部", "外来", "解释型程序文件"}};
    const std::string after = "首先，在 debian/rules 中调用 DEB_HOST_MULTIARCH 以设置";
    const int columns[] = {0, 118, 202, 302, 560};
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        QImage page(600 * scale, 200 * scale, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            p.setRenderHint(QPainter::TextAntialiasing);
            const QFont chinese = fontOf("Noto Sans CJK SC", 16 * scale);
            QFont code = fontOf("Liberation Mono", 15 * scale);
            code.setBold(true);
            for (size_t r = 0; r < rows.size(); ++r) {
                const int top = (20 + 25 * int(r)) * scale;
                for (size_t c = 0; c < rows[r].size(); ++c) {
                    const QRect cell(columns[c] * scale + 20 * scale, top, (columns[c + 1] - columns[c] - 2) * scale,
                                     23 * scale);
                    if (r == 0)
                        p.fillRect(cell, QColor(200, 0, 48));
                    else if (r % 2 == 1)
                        p.fillRect(cell, QColor(221, 221, 221));
                    p.setFont(c == 0 && r > 0 ? code : chinese);
                    p.setPen(Qt::black);
                    p.drawText(cell.adjusted(2 * scale, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                               QString::fromStdString(rows[r][c]));
                }
            }
            p.setFont(chinese);
            p.drawText(20 * scale, 170 * scale, QString::fromStdString(after));
        }
        const auto lines = recognizeLines(page);
        ASSERT_TRUE(lines.ok()) << lines.error();
        const std::string all = allRead(*lines);
        std::vector<std::string> read;
        for (const TextLine& line : *lines)
            read.push_back(line.text);
        for (const auto& row : rows)
            for (const std::string& cell : {row[0], row[1], row[2]})
                EXPECT_NE(std::find(read.begin(), read.end(), cell), read.end()) << cell << " in " << all;
        EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const std::string& line) {
            return line.find("debian/rules") != std::string::npos && line.find("MULTIARCH") != std::string::npos;
        })) << all;
    }
}

}  // namespace
}  // namespace zanfo

// Text is drawn with Qt, which needs a GUI application object; the offscreen platform needs no
// display (also when the test list is gathered at build time).
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
