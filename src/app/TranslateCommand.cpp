#include "app/TranslateCommand.h"

#include "app/Pipeline.h"
#include "core/RuntimeFolder.h"
#include "core/UiText.h"
#include "engines/Engine.h"
#include "engines/Engines.h"
#include "imaging/Recognizer.h"
#include "imaging/Render.h"
#include "imaging/ResultPicture.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace zanfo {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int ExitPipelineStopped = 1;
constexpr int ExitBadInput = 2;

// The pixels per point a screen can have.
constexpr double SmallestScale = 0.5;
constexpr double LargestScale = 8;

struct Options {
    std::string image;
    std::string out;
    double scale = 1.0;
    std::optional<std::string> target;
    std::optional<std::string> engine;
    std::optional<std::string> report;
    std::optional<std::string> linesFile;
    std::optional<std::string> translationsFile;
    std::optional<std::string> traceDir;
};

// A clear message for what the user gave us, in the interface language.
struct InputError {
    std::string message;
};

std::string said(const char* french, const char* english, const std::string& detail = {})
{
    return std::string(uiText(french, english)) + detail;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw InputError{said("il manque une valeur après ", "missing value after ", argv[i])};
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--output") {
            o.out = value(i);
        } else if (arg == "--scale") {
            const std::string text = value(i);
            char* end = nullptr;
            o.scale = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !std::isfinite(o.scale) || o.scale < SmallestScale ||
                o.scale > LargestScale)
                throw InputError{said("échelle invalide (de 0,5 à 8) : ", "invalid scale (from 0.5 to 8): ", text)};
        } else if (arg == "--target") {
            o.target = value(i);
        } else if (arg == "--engine") {
            o.engine = value(i);
            // "apertium" is the name users know the offline engine by; the setting keeps its own value.
            if (*o.engine == "apertium")
                o.engine = EngineDevice;
            if (*o.engine != EngineDevice && *o.engine != EngineOwn)
                throw InputError{
                    said("moteur inconnu (apertium ou own) : ", "unknown engine (apertium or own): ", *o.engine)};
        } else if (arg == "--report") {
            o.report = value(i);
        } else if (arg == "--lines") {
            o.linesFile = value(i);
        } else if (arg == "--translations") {
            o.translationsFile = value(i);
        } else if (arg == "--trace") {
            o.traceDir = value(i);
        } else if (!arg.empty() && arg[0] == '-') {
            throw InputError{said("option inconnue : ", "unknown option: ", arg)};
        } else if (o.image.empty()) {
            o.image = arg;
        } else {
            throw InputError{said("argument en trop : ", "unexpected argument: ", arg)};
        }
    }
    if (o.image.empty())
        throw InputError{said("il manque l’image à traduire", "missing the picture to translate")};
    if (o.out.empty())
        throw InputError{said("il manque le fichier de sortie (-o OUT.png)", "missing the output file (-o OUT.png)")};
    return o;
}

// Qt's decoders report damage they can decode around (a JPEG cut short, say) only as a warning, and
// hand back a picture whose missing part is grey: such a file is corrupt for us too.
std::string& decoderWarning()
{
    static std::string warning;
    return warning;
}

void keepDecoderWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && decoderWarning().empty())
        decoderWarning() = message.toStdString();
}

// File names are kept as the bytes the user gave: they go to the system through std::filesystem and
// std::fstream, never through QString, which would turn a name that is not UTF-8 into another one.

// An input must be a regular file: a FIFO or a device would block or never end. File-system errors (a
// link loop, a folder that cannot be entered, a name too long) are bad input naming the path.
void checkInputFile(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        throw InputError{said("fichier introuvable : ", "file not found: ", path)};
    if (error)
        throw InputError{said("fichier inaccessible : ", "cannot reach the file: ", path) + " (" + error.message() +
                         ")"};
    if (status.type() != std::filesystem::file_type::regular)
        throw InputError{said("pas un fichier ordinaire : ", "not a regular file: ", path)};
}

std::string readBytes(const std::string& path)
{
    checkInputFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError{said("fichier illisible : ", "cannot read file: ", path)};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw InputError{said("fichier illisible : ", "cannot read file: ", path)};
    return std::move(bytes).str();
}

