// `zanfo translate` end to end: the real program on small pictures, through its files and exit codes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Outcome {
    // Stays -1 when the command did not exit by itself, so a crash is never taken for one of the
    // program's own codes.
    int exitCode = -1;
    std::string stderrText;
};

// GoogleTest makes a new fixture for each test, so every test works in a fresh folder of its own,
// and file names such as in.png can be used again without clashes.
class TranslateCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen letters over the six X in place, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zanfo-translate-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void writeFile(const std::string& name, const std::string& content) const
    {
        // The stream is a temporary that closes at the end of this statement, so the whole content
        // is on disk before the program is started.
        std::ofstream(path(name), std::ios::binary) << content;
    }

    // Runs the installed-layout program with the given arguments; its settings live in the test folder,
    // and it reaches no key store (a bus address that leads nowhere), so no user's key is ever read.
    Outcome run(const std::string& args) const
    {
        // The line goes through the shell, and paths are put in unquoted: names used in the tests
        // must not hold spaces or shell characters, and an empty argument is written as ''.
        // LANGUAGE fixes the messages to English, which the checks on their text rely on. Each run
        // replaces stderr.txt, so it holds the messages of the last run only.
        const std::string command = "env XDG_CONFIG_HOME=" + path("config") +
                                    " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zanfo-no-bus LANGUAGE=en_US " +
                                    ZANFO_BINARY + " translate " + args + " 2>" + path("stderr.txt");
        const int status = std::system(command.c_str());
        Outcome r;
        // system() returns a wait status, not an exit code. A program killed by a signal shows up
        // as -1 or as the shell's 128 plus the signal number, neither of which is a code expected
        // here.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(path("stderr.txt"));
        std::stringstream text;
        text << in.rdbuf();
        r.stderrText = text.str();
        return r;
    }

    // Exceptions are turned off for parsing: a missing or broken file gives a discarded value, for
    // which tests such as is_array() are false.
    json readJson(const std::string& name) const
    {
        std::ifstream in(path(name));
        return json::parse(in, nullptr, false);
    }

    // Black text on white: a two-line paragraph and a separate label, at `scale` pixels per point.
    json writePicture(const std::string& name, double scale) const
    {
        const int w = int(400 * scale), h = int(200 * scale);
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter p(&picture);
        p.setPen(QColor(20, 20, 20));
        QFont font("Liberation Sans");
        // Sized in pixels and not in points, so the letters do not depend on the resolution Qt
        // assumes for the screen: 16 at scale 1, 32 at scale 2.
        font.setPixelSize(int(16 * scale));
        p.setFont(font);
        const struct {
            const char* text;
            double x, y;
        } lines[] = {{"Check for updates", 20, 20}, {"every day at noon", 20, 42}, {"Save", 300, 150}};
        // Built in the form that --lines reads, text and rect in pixels, so a test can pass it to
        // the program and later compare it with the report.
        json truth = json::array();
        for (const auto& l : lines) {
            const QRectF box(l.x * scale, l.y * scale, 160 * scale, 18 * scale);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, l.text);
            // "Save" gets a box 40 wide in place of 160: starting at 300, the full width would
            // reach 460, beyond the picture's 400.
            truth.push_back(
                {{"text", l.text},
                 {"rect", {box.x(), box.y(), l.text == std::string("Save") ? 40 * scale : box.width(), box.height()}}});
        }
        // The painter must let go of the picture before it is saved.
        p.end();
        picture.save(QString::fromStdString(path(name)));
        return truth;
    }

    fs::path dir_;
};

