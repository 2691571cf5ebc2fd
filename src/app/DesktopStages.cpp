#include "app/DesktopStages.h"

#include "capture/CapturePermission.h"
#include "capture/ScreenOverlay.h"
#include "core/Languages.h"
#include "core/UiText.h"
#include "display/InPlaceOverlay.h"
#include "display/ResultWindow.h"
#include "display/Toast.h"
#include "engines/Engines.h"
#include "engines/LanguageDownloadWindow.h"
#include "imaging/Recognizer.h"
#include "imaging/Render.h"
#include "imaging/ResultPicture.h"
#include "input/ShortcutPortal.h"
#include "kit/VumAboutPanel.h"
#include "kit/VumRemote.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>

namespace zanfo {

namespace {

QRectF areaRect(const Area& area)
{
    return QRectF(area.rect.x, area.rect.y, area.rect.w, area.rect.h);
}

// The calling thread, and the threads it starts, get the processor only when nothing else wants it.
void runAtIdlePriority()
{
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
}

}  // namespace

DesktopStages::DesktopStages(std::shared_ptr<const FrozenScreens> screens, std::shared_ptr<Engines> engines,
                             std::shared_ptr<RequestView> view, PresentResult present)
    : screens_(std::move(screens)), engines_(std::move(engines)), view_(std::move(view)), present_(std::move(present))
{
}

Result<Capture> DesktopStages::captureArea(const Area& area)
{
    if (!screens_)
        return Result<Capture>::failure(uiText("capture impossible", "the capture failed"));
    auto capture = screens_->crop(area);
    if (capture)
        scale_ = capture->scale;
    // The whole screens are not needed past this point (two 4K screens hold 66 MB).
    screens_.reset();
    return capture;
}

Result<std::vector<TextLine>> DesktopStages::recognizeLines(const QImage& picture)
{
    return zanfo::recognizeLines(picture);
}

std::string DesktopStages::providerName()
{
    return Engines::providerName();
}

Translations DesktopStages::ownTranslate(const std::vector<std::string>& texts, const std::string& target)
{
    return engines_->ownTranslate(texts, target);
}

Translations DesktopStages::deviceTranslate(const std::vector<std::string>& texts, const std::string& source,
                                            const std::string& target)
{
    return engines_->deviceTranslate(texts, source, target);
}

void DesktopStages::prepareRender(const Capture& capture, const std::vector<TextBlock>& blocks)
{
    preparedRender_ = zanfo::prepareRender(capture.picture, capture.scale, blocks);
    prepared_ = true;
#ifdef __GLIBC__
    // This runs on a thread of its own, whose heap would otherwise keep what measuring let go of
    // beside the request's own heap: the program's peak memory with two 4K screens grew by 20 to 40 MB.
    malloc_trim(0);
#endif
}

std::shared_ptr<const ResultPicture> DesktopStages::renderTranslation(const Capture& capture,
                                                                      const std::vector<TextBlock>& blocks,
                                                                      const std::vector<std::string>& translations)
{
    if (!prepared_)
        prepareRender(capture, blocks);
    if (!preparedRender_)
        return nullptr;
    auto rendered = finishRender(std::move(*preparedRender_), translations);
    return rendered ? rendered->picture : nullptr;
}

void DesktopStages::showToast(const std::string& text, double seconds, Area area)
{
    view_->showToast(text, seconds, areaRect(area));
}

void DesktopStages::hideToast()
{
    view_->hideToast();
}

void DesktopStages::showResult(std::shared_ptr<const ResultPicture> picture, Area area)
{
    // Drawn here, off the main thread: the window only shows the finished image.
    const auto start = std::chrono::steady_clock::now();
    QImage image = picture->toImage(scale_);
    drawMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const QRect frame = areaRect(area).toRect();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [image = std::move(image), frame, view = view_, present = present_] {
            std::unique_ptr<ShownResult> shown = view->showResult(image, frame);
            if (shown && present)
                present(std::move(shown));
        },
        Qt::QueuedConnection);
}