// An output must be writable before any work starts: an existing regular file we may write, or a new
// name in a folder we may write to.
void checkOutputFile(const std::string& path)
{
    if (path.empty())
        throw InputError{said("nom de fichier de sortie vide", "empty output file name")};
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    const auto type = status.type();
    if (error && type != std::filesystem::file_type::not_found)
        throw InputError{said("fichier inaccessible : ", "cannot reach the file: ", path) + " (" + error.message() +
                         ")"};
    if (type == std::filesystem::file_type::not_found) {
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (folder.empty())
            folder = ".";
        if (!std::filesystem::is_directory(folder, error) || access(folder.c_str(), W_OK) != 0)
            throw InputError{said("impossible d’écrire ", "cannot write ", path) +
                             said(" (dossier absent ou protégé)", " (missing or protected folder)")};
        return;
    }
    if (type != std::filesystem::file_type::regular)
        throw InputError{said("pas un fichier ordinaire : ", "not a regular file: ", path)};
    if (access(path.c_str(), W_OK) != 0)
        throw InputError{said("impossible d’écrire ", "cannot write ", path)};
}

QImage loadPicture(const std::string& path)
{
    const QByteArray bytes = QByteArray::fromStdString(readBytes(path));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // Qt refuses to decode pictures over its allocation limit with a vague message: say what it is.
    const QSize size = reader.size();
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (size.isValid() && limitBytes > 0 && qint64(size.width()) * size.height() * 4 > limitBytes)
        throw InputError{
            said("image trop grande : ", "picture too large: ", path) + " (" + std::to_string(size.width()) + " × " +
            std::to_string(size.height()) + said(" pixels ; au plus ", " pixels; at most ") +
            std::to_string(QImageReader::allocationLimit()) + said(" Mio une fois décodée)", " MiB decoded)")};
    decoderWarning().clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepDecoderWarning);
    QImage picture = reader.read();
    qInstallMessageHandler(previous);
    if (picture.isNull())
        throw InputError{said("image illisible : ", "cannot read the picture: ", path) + " (" +
                         reader.errorString().toStdString() + ")"};
    if (!decoderWarning().empty())
        throw InputError{said("image endommagée : ", "damaged picture: ", path) + " (" + decoderWarning() + ")"};
    return picture;
}