TEST_F(TranslateCommand, RepaintsWithGivenLinesAndTranslations)
{
    // At scale 2 the same page is 800 × 400 pixels with letters twice as large; the grouping, the
    // texts and the colours must come out the same.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const json lines = writePicture("in.png", scale);
        writeFile("lines.json", lines.dump());
        // The page has two blocks, so the third entry has no place to go. Extra translations from
        // a file are ignored, not refused.
        writeFile("translations.json", json::array({"Rechercher les mises à jour chaque jour à midi", "Enregistrer",
                                                    "ignored beyond the blocks"})
                                           .dump());
        const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --scale " + std::to_string(scale) +
                              " --target fr --report " + path("report.json") + " --lines " + path("lines.json") +
                              " --translations " + path("translations.json"));
        ASSERT_EQ(r.exitCode, 0) << r.stderrText;

        const QImage out(QString::fromStdString(path("out.png")));
        EXPECT_EQ(out.width(), int(400 * scale)) << "the result has the capture's pixel size";
        EXPECT_EQ(out.height(), int(200 * scale));

        const json report = readJson("report.json");
        EXPECT_EQ(report["width"], int(400 * scale));
        EXPECT_EQ(report["height"], int(200 * scale));
        EXPECT_EQ(report["scale"], scale);
        // The command names only the target, so the source in the report is the program's own
        // finding.
        EXPECT_EQ(report["source"], "en");
        EXPECT_EQ(report["target"], "fr");
        EXPECT_EQ(report["lines"], lines) << "the given lines, unchanged and in order";
        ASSERT_EQ(report["blocks"].size(), 2u);
        // The numbers are positions in the list of lines. The first line ends at y 38 and the
        // second starts at 42 at the same x, so they form one block; "Save", far to the right and
        // lower, forms the other.
        EXPECT_EQ(report["blocks"][0]["lines"], json::array({0, 1}));
        EXPECT_EQ(report["blocks"][0]["text"], "Check for updates every day at noon");
        EXPECT_EQ(report["blocks"][0]["translation"], "Rechercher les mises à jour chaque jour à midi");
        EXPECT_EQ(report["blocks"][1]["lines"], json::array({2}));
        const json& style = report["blocks"][0]["style"];
        EXPECT_EQ(style["bg"], json::array({255.0, 255.0, 255.0}));
        // The ink was drawn at 20; the limit of 90 leaves room for an estimate taken from smoothed
        // letter edges.
        EXPECT_LT(style["fg"][0].get<double>(), 90);
        EXPECT_TRUE(style["font"]["family"].is_string());
        EXPECT_TRUE(style["font"]["bold"].is_boolean());
        for (const char* stage : {"recognize", "group", "detect", "translate", "measure", "erase", "compose", "total"})
            EXPECT_TRUE(report["timings_ms"][stage].is_number()) << stage;

        // Outside the blocks nothing changes; inside, the source ink is gone or redrawn.
        EXPECT_EQ(out.pixelColor(int(390 * scale), int(190 * scale)), QColor(Qt::white));
    }
}

TEST_F(TranslateCommand, TheEngineIsChosenByTheNameUsersKnowOrByItsStoredValue)
{
    const json lines = writePicture("in.png", 1);
    writeFile("lines.json", lines.dump());
    writeFile("translations.json", json::array({"Un", "Deux"}).dump());
    // "apertium" is the name users know and "apple" the value stored for the same engine, so both
    // must be reported as "apple". The translations come from a file, so "own" can be tested
    // without a key.
    const struct {
        const char* option;
        const char* engine;
    } cases[] = {{"apertium", "apple"}, {"apple", "apple"}, {"own", "own"}};
    for (const auto& c : cases) {
        const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --target fr --engine " + c.option +
                              " --report " + path("report.json") + " --lines " + path("lines.json") +
                              " --translations " + path("translations.json"));
        ASSERT_EQ(r.exitCode, 0) << c.option << ": " << r.stderrText;
        EXPECT_EQ(readJson("report.json")["engine"], c.engine) << c.option;
    }
}