namespace {

bool runsOnWayland()
{
    return QGuiApplication::platformName() == "wayland";
}

// Where each request's stage times go, one line each, when ZANFO_STAGE_TIMES names a file (for the
// request benchmark).
const char* stageTimesFile()
{
    static const char* file = std::getenv("ZANFO_STAGE_TIMES");
    return file && *file ? file : nullptr;
}

void logStageTimes(const PipelineTrace& trace, double drawMs)
{
    std::ofstream out(stageTimesFile(), std::ios::app);
    for (const auto& [stage, ms] : trace.timingsMs)
        out << stage << '=' << ms << ' ';
    out << "draw=" << drawMs << '\n';
}

// Starts a request over the area with these stages' parts; `ended` runs on the main thread after the
// view has been told.
auto requestStarter(std::function<std::shared_ptr<const FrozenScreens>()> frozen,
                    std::function<std::shared_ptr<RequestView>()> makeView, std::shared_ptr<Engines> engines)
{
    return [frozen, makeView, engines](const Area& area, PresentResult present, std::function<void()> ended) {
        std::shared_ptr<RequestView> view = makeView();
        auto stages = std::make_shared<DesktopStages>(frozen(), engines, view, std::move(present));
        auto trace = stageTimesFile() ? std::make_shared<PipelineTrace>() : nullptr;
        const std::weak_ptr<DesktopStages> timed = stages;
        // Posted from the request's thread after its result, so it runs after the result was handed over.
        translateArea(
            std::move(stages), area,
            [view, ended = std::move(ended), trace, timed](Outcome) {
                if (trace)
                    logStageTimes(*trace, timed.lock() ? timed.lock()->drawMs() : 0);
                if (QCoreApplication* app = QCoreApplication::instance()) {
                    QMetaObject::invokeMethod(
                        app,
                        [view, ended] {
                            view->ended();
                            ended();
                        },
                        Qt::QueuedConnection);
                }
            },
            trace);
    };
}

void addX11Parts(DesktopParts& parts, const std::shared_ptr<Engines>& engines)
{
    auto overlay = std::make_unique<ScreenOverlay>();
    ScreenOverlay* screens = overlay.get();  // lives as long as the parts' owner
    parts.overlay = std::move(overlay);
    parts.translateArea = requestStarter([screens] { return screens->frozen(); }, &windowsView, engines);
    parts.hideTransientWindows = [] {
        QWidget* toast = currentToast();
        if (!toast || !toast->isVisible())
            return false;
        toast->hide();
        return true;
    };
    parts.shortcutKind = ShortcutKind::Grabbed;
}

void addWaylandParts(DesktopParts& parts, const std::shared_ptr<Engines>& engines)
{
    auto overlay = std::make_unique<InPlaceOverlay>();
    InPlaceOverlay* screens = overlay.get();  // lives as long as the parts' owner
    parts.overlay = std::move(overlay);
    parts.translateArea =
        requestStarter([screens] { return screens->frozen(); }, [screens] { return screens->stageView(); }, engines);
    parts.hideTransientWindows = [screens] { return screens->closeLingeringStage(); };
    if (const uint version = ShortcutPortal::portalVersion(); version > 0) {
        parts.shortcutKind = ShortcutKind::Portal;
        parts.shortcutPortal = std::make_shared<ShortcutPortal>(version);
    } else {
        parts.shortcutKind = ShortcutKind::None;
    }
}

}  // namespace

DesktopParts desktopParts()
{
    DesktopParts parts;
    // One set of engines for the whole run, so the offline engine's tables stay loaded.
    std::shared_ptr<Engines> engines = desktopEngines();
    if (runsOnWayland())
        addWaylandParts(parts, engines);
    else
        addX11Parts(parts, engines);
    parts.hasCapturePermission = [] { return hasCapturePermission(); };
    parts.requestCapturePermission = [] { requestCapturePermission(); };
    parts.showPermissionAlert = [] { showPermissionAlert(currentPermissionProblem()); };
    parts.startStatusFeed = [] { VumRemote::shared().start("zanfo"); };
    parts.warmUpEngines = [engines] {
        if (currentEngine() == EngineOwn)
            return;
        runInBackground([engines, target = targetCode()] { engines->device().warmUp(target); });
    };
    parts.programWindows = programWindows;
    return parts;
}

std::vector<QWidget*> programWindows()
{
    return {currentAboutPanel(), LanguageDownloadWindow::current().data()};
}

void warmUpRequests()
{
    // The font workers draw their samples at their own priority: they serve requests too, and a thread
    // let down to idle priority may not be raised again. The rehearsal's matching runs on them, after
    // the samples; its other steps take a few tens of milliseconds on a thread of its own.
    prepareRendering();
    runInBackground([] { rehearseRendering(); });
    // The models load at idle priority, on a thread of their own that ends with it. Then the rehearsal
    // page is read once at the usual priority, in about a tenth of a second, so that a request seldom
    // waits for it: each engine's first reading and the reader's first heaps cost the first request a
    // few tens of milliseconds otherwise.
    runInBackground([] {
        try {
            std::thread loading([] {
                runAtIdlePriority();
                prepareRecognizer();
            });
            loading.join();
        } catch (const std::system_error&) {
            return;  // no thread to spare: the first request loads the models
        }
        (void)recognizeLines(rehearsalPicture());
    });
}

}  // namespace zanfo
