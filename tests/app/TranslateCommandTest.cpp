// `zanfo translate` end to end: the real program on small pictures, through its files and exit codes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Outcome {
    int exitCode = -1;
    std::string stderrText;
};

class TranslateCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zanfo-translate-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void writeFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(path(name), std::ios::binary) << content;
    }

    // Runs the installed-layout program with the given arguments; its settings live in the test folder.
    Outcome run(const std::string& args) const
    {
        const std::string command = "env XDG_CONFIG_HOME=" + path("config") + " LANGUAGE=en_US " + ZANFO_BINARY +
                                    " translate " + args + " 2>" + path("stderr.txt");
        const int status = std::system(command.c_str());
        Outcome r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(path("stderr.txt"));
        std::stringstream text;
        text << in.rdbuf();
        r.stderrText = text.str();
        return r;
    }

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
        font.setPixelSize(int(16 * scale));
        p.setFont(font);
        const struct {
            const char* text;
            double x, y;
        } lines[] = {{"Check for updates", 20, 20}, {"every day at noon", 20, 42}, {"Save", 300, 150}};
        json truth = json::array();
        for (const auto& l : lines) {
            const QRectF box(l.x * scale, l.y * scale, 160 * scale, 18 * scale);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, l.text);
            truth.push_back({{"text", l.text}, {"rect", {box.x(), box.y(), l.text == std::string("Save") ? 40 * scale : box.width(), box.height()}}});
        }
        p.end();
        picture.save(QString::fromStdString(path(name)));
        return truth;
    }

    fs::path dir_;
};

TEST_F(TranslateCommand, RepaintsWithGivenLinesAndTranslations)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const json lines = writePicture("in.png", scale);
        writeFile("lines.json", lines.dump());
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
        EXPECT_EQ(report["source"], "en");
        EXPECT_EQ(report["target"], "fr");
        EXPECT_EQ(report["lines"], lines) << "the given lines, unchanged and in order";
        ASSERT_EQ(report["blocks"].size(), 2u);
        EXPECT_EQ(report["blocks"][0]["lines"], json::array({0, 1}));
        EXPECT_EQ(report["blocks"][0]["text"], "Check for updates every day at noon");
        EXPECT_EQ(report["blocks"][0]["translation"], "Rechercher les mises à jour chaque jour à midi");
        EXPECT_EQ(report["blocks"][1]["lines"], json::array({2}));
        const json& style = report["blocks"][0]["style"];
        EXPECT_EQ(style["bg"], json::array({255.0, 255.0, 255.0}));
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

TEST_F(TranslateCommand, EmptyTranslationsGiveTheErasedPicture)
{
    writeFile("lines.json", writePicture("in.png", 1).dump());
    writeFile("translations.json", "[]");
    const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --lines " + path("lines.json") +
                      " --translations " + path("translations.json"));
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const QImage out = QImage(QString::fromStdString(path("out.png"))).convertToFormat(QImage::Format_RGB32);
    int dark = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            dark += qGray(out.pixel(x, y)) < 200;
    EXPECT_EQ(dark, 0) << "every text erased on a flat white page";
}

TEST_F(TranslateCommand, NoTextIsReportedAndWritesTheReport)
{
    writePicture("in.png", 1);
    writeFile("lines.json", "[]");
    writeFile("translations.json", "[]");
    const Outcome r = run(path("in.png") + " -o " + path("out.png") + " --report " + path("report.json") + " --lines " +
                      path("lines.json") + " --translations " + path("translations.json"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("No text detected"), std::string::npos) << r.stderrText;
    const json report = readJson("report.json");
    EXPECT_EQ(report["width"], 400);
    EXPECT_EQ(report["lines"], json::array());
    EXPECT_FALSE(fs::exists(path("out.png")));
}

TEST_F(TranslateCommand, BadInputGetsAClearMessage)
{
    writePicture("in.png", 1);
    writeFile("corrupt.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture");
    {
        // A JPEG cut short: Qt decodes what it can and only warns.
        QImage photo(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
        photo.save(QString::fromStdString(path("whole.jpg")), "JPEG");
        std::ifstream in(path("whole.jpg"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        writeFile("cut.jpg", bytes.substr(0, bytes.size() / 2));
    }
    writeFile("bad-lines.json", R"([{"text": "x", "rect": [1, 2, 3]}])");
    writeFile("not-json.json", "{[");
    writeFile("bad-translations.json", R"(["a", 3])");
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
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
    }
}

}  // namespace