json readJson(const std::string& path)
{
    json value = json::parse(readBytes(path), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        throw InputError{said("JSON invalide : ", "invalid JSON: ", path)};
    return value;
}

std::vector<TextLine> readLines(const std::string& path)
{
    const json value = readJson(path);
    const InputError malformed{said("lignes invalides (un tableau de {\"text\", \"rect\": [x, y, w, h]}) : ",
                                    "invalid lines (an array of {\"text\", \"rect\": [x, y, w, h]}): ", path)};
    if (!value.is_array())
        throw malformed;
    std::vector<TextLine> lines;
    for (const json& item : value) {
        if (!item.is_object() || !item.contains("text") || !item["text"].is_string() || !item.contains("rect"))
            throw malformed;
        const json& r = item["rect"];
        if (!r.is_array() || r.size() != 4)
            throw malformed;
        double v[4];
        for (int k = 0; k < 4; ++k) {
            if (!r[k].is_number())
                throw malformed;
            v[k] = r[k].get<double>();
            if (!std::isfinite(v[k]))
                throw malformed;
        }
        if (v[2] < 0 || v[3] < 0)
            throw malformed;
        lines.push_back({item["text"].get<std::string>(), {v[0], v[1], v[2], v[3]}});
    }
    return lines;
}

std::vector<std::string> readTranslations(const std::string& path)
{
    const json value = readJson(path);
    if (!value.is_array())
        throw InputError{said(
            "traductions invalides (un tableau de textes) : ", "invalid translations (an array of strings): ", path)};
    std::vector<std::string> texts;
    for (const json& item : value) {
        if (!item.is_string())
            throw InputError{said("traductions invalides (un tableau de textes) : ",
                                  "invalid translations (an array of strings): ", path)};
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// The pipeline's stages for a picture file: no screen, no window; toasts go to standard error.
class FileStages final : public PipelineStages {
public:
    FileStages(const Options& options, QImage picture) : options_(options), picture_(std::move(picture))
    {
        if (options.linesFile)
            lines_ = readLines(*options.linesFile);
        if (options.translationsFile)
            translations_ = readTranslations(*options.translationsFile);
    }

    void pause(std::chrono::nanoseconds) override {}  // there is no selection overlay to wait for

    Result<Capture> captureArea(const Area&) override { return Capture{picture_, options_.scale}; }

    Result<std::vector<TextLine>> recognizeLines(const QImage& picture) override
    {
        if (lines_)
            return *lines_;
        // One picture is read: the engines' memory goes back before the repaint needs its own.
        auto lines = zanfo::recognizeLines(picture, 0, options_.traceDir.value_or(std::string()));
        releaseRecognizer();
        return lines;
    }

    std::string targetCode() override { return options_.target ? *options_.target : PipelineStages::targetCode(); }
    std::string currentEngine() override
    {
        return options_.engine ? *options_.engine : PipelineStages::currentEngine();
    }
    std::string providerName() override { return Engines::providerName(); }

    Translations ownTranslate(const std::vector<std::string>& texts, const std::string& target) override
    {
        if (translations_)
            return given(texts.size());
        return engines().ownTranslate(texts, target);
    }

    Translations deviceTranslate(const std::vector<std::string>& texts, const std::string& source,
                                 const std::string& target) override
    {
        if (translations_)
            return given(texts.size());
        return engines().deviceTranslate(texts, source, target);
    }

    std::shared_ptr<const ResultPicture> renderTranslation(const Capture& capture, const std::vector<TextBlock>& blocks,
                                                           const std::vector<std::string>& translations) override
    {
        rendered_ = zanfo::renderTranslation(capture.picture, capture.scale, blocks, translations);
        return rendered_ ? rendered_->picture : nullptr;
    }

    void showToast(const std::string& text, double, Area) override { std::cerr << text << std::endl; }
    void hideToast() override {}
    void showResult(std::shared_ptr<const ResultPicture> picture, Area) override { result_ = std::move(picture); }

    const std::optional<Rendered>& rendered() const { return rendered_; }
    const std::shared_ptr<const ResultPicture>& result() const { return result_; }

private:
    // Built on first use: a run with --translations starts no engine.
    Engines& engines()
    {
        if (!engines_)
            engines_ = headlessEngines(std::cerr);
        return *engines_;
    }

    // Entries beyond the number of blocks are ignored; missing ones count as empty.
    std::vector<std::string> given(size_t count) const
    {
        std::vector<std::string> texts = *translations_;
        texts.resize(count);
        return texts;
    }

    const Options& options_;
    QImage picture_;
    std::optional<std::vector<TextLine>> lines_;
    std::optional<std::vector<std::string>> translations_;
    std::optional<Rendered> rendered_;
    std::shared_ptr<const ResultPicture> result_;
    std::unique_ptr<Engines> engines_;
};

json rgb(const RGB& c)
{
    return json::array({c.r, c.g, c.b});
}

// Each block line's index in `lines`: the first not yet used line with the same text and rectangle.
std::vector<std::vector<size_t>> lineIndices(const std::vector<TextLine>& lines, const std::vector<TextBlock>& blocks)
{
    std::vector<bool> used(lines.size(), false);
    std::vector<std::vector<size_t>> indices;
    for (const auto& block : blocks) {
        std::vector<size_t> own;
        for (const auto& line : block.lines) {
            for (size_t i = 0; i < lines.size(); ++i) {
                if (!used[i] && lines[i] == line) {
                    used[i] = true;
                    own.push_back(i);
                    break;
                }
            }
        }
        indices.push_back(std::move(own));
    }
    return indices;
}

// Where a translation was drawn: its source's size and its own in points, the rectangle it was laid out
// in (picture pixels), and whether its end was cut off.
json drawnReport(const BlockLayout& layout, double scale)
{
    const QRectF& box = layout.box;
    return {{"source_size", layout.baseSize},
            {"size", layout.baseSize * layout.factor},
            {"rect", {box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale}},
            {"elided", layout.elided}};
}

json makeReport(const QImage& picture, const Options& options, const PipelineTrace& trace, const FileStages& stages,
                double composeMs, double totalMs)
{
    json report;
    report["width"] = picture.width();
    report["height"] = picture.height();
    report["scale"] = options.scale;
    report["source"] = trace.source;
    report["target"] = trace.target;
    report["engine"] = trace.engine;

    json lines = json::array();
    for (const auto& line : trace.lines)
        lines.push_back({{"text", line.text}, {"rect", {line.rect.x, line.rect.y, line.rect.w, line.rect.h}}});
    report["lines"] = lines;

    json blocks = json::array();
    const auto indices = lineIndices(trace.lines, trace.blocks);
    const auto& rendered = stages.rendered();
    for (size_t i = 0; i < trace.blocks.size(); ++i) {
        json block{{"lines", indices[i]}, {"text", blockText(trace.blocks[i])}};
        if (i < trace.translations.size())
            block["translation"] = trace.translations[i];
        if (rendered && i < rendered->styles.size()) {
            const Style& s = rendered->styles[i];
            block["style"] = {{"bg", rgb(s.bg)},
                              {"fg", rgb(s.fg)},
                              {"ink", s.ink},
                              {"stroke", s.stroke},
                              {"spread", s.spread},
                              {"font", {{"family", s.font.family}, {"bold", s.font.bold}, {"italic", s.font.italic}}}};
        }
        if (rendered && i < rendered->layouts.size() && !rendered->layouts[i].box.isEmpty())
            block["drawn"] = drawnReport(rendered->layouts[i], options.scale);
        blocks.push_back(block);
    }
    report["blocks"] = blocks;

    auto stage = [&](const char* name) {
        const auto it = trace.timingsMs.find(name);
        return it == trace.timingsMs.end() ? 0.0 : it->second;
    };
    json timings{{"recognize", stage("recognize")},
                 {"group", stage("group")},
                 {"detect", stage("detect")},
                 {"translate", stage("translate")},
                 {"measure", 0.0},
                 {"font", 0.0},
                 {"erase", 0.0},
                 {"layout", 0.0},
                 {"compose", composeMs},
                 {"total", totalMs}};
    if (rendered) {
        timings["measure"] = rendered->timings.measureMs;
        timings["font"] = rendered->timings.fontMs;
        timings["erase"] = rendered->timings.eraseMs;
        timings["layout"] = rendered->timings.layoutMs;
    }
    report["timings_ms"] = timings;
    return report;
}

// The result is opaque: written without its alpha channel and with light compression, a full-screen
// capture saves several times faster for files of about the same size.
bool writePng(QImage result, const std::string& path)
{
    constexpr int LightCompression = 80;  // QImage's PNG quality: 0 is the smallest file, 100 the fastest
    // In place: the result is the only holder of its pixels.
    if (result.hasAlphaChannel())
        result.convertTo(QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!result.save(&buffer, "PNG", LightCompression))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.constData(), png.size());
    out.close();
    return static_cast<bool>(out);
}

bool writeReport(const std::string& path, const json& report)
{
    std::ofstream out(path);
    out << report.dump(2) << '\n';
    return static_cast<bool>(out);
}

}  // namespace

int runTranslateCommand(int argc, char** argv)
{
    const auto start = Clock::now();
    // Headless: fonts and painting need a GUI application, but never a screen, even in a desktop
    // session's environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ensureRuntimeFolder("zanfo-runtime");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    try {
        const Options options = parseOptions(argc, argv);
        checkOutputFile(options.out);
        if (options.report)
            checkOutputFile(*options.report);
        const QImage picture = loadPicture(options.image);
        auto stages = std::make_shared<FileStages>(options, picture);
        // Font faces load in the background while the text is read.
        if (!options.linesFile)
            prepareRendering();

        PipelineTrace trace;
        Outcome outcome = Outcome::StageError;
        try {
            outcome = runRequest(*stages, Area{}, &trace);
        } catch (const std::exception& e) {
            // Out of memory on a huge picture, say: the report still says how far the request got.
            std::cerr << said("Erreur : ", "Error: ", e.what()) << std::endl;
        }

        double composeMs = 0;
        bool written = false;
        if (outcome == Outcome::Shown && stages->result()) {
            const auto composeStart = Clock::now();
            written = writePng(stages->result()->toImage(options.scale), options.out);
            composeMs = std::chrono::duration<double, std::milli>(Clock::now() - composeStart).count();
            if (!written)
                std::cerr << said("impossible d’écrire ", "cannot write ", options.out) << std::endl;
        }
        const double totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (options.report &&
            !writeReport(*options.report, makeReport(picture, options, trace, *stages, composeMs, totalMs))) {
            std::cerr << said("impossible d’écrire ", "cannot write ", *options.report) << std::endl;
            return ExitPipelineStopped;
        }
        return written ? 0 : ExitPipelineStopped;
    } catch (const InputError& e) {
        std::cerr << "zanfo translate: " << e.message << std::endl;
        return ExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << said("Erreur : ", "Error: ", e.what()) << std::endl;
        return ExitPipelineStopped;
    }
}

}  // namespace zanfo
