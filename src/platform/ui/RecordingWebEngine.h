// The web view's engine for tests: draws nothing and runs no script. It
// keeps what its view was asked to load, the scripts it was asked to run
// and every navigation decision with its answer; a test scripts the page's
// side (a link clicked, a load that finishes or fails, a script's answer).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/WebView.h"

namespace pellam::ui {

class RecordingWebEngine : public WebViewEngine {
  public:
    explicit RecordingWebEngine(WebView& view) : view_(view) {}

    // Makes every web view made from now on get one of these.
    static void install();
    // The fake of a web view made after install().
    static RecordingWebEngine& of(const WebView& view);

    struct Decision {
        URLRequest request;
        WebViewNavigationType type;
        bool startedByView;
        bool allowed;
    };

    // ---- what the view asked ---------------------------------------------------
    std::vector<WebContent> loads;  // the loads the delegate let start
    std::vector<Decision> decisions;
    std::vector<std::string> scripts;
    int stops = 0;
    // The part of the page on screen, as last reported.
    Rect visibleRect;
    // Where the page was tapped, in the page view's coordinates.
    std::vector<Point> taps;
    std::uint64_t lastTap = 0;  // the number of the last tap
    // Keys the page got, and what the view said of the page's focus (true:
    // it has the keys; false: take the focus away).
    std::vector<KeyPress> keys;
    std::vector<bool> pageFocus;
    // Answers by script text; a script with none answers "".
    std::map<std::string, std::string> cannedAnswers;
    // What started the page's navigations, as the page tells it: by
    // default a navigation the test makes is a link the reader tapped.
    NavigationCause navigationCause = NavigationCause::ReaderTap;
    // The addresses asked about.
    std::vector<std::string> causesAsked;
    // The moves asked of the page's boxes: the box and how far, in page
    // units.
    std::vector<std::pair<int, Point>> boxScrolls;

    // ---- the page's side --------------------------------------------------------
    // A navigation the page starts (a link, a form, a refresh): the view
    // decides; an allowed main-frame one starts loading and goes into the
    // history. Answers the decision.
    bool navigate(const std::string& url, WebViewNavigationType type, bool mainFrame = true);
    // A link with a target or a script's window.open: the view is asked
    // about it beside the page, and nothing loads for it. Answers the
    // decision.
    bool requestNewWindow(const std::string& url, WebViewNavigationType type);
    void finishLoad(Size contentSize = {});
    void failLoad(const Error& error);
    // The page's focus moved (a tap on a field, a tab, a click elsewhere),
    // reported with the number of the last tap the page had, or of `tap`
    // (a report from an earlier tap, late).
    void focusMoved(bool focused, bool takesText) { view_.engineFocusChanged(focused, takesText, lastTap); }
    void focusMovedAfterTap(bool focused, bool takesText, std::uint64_t tap) {
        view_.engineFocusChanged(focused, takesText, tap);
    }
    // Delivers the answers of the scripts evaluated so far, in order.
    void answerScripts();
    std::size_t pendingAnswers() const { return pending_.size(); }

    // ---- WebViewEngine ------------------------------------------------------------
    void load(const WebContent& content) override;
    void stopLoading() override { ++stops; }
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return current_ > 0; }
    bool canGoForward() const override { return current_ + 1 < static_cast<long>(history_.size()); }
    void evaluateJavaScript(const std::string& script, std::function<void(std::string)> answer) override;
    void visibleRectChanged(const Rect& visible) override { visibleRect = visible; }
    void pageTapped(Point point, std::uint64_t tap) override {
        taps.push_back(point);
        lastTap = tap;
    }
    void keyPressed(const KeyPress& press) override { keys.push_back(press); }
    void setPageFocused(bool focused) override { pageFocus.push_back(focused); }
    // Answered with navigationCause on the main queue.
    void findNavigationCause(const std::string& url, std::function<void(NavigationCause)> answer) override;
    void scrollPageBox(int id, Point delta) override { boxScrolls.emplace_back(id, delta); }

  private:
    bool decide(const URLRequest& request, WebViewNavigationType type, bool startedByView);
    // The URL the page gets for content that is not a request.
    static std::string urlOf(const WebContent& content);

    WebView& view_;
    std::vector<std::string> history_;
    long current_ = -1;
    std::deque<std::pair<std::string, std::function<void(std::string)>>> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::ui
