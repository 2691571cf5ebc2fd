/*
 * Shows a request through free-standing toasts and a separate ResultWindow, keeping no state
 * between calls.
 */
#include "display/RequestView.h"

#include "display/Toast.h"

namespace zanfo {

namespace {

class WindowsView final : public RequestView {
public:
    void showToast(const std::string& text, double seconds, const QRectF& area) override
    {
        // Qualified, because the member of the same name hides the free function.
        zanfo::showToast(text, seconds, area);
    }
    void hideToast() override { zanfo::hideToast(); }
    std::unique_ptr<ShownResult> showResult(QImage picture, const QRect& frame) override
    {
        auto window = std::make_unique<ResultWindow>(std::move(picture), frame);
        window->present();
        return window;
    }
    // Nothing to release: the result window already belongs to showResult's caller.
    void ended() override {}
};

}  // namespace

std::shared_ptr<RequestView> windowsView()
{
    return std::make_shared<WindowsView>();
}

}  // namespace zanfo
