// Helpers shared by the ui model's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace pellam::ui {
// Readable values in failure messages.
inline void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
// Google Test finds PrintTo by argument-dependent lookup, so these overloads have to be in the
// namespace of the types they print, not in the test namespace below.
inline void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << " x " << s.height;
}
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << "}";
}
}  // namespace pellam::ui

namespace pellam::ui::test {

// The tolerance absorbs floating-point rounding, as in sums like 8 + 14.4. A failure is reported
// at the line in this helper, not at the caller's, so the label tells which part was off; the
// checks don't stop at the first failure.
inline void expectRectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance) << "x";
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance) << "y";
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance) << "width";
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance) << "height";
}

inline void expectPointNear(const Point& actual, const Point& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
}

// Arguments are deduced, so a rectangle must be spelled Rect{0, 0, 10, 10}; a bare brace list
// doesn't compile here.
template <typename T = View, typename... Args>
std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

// A view that writes what happens to it into a shared log.
class LoggingView : public View {
  public:
    // The log is held by reference and has to outlive the view.
    LoggingView(std::string name, std::vector<std::string>& log, const Rect& frame = {})
        : View(frame), name_(std::move(name)), log_(log) {}
    // This hook and the ones down to layoutSubviews only record the call; View's own versions
    // don't run.
    void didAddSubview(View* v) override { log_.push_back(name_ + ".didAddSubview(" + nameOf(v) + ")"); }
    void willRemoveSubview(View* v) override {
        log_.push_back(name_ + ".willRemoveSubview(" + nameOf(v) + ")");
    }
    void willMoveToSuperview(View* v) override {
        log_.push_back(name_ + ".willMoveToSuperview(" + nameOf(v) + ")");
    }
    void didMoveToSuperview() override { log_.push_back(name_ + ".didMoveToSuperview"); }
    // A window arrives as a plain View, so nameOf() tells which: a LoggingView named "w" is logged
    // as "w", leaving for no window as "null".
    void willMoveToWindow(View* v) override {
        log_.push_back(name_ + ".willMoveToWindow(" + nameOf(v) + ")");
    }
    void didMoveToWindow() override { log_.push_back(name_ + ".didMoveToWindow"); }
    void layoutSubviews() override { log_.push_back(name_ + ".layoutSubviews"); }
    // The entry is written before View's handler runs, so whatever that handler sets off is logged
    // after it. The other touch methods keep the same order.
    void touchesBegan(const TouchSet& t, const Event& e) override {
        log_.push_back(name_ + ".began");
        if (passTouchesOn) View::touchesBegan(t, e);
    }
    void touchesMoved(const TouchSet& t, const Event& e) override {
        log_.push_back(name_ + ".moved");
        if (passTouchesOn) View::touchesMoved(t, e);
    }
    void touchesEnded(const TouchSet& t, const Event& e) override {
        log_.push_back(name_ + ".ended");
        if (passTouchesOn) View::touchesEnded(t, e);
    }
    void touchesCancelled(const TouchSet& t, const Event& e) override {
        log_.push_back(name_ + ".cancelled");
        if (passTouchesOn) View::touchesCancelled(t, e);
    }
    const std::string& name() const { return name_; }
    // While false, touches are logged and go no further than this view.
    bool passTouchesOn = false;

  private:
    static std::string nameOf(View* v) {
        if (!v) return "null";
        if (auto* l = dynamic_cast<LoggingView*>(v)) return l->name_;
        return v->className();
    }
    std::string name_;
    std::vector<std::string>& log_;
};

// A stand-in window until windows exist: a root view that says it is one.
class TestWindow : public LoggingView {
  public:
    using LoggingView::LoggingView;
    bool isWindow() const override { return true; }
};

}  // namespace pellam::ui::test