// Files that are not regular, cannot be reached or cannot be written are bad input, refused at once
// (before any output is written) with a message that names the path.
TEST_F(TranslateCommand, UnusableFilesAreRefusedAtOnceNamingThePath)
{
    writePicture("in.png", 1);
    writeFile("lines.json", "[]");
    // Nothing ever writes to this FIFO, so a program that simply opened it for reading would hang.
    // The kind of file has to be checked first.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // The two links point at each other, so following either never reaches a file. The first is
    // made while its target does not exist yet, which a symbolic link allows.
    fs::create_symlink(path("loop-a"), path("loop-b"));
    fs::create_symlink(path("loop-b"), path("loop-a"));
    fs::create_directory(path("folder"));
    const std::string in = path("in.png"), out = path("out.png");
    // The name of 5000 letters is longer than Linux accepts, so the lookup itself fails, and only
    // the start of its message is checked. /dev/full can be opened, but every write to it fails
    // for lack of space; it is refused earlier, for not being a regular file.
    const struct {
        const char* name;
        std::string args;
        std::string message;
    } cases[] = {
        {"FIFO picture", path("fifo") + " -o " + out, "not a regular file: " + path("fifo")},
        {"FIFO lines", in + " -o " + out + " --lines " + path("fifo"), "not a regular file: " + path("fifo")},
        {"FIFO translations", in + " -o " + out + " --translations " + path("fifo"),
         "not a regular file: " + path("fifo")},
        {"lines naming a folder", in + " -o " + out + " --lines " + path("folder"),
         "not a regular file: " + path("folder")},
        {"link loop", path("loop-a") + " -o " + out, "cannot reach the file: " + path("loop-a")},
        {"name too long", std::string(5000, 'x') + ".png -o " + out, "cannot reach the file: "},
        {"report in a missing folder", in + " -o " + out + " --report " + path("none/report.json"),
         "cannot write " + path("none/report.json")},
        {"report on a device", in + " -o " + out + " --report /dev/full", "not a regular file: /dev/full"},
        {"empty report name", in + " -o " + out + " --report ''", "empty output file name"},
        {"output in a missing folder", in + " -o " + path("none/out.png"), "cannot write " + path("none/out.png")},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
        // All the cases share one folder, so an output written by one of them would also fail
        // every case after it.
        EXPECT_FALSE(fs::exists(out)) << c.name << ": nothing is written";
    }
}

// A file name is a string of bytes: one that is not UTF-8 is read and written under its own name.
TEST_F(TranslateCommand, NamesThatAreNotUtf8AreKeptAsGiven)
{
    // The byte E9 is "é" in Latin-1 but is not valid UTF-8 when an ASCII letter or a dot follows.
    // The escapes end where they should because "t", "." and "s" are not hexadecimal digits.
    const std::string latin1In = path("image-\xe9t\xe9.png"), latin1Out = path("r\xe9sultat.png");
    const json lines = writePicture("in.png", 1);
    // The picture is saved under a plain name and then copied, so the odd name never passes
    // through a QString, which could change its bytes.
    fs::copy_file(path("in.png"), latin1In);
    writeFile("translations.json", R"(["x"])");
    writeFile("lines.json", lines.dump());
    const Outcome r = run(latin1In + " -o " + latin1Out + " --lines " + path("lines.json") + " --translations " +
                          path("translations.json"));
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_TRUE(fs::exists(latin1Out)) << "the result under the very name given";
    // The six are in.png, its copy, the two JSON files, the result and stderr.txt. A seventh entry
    // would mean that the result or something else was also written under a name nobody gave.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 6) << "no file under another name";
}

// A service may answer with megabytes for one block: the translation is cut to what could fit before
// the text layout sees it, and the run ends.
TEST_F(TranslateCommand, ARunawayTranslationIsCutToWhatCouldFit)
{
    const json lines = writePicture("in.png", 1);
    writeFile("lines.json", lines.dump());
    writeFile("translations.json", json::array({std::string(10 * 1024 * 1024, 'W'), "Enregistrer"}).dump());
    const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --report " + path("report.json") + " --lines " +
                          path("lines.json") + " --translations " + path("translations.json"));
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const std::string kept = readJson("report.json")["blocks"][0]["translation"];
    const std::string source = "Check for updates every day at noon";
    // The bound is four times the length of the source plus 64. The source has 35 characters, so 4
    // × 35 + 64 = 204 of the ten million or so letters are kept.
    EXPECT_EQ(kept, std::string(4 * source.size() + 64, 'W'));
}

// The toast says only that the key is unavailable; standard error says why.
TEST_F(TranslateCommand, TheOnlineServicesFailureIsExplainedOnStandardError)
{
    const json lines = writePicture("in.png", 1);
    writeFile("lines.json", lines.dump());
    // No --translations here, so the engine is really asked. With no key store within reach it
    // finds no key, and the run goes on to the fallback, whose toast text is printed on standard
    // error too. The exit code is left unchecked, as the test is about the messages.
    const Outcome r =
        run(path("in.png") + " -o " + path("out.png") + " --target fr --engine own --lines " + path("lines.json"));
    EXPECT_NE(r.stderrText.find("Key unavailable → Apertium engine"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("Online service: no key is stored for Mistral"), std::string::npos) << r.stderrText;
}

TEST_F(TranslateCommand, TooManyLinesAreRefusedWithTheBound)
{
    writePicture("in.png", 1);
    json lines = json::array();
    // One line more than the bound. The boxes fill rows of 400, so the last one, number 20000,
    // lies at x 0 and y 50, and all of them start inside the 400 × 200 picture: only their number
    // can be the reason for the refusal.
    for (int i = 0; i < 20001; ++i)
        lines.push_back({{"text", "a"}, {"rect", {i % 400, i / 400, 3, 3}}});
    writeFile("lines.json", lines.dump());
    writeFile("translations.json", "[]");
    const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --lines " + path("lines.json") +
                          " --translations " + path("translations.json"));
    // The code is 1, as for a picture without text, and not the 2 given for malformed input: the
    // file itself is well formed.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("too many lines (20001; at most 20000)"), std::string::npos) << r.stderrText;
}

