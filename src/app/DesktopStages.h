#pragma once
// The pipeline's stages in the desktop program: the area is cut from the screens frozen when the
// selection began, progress and failures show as toasts over the area, and the result is shown exactly
// over it (a window of its own on X11, the overlay that stayed on Wayland: see RequestView).

#include "app/AppDelegate.h"
#include "app/Pipeline.h"
#include "capture/ScreenCapture.h"
#include "display/RequestView.h"
#include "imaging/Render.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zanfo {

class Engines;

class DesktopStages final : public PipelineStages {
public:
    // `present` receives the result window on the main thread (the delegate keeps it).
    DesktopStages(std::shared_ptr<const FrozenScreens> screens, std::shared_ptr<Engines> engines,
                  std::shared_ptr<RequestView> view, PresentResult present);

    // The screens were frozen before the overlay opened: there is nothing to wait for.
    void pause(std::chrono::nanoseconds) override {}

    Result<Capture> captureArea(const Area& area) override;
    Result<std::vector<TextLine>> recognizeLines(const QImage& picture) override;
    std::string providerName() override;
    Translations ownTranslate(const std::vector<std::string>& texts, const std::string& target) override;
    Translations deviceTranslate(const std::vector<std::string>& texts, const std::string& source,
                                 const std::string& target) override;
    void prepareRender(const Capture& capture, const std::vector<TextBlock>& blocks) override;
    std::shared_ptr<const ResultPicture> renderTranslation(const Capture& capture, const std::vector<TextBlock>& blocks,
                                                           const std::vector<std::string>& translations) override;
    void showToast(const std::string& text, double seconds, Area area) override;
    void hideToast() override;
    void showResult(std::shared_ptr<const ResultPicture> picture, Area area) override;

    // How long drawing the result picture took, in milliseconds (0 before showResult).
    double drawMs() const { return drawMs_; }

private:
    std::shared_ptr<const FrozenScreens> screens_;
    std::shared_ptr<Engines> engines_;
    std::shared_ptr<RequestView> view_;
    PresentResult present_;
    double scale_ = 1.0;  // of the captured area: the result is drawn back at it
    bool prepared_ = false;
    std::optional<PreparedRender> preparedRender_;  // when prepared_: none when it was not possible
    double drawMs_ = 0;
};

// The desktop program's parts for the delegate, chosen here for the session: on X11 the overlay over
// the screens Zanfo grabs itself, toasts and result windows of their own, and the key grab; as a
// Wayland client the overlay over the Screenshot portal's picture that shows the request in place,
// and the shortcut portal (or none). Then the requests with these stages and the desktop's engines,
// and the session's capture permission.
DesktopParts desktopParts();

// The program's windows, other than the settings window, that leave the screen for a capture: the
// About panel and the language download window (null when not made).
std::vector<QWidget*> programWindows();

// Loads what the first request would otherwise wait for (the recogniser's models, the font faces and
// their samples) in the background (runInBackground), and renders a small page once so that the
// first render finds its caches ready; returns at once. Main thread.
// The offline engine's pipelines start through DesktopParts::warmUpEngines.
void warmUpRequests();

}  // namespace zanfo
