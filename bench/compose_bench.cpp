// One keystroke in the compose body field: a character typed in the middle
// of a long body against the same in a short one, with the layout pass that
// follows (the text view's own lines and the field's height), on the
// shipped fonts. The field measures only the paragraph the keystroke
// touched; what still grows with the body is the text view's own layout.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchSupport.h"
#include "MessageCompose/Body/ZPMessageComposeBodyFieldView.h"
#include "MessageTableBench.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/Window.h"

namespace {

using namespace pellam;

// Mail-like text: paragraphs of a few wrapped lines, a blank line between.
std::string bodyOfSize(std::size_t size) {
    const std::string paragraph =
        "Thanks for the figures you sent on Monday. I went through the second table again and the "
        "totals for the last quarter still do not add up, so I would like us to look at them "
        "together before the meeting. Could you bring the sheet you used?\n\n";
    std::string body;
    body.reserve(size + paragraph.size());
    while (body.size() < size) body += paragraph;
    body.resize(size);
    return body;
}

class ComposeScreen {
  public:
    explicit ComposeScreen(std::size_t bodySize)
        : window_(std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 568})),
          field_(std::make_shared<compose::ZPMessageComposeBodyFieldView>(ui::Rect{{0, 120}, {320, 80}})) {
        window_->addSubview(field_);
        window_->makeKeyAndVisible();
        field_->setupBodyText(bodyOfSize(bodySize));
        bench::check(field_->becomeFirstResponder(), "the body takes the keys");
        field_->bodyTextView().setSelectedRange({bodySize / 2, 0});
        ui::runFramePass();
    }

    // Typed and taken back in turn, so the body keeps its size.
    void keystroke() {
        if (typed_) {
            field_->bodyTextView().deleteBackward();
        } else {
            field_->bodyTextView().insertText("x");
        }
        typed_ = !typed_;
        ui::runFramePass();
        benchmark::DoNotOptimize(field_->frame().size.height);
    }

  private:
    ui::WindowPtr window_;
    std::shared_ptr<compose::ZPMessageComposeBodyFieldView> field_;
    bool typed_ = false;
};

void BM_ComposeKeystroke(benchmark::State& state) {
    bench::ensureGui();
    ComposeScreen screen(static_cast<std::size_t>(state.range(0)));
    for (int i = 0; i < 10; ++i) screen.keystroke();  // glyphs warm
    for (auto _ : state) screen.keystroke();
}
BENCHMARK(BM_ComposeKeystroke)->Arg(100000)->Arg(1000)->MinTime(1.0)->UseRealTime();

PELLAM_RATIO("compose_keystroke_100k_vs_1k", "BM_ComposeKeystroke/100000/min_time:1.000/real_time",
             "BM_ComposeKeystroke/1000/min_time:1.000/real_time");

}  // namespace