TEST_F(TranslateCommand, APictureOverTheDecodeLimitIsSaidToBeTooLarge)
{
    // 8200 × 4200 pixels at 4 bytes each make 137,760,000 bytes, just above the 134,217,728 bytes
    // of 128 MiB, so the picture tests the limit closely while its file stays small.
    QImage huge(8200, 4200, QImage::Format_Mono);  // 138 MB once decoded to 32 bits, 4 MB here
    huge.fill(1);
    huge.save(QString::fromStdString(path("huge.png")), "PNG");
    const Outcome r = run(path("huge.png") + " -o " + path("out.png"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.stderrText.find("picture too large"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("8200 × 4200"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("128 MiB"), std::string::npos) << r.stderrText;
}

TEST_F(TranslateCommand, EmptyTranslationsGiveTheErasedPicture)
{
    writeFile("lines.json", writePicture("in.png", 1).dump());
    // An empty list is accepted although the page has two blocks: blocks without a translation are
    // erased and nothing is drawn in their place.
    writeFile("translations.json", "[]");
    const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --lines " + path("lines.json") +
                          " --translations " + path("translations.json"));
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const QImage out = QImage(QString::fromStdString(path("out.png"))).convertToFormat(QImage::Format_RGB32);
    // Counts the pixels with a grey value under 200. The letters were drawn at 20 on white at 255,
    // so any of their strokes left behind would be counted.
    int dark = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            dark += qGray(out.pixel(x, y)) < 200;
    EXPECT_EQ(dark, 0) << "every text erased on a flat white page";
}

TEST_F(TranslateCommand, NoTextIsReportedAndWritesTheReport)
{
    writePicture("in.png", 1);
    // The given list takes the place of reading the picture, so an empty one means "no text" even
    // though the picture does hold some.
    writeFile("lines.json", "[]");
    writeFile("translations.json", "[]");
    const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --report " + path("report.json") + " --lines " +
                          path("lines.json") + " --translations " + path("translations.json"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("No text detected"), std::string::npos) << r.stderrText;
    // The report is written although the run ends with code 1, while the picture is not: without
    // text there is nothing to repaint.
    const json report = readJson("report.json");
    EXPECT_EQ(report["width"], 400);
    EXPECT_EQ(report["lines"], json::array());
    EXPECT_FALSE(fs::exists(path("out.png")));
}

// The reading's trace tells, for every piece of ink and every line, what reading made of it.
TEST_F(TranslateCommand, TheTraceSaysWhatBecameOfEveryPieceAndLine)
{
    // No --lines is given in this test, so the program has to read the picture itself, and the
    // texts checked at the end come from real recognition.
    writePicture("in.png", 1);
    {
        // A filled square beside the text: an icon, never a line.
        QImage picture(QString::fromStdString(path("in.png")));
        QPainter p(&picture);
        p.fillRect(300, 20, 14, 14, QColor(20, 20, 20));
        p.end();
        picture.save(QString::fromStdString(path("in.png")));
    }
    writeFile("translations.json", "[]");
    const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --translations " + path("translations.json") +
                          " --trace " + path("trace"));
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    for (const char* file : {"1-ink.png", "2-pieces.png", "3-glyphs.png", "4-lines.png"})
        EXPECT_FALSE(QImage(QString::fromStdString(path(std::string("trace/") + file))).isNull()) << file;

    const json pieces = readJson("trace/2-pieces.json");
    ASSERT_TRUE(pieces.is_array());
    // The square is found by its exact box. It was filled on whole pixels without smoothing, so
    // its ink covers 14 × 14 pixels from (300, 20) and nothing around them.
    const auto icon = std::find_if(pieces.begin(), pieces.end(), [](const json& piece) {
        return piece["box"] == json::array({300, 20, 14, 14});
    });
    ASSERT_NE(icon, pieces.end());
    // rfind with position 0 tests for a prefix: the kind must begin with "icon" but may say more
    // after it.
    EXPECT_EQ((*icon)["kind"].get<std::string>().rfind("icon", 0), 0u) << icon->dump();

    const json lines = readJson("trace/4-lines.json")["lines"];
    const json readings = readJson("trace/5-readings.json");
    // The loop below uses one index for both lists, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(readings["lines"].size(), lines.size());
    std::string standing;
    for (size_t i = 0; i < lines.size(); ++i) {
        const json& line = readings["lines"][i];
        // A line that was turned down must say why; an empty reason is accepted only for a line
        // that stands.
        EXPECT_TRUE(line["stands"].get<bool>() || !line["why_not"].get<std::string>().empty()) << line.dump();
        if (line["stands"].get<bool>())
            standing += line["text"].get<std::string>() + "|";
        char name[64];
        std::snprintf(name, sizeof name, "trace/lines/%03zu.png", i);
        EXPECT_FALSE(QImage(QString::fromStdString(path(name))).isNull()) << name;
    }
    // Only lines that stand are joined, in reading order. This allows the program to consider
    // other lines, as long as it rejects them, but not to lose, split or reorder one of the three.
    EXPECT_EQ(standing, "Check for updates|every day at noon|Save|");
    EXPECT_EQ(readings["page_model"], "nld");
}

TEST_F(TranslateCommand, BadInputGetsAClearMessage)
{
    writePicture("in.png", 1);
    // The file starts with the eight bytes that mark a PNG, so it passes for one by its beginning
    // and fails only when it is decoded.
    writeFile("corrupt.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture");
    {
        // A JPEG cut short: Qt decodes what it can and only warns.
        QImage photo(320, 240, QImage::Format_RGB32);
        // A busy pattern makes the compressed data long, so that half of the file's bytes still
        // include the header and end somewhere inside the picture data.
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
        photo.save(QString::fromStdString(path("whole.jpg")), "JPEG");
        std::ifstream in(path("whole.jpg"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        writeFile("cut.jpg", bytes.substr(0, bytes.size() / 2));
    }
    // A rect needs four numbers and this one has three, so the file is valid JSON but not a valid
    // list of lines.
    writeFile("bad-lines.json", R"([{"text": "x", "rect": [1, 2, 3]}])");
    writeFile("not-json.json", "{[");
    writeFile("bad-translations.json", R"(["a", 3])");
    // Two of the scales are there for what a simple check would let through. 4.9e-324 is the
    // smallest positive double, so "greater than zero" accepts it; nan makes every comparison
    // false, so a test for "too small or too large" does not catch it. The cases use o.png as
    // output, except the one that checks for its absence.
    const struct {
        const char* name;
        std::string args;
        const char* message;
    } cases[] = {
        {"missing picture", path("nowhere.png") + " -o " + path("o.png"), "file not found"},
        {"corrupt picture", path("corrupt.png") + " -o " + path("o.png"), "cannot read the picture"},
        {"truncated JPEG", path("cut.jpg") + " -o " + path("o.png"), "damaged picture"},
        {"no output", path("in.png"), "missing the output file"},
        {"bad scale", path("in.png") + " -o " + path("o.png") + " --scale 0", "invalid scale"},
        {"scale too small to be a screen's", path("in.png") + " -o " + path("o.png") + " --scale 4.9e-324",
         "invalid scale"},
        {"scale too large", path("in.png") + " -o " + path("o.png") + " --scale 9", "invalid scale"},
        {"scale not a number", path("in.png") + " -o " + path("o.png") + " --scale nan", "invalid scale"},
        {"bad engine", path("in.png") + " -o " + path("o.png") + " --engine google", "unknown engine"},
        {"malformed lines", path("in.png") + " -o " + path("o.png") + " --lines " + path("bad-lines.json"),
         "invalid lines"},
        {"lines not JSON", path("in.png") + " -o " + path("o.png") + " --lines " + path("not-json.json"),
         "invalid JSON"},
        {"translations not strings",
         path("in.png") + " -o " + path("o.png") + " --translations " + path("bad-translations.json"),
         "invalid translations"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        // Every kind of bad input gives the same code, 2, so the message is what tells the cases
        // apart; a part of it is enough for the check.
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
    }
}

}  // namespace
