/*
 * Checks the tree that layers form under a superlayer, and how a view stays in step with its own
 * layer. The ordering cases start from a parent holding a, b and c, apply one operation and read
 * the result back as a string of names, bottom to top. The other tests move a layer between
 * parents, try insertions that must be refused, and set geometry on a layer to read it from its
 * view.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Members initialise in declaration order, so parent and byName are both built before the
// constructor body links them.
struct Layers {
    LayerPtr parent = std::make_shared<Layer>();
    std::map<std::string, LayerPtr> byName{
        {"a", std::make_shared<Layer>()}, {"b", std::make_shared<Layer>()}, {"c", std::make_shared<Layer>()}};
    Layers() {
        for (const char* n : {"a", "b", "c"}) parent->addSublayer(byName[n]);
    }
    std::string order() const {
        std::string s;
        for (const auto& l : parent->sublayers()) {
            for (const auto& [name, layer] : byName) {
                // Layers are matched by pointer; one that byName doesn't hold adds no letter.
                if (layer == l) s += name;
            }
        }
        return s;
    }
};

TEST(LayerTree, SublayerOrderOperations) {
    // Moving a layer within its own parent needs the target index as it stands after the layer has
    // left. For a above b, taking a out leaves bc with b at 0, so a goes in at 1 and gives bac;
    // b's old index of 1 would put it at 2 and give bca.
    struct Case {
        const char* name;
        std::function<void(Layers&)> act;
        const char* expect;
    } cases[] = {
        {"add appends", [](Layers&) {}, "abc"},
        {"add again moves to the top", [](Layers& l) { l.parent->addSublayer(l.byName["a"]); }, "bca"},
        {"at index", [](Layers& l) { l.parent->insertSublayerAtIndex(l.byName["c"], 0); }, "cab"},
        {"above", [](Layers& l) { l.parent->insertSublayerAbove(l.byName["a"], l.byName["b"].get()); },
         "bac"},
        {"above the top",
         [](Layers& l) { l.parent->insertSublayerAbove(l.byName["a"], l.byName["c"].get()); }, "bca"},
        {"below", [](Layers& l) { l.parent->insertSublayerBelow(l.byName["c"], l.byName["a"].get()); },
         "cab"},
        {"below its upper neighbour",
         [](Layers& l) { l.parent->insertSublayerBelow(l.byName["a"], l.byName["b"].get()); }, "abc"},
        {"remove", [](Layers& l) { l.byName["b"]->removeFromSuperlayer(); }, "ac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layers l;
        c.act(l);
        EXPECT_EQ(l.order(), c.expect);
        for (const auto& sub : l.parent->sublayers()) EXPECT_EQ(sub->superlayer(), l.parent.get());
    }
}

TEST(LayerTree, MovingALayerTakesItFromItsOldSuperlayer) {
    Layers l;
    auto other = std::make_shared<Layer>();
    other->addSublayer(l.byName["b"]);
    EXPECT_EQ(l.order(), "ac");
    EXPECT_EQ(l.byName["b"]->superlayer(), other.get());
}

TEST(LayerTree, RefusesCyclesAndViewsLayers) {
    Layers l;
    auto child = l.byName["a"];
    auto grandchild = std::make_shared<Layer>();
    child->addSublayer(grandchild);
    // The parent holds a, which holds grandchild, so this would close a loop; both ends must stay
    // as they were.
    grandchild->addSublayer(l.parent);
    EXPECT_EQ(l.parent->superlayer(), nullptr);
    EXPECT_TRUE(grandchild->sublayers().empty());

    // A view's layer goes where its view goes: through the view.
    auto view = make(Rect{0, 0, 10, 10});
    l.parent->addSublayer(view->layerPtr());
    EXPECT_EQ(view->layer().superlayer(), nullptr);
    l.parent->setMask(view->layerPtr());
    EXPECT_EQ(l.parent->mask(), nullptr);

    // Asking a view's layer to leave takes the view out.
    auto parentView = make(Rect{0, 0, 100, 100});
    parentView->addSubview(view);
    view->layer().removeFromSuperlayer();
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_TRUE(parentView->subviews().empty());
}

TEST(LayerTree, AViewsGeometryIsItsLayersEitherWayRound) {
    auto view = make(Rect{0, 0, 10, 10});
    // Position marks the centre of the frame: 50 - 20/2 = 40 and 60 - 30/2 = 45.
    view->layer().setPosition({50, 60});
    view->layer().setBounds({0, 0, 20, 30});
    view->layer().setOpacity(0.5);
    view->layer().setHidden(true);
    EXPECT_EQ(view->frame(), (Rect{40, 45, 20, 30}));
    EXPECT_EQ(view->alpha(), 0.5);
    EXPECT_TRUE(view->isHidden());
    // A standalone layer's frame follows the same arithmetic.
    Layer layer;
    // The transform is set first because setFrame works back through it: a 40 by 20 frame at scale
    // 2 needs bounds of 20 by 10.
    layer.setTransform(AffineTransform::makeScale(2, 2));
    layer.setFrame({0, 0, 40, 20});
    EXPECT_EQ(layer.bounds().size, (Size{20, 10}));
    EXPECT_EQ(layer.position(), (Point{20, 10}));
}

}  // namespace
