/*
 * Checks that a tree of views and the layers beneath it change together, and that the hooks,
 * layout, drawing and dirty marks that follow a change come in the right order and number. Logging
 * views write their hook calls to a shared list; a test clears it after building its tree, acts,
 * then compares the whole list, so an extra call fails as well as a missing one. Layout waits for
 * the driver to drain or for layoutIfNeeded, and dirty marks stay until cleared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Names from back to front. The cast is unchecked, so each subview of the parent passed in has to
// be a LoggingView.
std::vector<std::string> order(const View& parent) {
    std::vector<std::string> names;
    for (const auto& sub : parent.subviews()) names.push_back(static_cast<LoggingView&>(*sub).name());
    return names;
}

using Names = std::vector<std::string>;

// The log comes first because members are built in order and destroyed in reverse: it has to exist
// before the views that write to it and go after them. A copy would share the same views, still
// writing to the first one's log.
struct Family {
    std::vector<std::string> log;
    std::shared_ptr<LoggingView> parent = make<LoggingView>("parent", log);
    std::shared_ptr<LoggingView> a = make<LoggingView>("a", log);
    std::shared_ptr<LoggingView> b = make<LoggingView>("b", log);
    std::shared_ptr<LoggingView> c = make<LoggingView>("c", log);
};

class Hierarchy : public ::testing::Test, public Family {};

TEST_F(Hierarchy, OrderOperations) {
    struct Case {
        const char* name;
        std::function<void(Family&)> act;
        Names expect;
    } cases[] = {
        {"add appends", [](Family&) {}, {"a", "b", "c"}},
        {"insert at 0", [](Family& h) { h.parent->insertSubviewAtIndex(h.c, 0); }, {"c", "a", "b"}},
        {"insert at 1", [](Family& h) { h.parent->insertSubviewAtIndex(h.c, 1); }, {"a", "c", "b"}},
        {"insert past the end appends",
         [](Family& h) { h.parent->insertSubviewAtIndex(h.a, 99); },
         {"b", "c", "a"}},
        {"above", [](Family& h) { h.parent->insertSubviewAboveSubview(h.a, h.b.get()); }, {"b", "a", "c"}},
        {"below", [](Family& h) { h.parent->insertSubviewBelowSubview(h.c, h.a.get()); }, {"c", "a", "b"}},
        {"below itself's neighbour",
         [](Family& h) { h.parent->insertSubviewBelowSubview(h.c, h.b.get()); },
         {"a", "c", "b"}},
        {"bring to front", [](Family& h) { h.parent->bringSubviewToFront(h.a.get()); }, {"b", "c", "a"}},
        {"send to back", [](Family& h) { h.parent->sendSubviewToBack(h.c.get()); }, {"c", "a", "b"}},
        {"add again brings to front", [](Family& h) { h.parent->addSubview(h.a); }, {"b", "c", "a"}},
        {"remove", [](Family& h) { h.b->removeFromSuperview(); }, {"a", "c"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        Family h;
        h.parent->addSubview(h.a);
        h.parent->addSubview(h.b);
        h.parent->addSubview(h.c);
        cs.act(h);
        // A view already in the parent is moved, not doubled: a inserted at 99 gives b, c, a,
        // still three entries, with the index cut to the end.
        EXPECT_EQ(order(*h.parent), cs.expect);
        // The layer stacking follows the subviews.
        std::vector<Layer*> layers;
        for (const auto& l : h.parent->layer().sublayers()) layers.push_back(l.get());
        std::vector<Layer*> expected;
        for (const auto& v : h.parent->subviews()) expected.push_back(&v->layer());
        // Compares addresses, so the sublayers must be the subviews' own layers in the same order,
        // with none left behind by a removed view.
        EXPECT_EQ(layers, expected);
        for (const auto& v : h.parent->subviews()) EXPECT_EQ(v->superview(), h.parent.get());
    }
}

TEST_F(Hierarchy, LayersOfTheirOwnShareTheStackingOrderWithSubviews) {
    parent->addSubview(a);
    auto decoration = std::make_shared<Layer>();
    parent->layer().insertSublayerAtIndex(decoration, 0);
    parent->addSubview(b);
    // The index counts every sublayer: 1 is above the decoration, below a.
    parent->insertSubviewAtIndex(c, 1);
    // Asserted, not just expected, because the next lines index the list. It runs decoration, c,
    // a, b, while the subviews are c, a, b: layer index 1 is subview index 0.
    ASSERT_EQ(parent->layer().sublayers().size(), 4u);
    EXPECT_EQ(parent->layer().sublayers()[0], decoration);
    EXPECT_EQ(parent->layer().sublayers()[1].get(), &c->layer());
    EXPECT_EQ(order(*parent), (Names{"c", "a", "b"}));
}

TEST_F(Hierarchy, MovingAViewTakesItFromItsOldSuperview) {
    auto other = make<LoggingView>("other", log);
    parent->addSubview(a);
    parent->addSubview(b);
    log.clear();
    other->addSubview(a);
    EXPECT_EQ(order(*parent), (Names{"b"}));
    EXPECT_EQ(order(*other), (Names{"a"}));
    EXPECT_EQ(a->superview(), other.get());
    // The move is one step: the old parent hears that a leaves, but a itself is told of the new
    // superview alone, with no stop at null between.
    EXPECT_EQ(log, (Names{"parent.willRemoveSubview(a)", "a.willMoveToSuperview(other)",
                          "a.didMoveToSuperview", "other.didAddSubview(a)"}));
}

TEST_F(Hierarchy, AViewCannotBecomeItsOwnDescendant) {
    parent->addSubview(a);
    a->addSubview(b);
    // Refused, as is adding a to itself below: a cycle would make the shared pointers keep one
    // another alive and send walks through the tree round for ever. Both calls leave the tree as
    // it was.
    b->addSubview(parent);
    a->addSubview(a);
    EXPECT_EQ(parent->superview(), nullptr);
    EXPECT_TRUE(b->subviews().empty());
    EXPECT_EQ(order(*a), (Names{"b"}));
    EXPECT_TRUE(b->isDescendantOfView(parent.get()));
    EXPECT_FALSE(parent->isDescendantOfView(b.get()));
}

TEST_F(Hierarchy, HooksComeInThePlatformsOrderAndWindowHooksReachTheWholeSubtree) {
    auto window = make<TestWindow>("window", log);
    parent->addSubview(a);
    log.clear();

    window->addSubview(parent);
    // The will hooks run through the whole subtree, parents first, before the first
    // didMoveToWindow, and the window hooks sit between the two superview hooks. a keeps its
    // superview, so it hears of the window alone.
    EXPECT_EQ(log, (Names{"parent.willMoveToSuperview(window)", "parent.willMoveToWindow(window)",
                          "a.willMoveToWindow(window)", "parent.didMoveToWindow", "a.didMoveToWindow",
                          "parent.didMoveToSuperview", "window.didAddSubview(parent)"}));
    EXPECT_EQ(a->window(), window.get());

    log.clear();
    parent->addSubview(b);  // into a view already in the window
    EXPECT_EQ(log, (Names{"b.willMoveToSuperview(parent)", "b.willMoveToWindow(window)", "b.didMoveToWindow",
                          "b.didMoveToSuperview", "parent.didAddSubview(b)"}));

    log.clear();
    parent->removeFromSuperview();
    // Leaving mirrors arriving with null as the target, except that the old superview speaks first
    // and there is no didAddSubview at the end.
    EXPECT_EQ(log, (Names{"window.willRemoveSubview(parent)", "parent.willMoveToSuperview(null)",
                          "parent.willMoveToWindow(null)", "a.willMoveToWindow(null)",
                          "b.willMoveToWindow(null)", "parent.didMoveToWindow", "a.didMoveToWindow",
                          "b.didMoveToWindow", "parent.didMoveToSuperview"}));
    EXPECT_EQ(a->window(), nullptr);

    log.clear();
    c->addSubview(a);  // between views in no window: no window hooks
    EXPECT_EQ(log, (Names{"parent.willRemoveSubview(a)", "a.willMoveToSuperview(c)", "a.didMoveToSuperview",
                          "c.didAddSubview(a)"}));
}

TEST_F(Hierarchy, ARemovedViewLivesOnWhileSomeoneHoldsIt) {
    auto held = make<LoggingView>("held", log);
    parent->addSubview(held);
    std::weak_ptr<View> weak = held;
    held->removeFromSuperview();
    EXPECT_FALSE(weak.expired());
    held.reset();
    EXPECT_TRUE(weak.expired());
    // A subview outlives its destroyed superview when held elsewhere, with no
    // superview left.
    parent->addSubview(a);
    parent.reset();
    // The link up to the superview does not own it, so the link has to be cleared when the parent
    // dies; otherwise a would point at freed memory. The layers need the same.
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(a->layer().superlayer(), nullptr);
}

TEST(ViewWithTag, FindsItselfFirstThenDepthFirstInOrder) {
    auto root = make();
    auto first = make();
    auto inner = make();
    auto second = make();
    root->addSubview(first);
    first->addSubview(inner);
    root->addSubview(second);
    inner->setTag(7);
    second->setTag(7);
    // Both inner and second carry 7. The walk goes root, first, inner, second, so the deeper view
    // wins because its branch comes first.
    EXPECT_EQ(root->viewWithTag(7), inner.get());
    second->setTag(0);
    EXPECT_EQ(root->viewWithTag(0), root.get());
    EXPECT_EQ(root->viewWithTag(8), nullptr);
}

TEST(Layout, RunsParentsBeforeChildrenOnceForEachRequest) {
    TestDriver driver;
    std::vector<std::string> log;
    auto root = make<LoggingView>("root", log, Rect{0, 0, 100, 100});
    auto child = make<LoggingView>("child", log, Rect{0, 0, 50, 50});
    root->addSubview(child);
    log.clear();
    driver.drain();
    EXPECT_EQ(log, (Names{"root.layoutSubviews", "child.layoutSubviews"}));

    log.clear();
    child->setNeedsLayout();
    child->setNeedsLayout();
    root->setNeedsLayout();
    driver.drain();
    // Two requests on the child count as one, and the root runs first though it asked last.
    EXPECT_EQ(log, (Names{"root.layoutSubviews", "child.layoutSubviews"}));

    log.clear();
    driver.drain();
    EXPECT_TRUE(log.empty());

    // A size change asks for layout; a move does not.
    child->setCenter({10, 10});
    driver.drain();
    EXPECT_TRUE(log.empty());
    child->setBounds({0, 0, 60, 60});
    driver.drain();
    EXPECT_EQ(log, (Names{"child.layoutSubviews"}));

    // layoutIfNeeded lays out now, from the highest view that needs it.
    log.clear();
    child->setNeedsLayout();
    root->setNeedsLayout();
    child->layoutIfNeeded();
    EXPECT_EQ(log, (Names{"root.layoutSubviews", "child.layoutSubviews"}));
}

TEST(Display, DrawRectRunsOnceForEachNeedAndMarksTheViewForTheRenderer) {
    struct Drawing : View {
        using View::View;
        int draws = 0;
        Rect drawn;
        void drawRect(DrawContext&, const Rect& r) override {
            ++draws;
            drawn = r;
        }
    };
    DrawContext context;
    auto v = make<Drawing>(Rect{0, 0, 30, 20});
    v->clearDirtyFlags();
    v->displayIfNeeded(context);
    EXPECT_EQ(v->draws, 0);
    v->setNeedsDisplay();
    v->setNeedsDisplay();
    EXPECT_TRUE(v->dirtyFlags() & DirtyContent);
    v->displayIfNeeded(context);
    v->displayIfNeeded(context);
    // Two requests before the first display make one draw, and the second display finds the need
    // already met.
    EXPECT_EQ(v->draws, 1);
    EXPECT_EQ(v->drawn, (Rect{0, 0, 30, 20}));
}

TEST(DirtyFlags, ChangesMarkTheViewAndItsAncestorsUntilCleared) {
    auto root = make(Rect{0, 0, 100, 100});
    auto middle = make(Rect{0, 0, 100, 100});
    auto leaf = make(Rect{0, 0, 10, 10});
    root->addSubview(middle);
    middle->addSubview(leaf);
    // Building the tree can mark the views too, and those marks would blur what the first case
    // sets.
    for (View* v : {root.get(), middle.get(), leaf.get()}) v->clearDirtyFlags();

    struct Case {
        const char* name;
        std::function<void()> change;
        unsigned leafFlags;
    } cases[] = {
        {"frame",
         [&] {
             leaf->setFrame({1, 1, 10, 10});
         },
         DirtyGeometry},
        {"transform", [&] { leaf->setTransform(AffineTransform::makeScale(2, 2)); }, DirtyGeometry},
        {"alpha", [&] { leaf->setAlpha(0.5); }, DirtyAppearance},
        {"hidden", [&] { leaf->setHidden(true); }, DirtyAppearance},
        {"background", [&] { leaf->setBackgroundColor(Color::white()); }, DirtyAppearance},
        {"corner radius", [&] { leaf->layer().setCornerRadius(4); }, DirtyAppearance},
        {"a sublayer's change",
         [&] {
             auto sub = std::make_shared<Layer>();
             leaf->layer().addSublayer(sub);
             // Wipes what adding the sublayer marked on the leaf, so its appearance flag comes
             // from the setHidden below.
             leaf->clearDirtyFlags();
             sub->setHidden(true);
         },
         DirtyAppearance},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Leaves the descendant bit out and compares the rest for equality, so a geometry change
        // that also marked appearance would fail.
        EXPECT_EQ(leaf->dirtyFlags() & ~DirtyDescendant, c.leafFlags);
        EXPECT_TRUE(middle->dirtyFlags() & DirtyDescendant);
        EXPECT_TRUE(root->dirtyFlags() & DirtyDescendant);
        // The cases share one leaf and run in order, so marks must go before the next. Property
        // values stay, so a new case has to set a value the leaf does not already have, or nothing
        // is marked.
        for (View* v : {root.get(), middle.get(), leaf.get()}) v->clearDirtyFlags();
    }
    leaf->setAlpha(leaf->alpha());  // no change, no mark
    EXPECT_EQ(leaf->dirtyFlags(), 0u);
}

}  // namespace
