/*
 * Answers a web view's engine calls from lists in memory. Loads, navigations, reloads and history
 * steps pass through decide(), which asks the view and records its answer; a refused one leaves
 * the history alone and starts nothing. No load ends by itself: the caller follows with
 * finishLoad() or failLoad(), and script answers wait in pending_ until answerScripts() is called.
 */
#include "platform/ui/RecordingWebEngine.h"

#include <memory>
#include <stdexcept>

#include "platform/dispatch/Dispatch.h"

namespace pellam::ui {

void RecordingWebEngine::install() {
    WebView::setEngineFactory([](WebView& view) { return std::make_unique<RecordingWebEngine>(view); });
}

RecordingWebEngine& RecordingWebEngine::of(const WebView& view) {
    // A view with no engine fails the cast just as one with another engine does, so both end in
    // the exception.
    auto* fake = dynamic_cast<RecordingWebEngine*>(view.engine());
    if (!fake) throw std::logic_error("the web view was made without the recording engine");
    return *fake;
}

std::string RecordingWebEngine::urlOf(const WebContent& content) {
    if (content.source == WebContent::Source::Request) return content.request.url;
    return content.baseURL.value_or("about:blank");
}

bool RecordingWebEngine::decide(const URLRequest& request, WebViewNavigationType type, bool startedByView) {
    const bool allowed = view_.engineShouldStartLoad(request, type, startedByView);
    // Recorded whether allowed or refused, and only after the view has answered, so a decision
    // made during that answer comes earlier in the list.
    decisions.push_back({request, type, startedByView, allowed});
    return allowed;
}

void RecordingWebEngine::load(const WebContent& content) {
    URLRequest request = content.request;
    request.url = urlOf(content);
    if (!decide(request, WebViewNavigationType::Other, true)) return;
    loads.push_back(content);
    // Drops the entries ahead of the current one: with a, b, c and current_ at 0, loading d leaves
    // a, d and current_ at 1. Before the first load current_ is -1, so this resizes to 0.
    history_.resize(static_cast<std::size_t>(current_ + 1));
    history_.push_back(request.url);
    ++current_;
    view_.engineDidStartLoad();
}

bool RecordingWebEngine::navigate(const std::string& url, WebViewNavigationType type, bool mainFrame) {
    URLRequest request;
    request.url = url;
    request.mainFrame = mainFrame;
    if (!decide(request, type, false)) return false;
    // A subframe navigation ends with its decision: the history follows the main frame alone.
    if (mainFrame) {
        history_.resize(static_cast<std::size_t>(current_ + 1));
        history_.push_back(url);
        ++current_;
        view_.engineDidStartLoad();
    }
    return true;
}

bool RecordingWebEngine::requestNewWindow(const std::string& url, WebViewNavigationType type) {
    URLRequest request;
    request.url = url;
    request.mainFrame = false;
    request.newWindow = true;
    return decide(request, type, false);
}

void RecordingWebEngine::reload() {
    if (current_ < 0) return;
    URLRequest request;
    request.url = history_[static_cast<std::size_t>(current_)];
    if (decide(request, WebViewNavigationType::Reload, true)) view_.engineDidStartLoad();
}

void RecordingWebEngine::goBack() {
    URLRequest request;
    request.url = history_[static_cast<std::size_t>(current_ - 1)];
    if (!decide(request, WebViewNavigationType::BackForward, true)) return;
    // The position moves only once the view agrees, and the entry left behind stays for
    // goForward().
    --current_;
    view_.engineDidStartLoad();
}

void RecordingWebEngine::goForward() {
    URLRequest request;
    request.url = history_[static_cast<std::size_t>(current_ + 1)];
    if (!decide(request, WebViewNavigationType::BackForward, true)) return;
    ++current_;
    view_.engineDidStartLoad();
}

void RecordingWebEngine::finishLoad(Size contentSize) {
    view_.engineContentSizeChanged(contentSize);
    view_.engineDidFinishLoad();
}

void RecordingWebEngine::failLoad(const Error& error) {
    view_.engineDidFailLoad(error);
}

void RecordingWebEngine::evaluateJavaScript(const std::string& script,
                                            std::function<void(std::string)> answer) {
    scripts.push_back(script);
    pending_.emplace_back(script, std::move(answer));
}

void RecordingWebEngine::findNavigationCause(const std::string& url,
                                             std::function<void(NavigationCause)> answer) {
    causesAsked.push_back(url);
    std::weak_ptr<bool> alive = alive_;
    // The cause is copied now, so changing navigationCause later does not alter this answer. The
    // weak token expires with the engine, and the answer is then dropped.
    dispatch::Queue::main()->async([alive, cause = navigationCause, answer = std::move(answer)] {
        if (alive.lock()) answer(cause);
    });
}

void RecordingWebEngine::answerScripts() {
    // An answer may evaluate another script: only those asked before now go.
    auto due = std::move(pending_);
    // A moved-from deque has no guaranteed contents; clearing makes it surely empty before the
    // answers can add to it.
    pending_.clear();
    for (auto& [script, answer] : due) {
        // Looked up at delivery, so an answer canned after the script was evaluated still counts.
        auto canned = cannedAnswers.find(script);
        if (answer) answer(canned == cannedAnswers.end() ? std::string() : canned->second);
    }
}

}  // namespace pellam::ui
