// View animation blocks: the changes made inside a block are noted as they
// happen and become layer animations when the block closes, with what the
// block (or the begin/commit setters) chose.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/ui/BlockAnimation.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

namespace pellam::ui {

namespace {

// Both starting values are read before the block's first change of this key, because it is not
// known until the block closes which one it wants. Holding the layer keeps it alive until then.
struct Change {
    LayerPtr layer;
    std::string key;
    AnimValue fromModel;
    AnimValue fromPresentation;
};

// These defaults stand for begin/commit blocks unless a setter or an outer block replaces them;
// the block calls overwrite duration, delay and timing themselves.
struct Block {
    double duration = 0.2;
    double delay = 0;
    TimingFunction timing = TimingFunction::easeInEaseOut();
    double repeatCount = 0;
    bool autoreverses = false;
    bool fromCurrentState = false;
    bool allowInteraction = false;
    std::function<void(bool)> completion;
    std::vector<Change> changes;
    // begin/commit only
    std::string animationID;
    void* context = nullptr;
    View::AnimationDidStop didStop;
};

// The blocks open now, innermost last (main thread only).
std::vector<std::unique_ptr<Block>>& openBlocks() {
    // Allocated once and not freed, so the list still exists while other statics are being
    // destroyed at exit.
    static auto* blocks = new std::vector<std::unique_ptr<Block>>();
    return *blocks;
}

// The begin/commit blocks, kept apart so that a commit closes its own begin.
std::vector<Block*>& beganBlocks() {
    // Plain pointers to blocks that openBlocks owns: an entry has to be popped before its block is
    // closed, since closing destroys the block.
    static auto* blocks = new std::vector<Block*>();
    return *blocks;
}

// Reads the two curve bits at 16 and 17: AnimationOptionCurveEaseOut is 2 << 16, so the shift and
// mask give 2. With no curve bits set the result is ease in, ease out.
TimingFunction curveFromOptions(unsigned options) {
    switch ((options >> 16) & 3) {
        case 1:
            return TimingFunction::easeIn();
        case 2:
            return TimingFunction::easeOut();
        case 3:
            return TimingFunction::linear();
        default:
            return TimingFunction::easeInEaseOut();
    }
}

// Counts the animations of one block down to its completion: finished only
// when every one of them ran to its end.
struct Countdown {
    int outstanding = 0;
    bool allFinished = true;
    std::function<void(bool)> completion;
    void stopped(bool finished) {
        allFinished = allFinished && finished;
        // The completion is emptied before it runs, so it cannot be called twice, and what it
        // captured is released once the call returns.
        if (--outstanding == 0 && completion) std::exchange(completion, nullptr)(allFinished);
    }
};

// Puts the block innermost, after taking over the outer block's duration and, unless ownCurve is
// set, its timing. Delay and repeats are not inherited. With an outer duration of 0.4, an inner
// block asking for 0.1 runs 0.4 unless it passes the override option. Begin/commit setters run
// after this, so their values win over inherited ones.
void open(std::unique_ptr<Block> block, unsigned options, bool ownCurve) {
    auto& blocks = openBlocks();
    if (!blocks.empty()) {
        // A nested block moves with its outer block unless told otherwise.
        const Block& outer = *blocks.back();
        if (!(options & AnimationOptionOverrideInheritedDuration)) block->duration = outer.duration;
        if (!ownCurve && !(options & AnimationOptionOverrideInheritedCurve)) block->timing = outer.timing;
    }
    blocks.push_back(std::move(block));
}

// Finds the block by address, since it need not be the innermost one: a commit may come while
// another block is open. It leaves the list before its animations are added, so later changes are
// not noted in it.
void close(Block* which) {
    auto& blocks = openBlocks();
    const auto at =
        std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.get() == which; });
    if (at == blocks.end()) return;
    std::unique_ptr<Block> block = std::move(*at);
    blocks.erase(at);

    auto countdown = std::make_shared<Countdown>();
    countdown->completion = std::move(block->completion);
    countdown->outstanding = 1;  // held until every animation is added
    // A duration of zero or less adds no animations: the layers already hold their new values, and
    // the completion takes the tick route below.
    if (block->duration > 0) {
        for (auto& change : block->changes) {
            // The end value is read only now, so several changes of one key make a single
            // animation. Alpha going 1, 0.5, 0 inside the block animates from 1 to 0.
            const AnimValue to = change.layer->modelValueForKeyPath(change.key);
            const AnimValue from = block->fromCurrentState ? change.fromPresentation : change.fromModel;
            if (from == to) continue;  // changed and changed back inside the block
            LayerAnimation a;
            a.keyPath = change.key;
            a.fromValue = from;
            a.toValue = to;
            a.duration = block->duration;
            a.delay = block->delay;
            a.timing = block->timing;
            a.repeatCount = block->repeatCount;
            a.autoreverses = block->autoreverses;
            // Hit testing skips a view animating without the allow-interaction option.
            // Begin/commit blocks have no setter for it, so theirs take no touches while they run.
            a.blocksInteraction = !block->allowInteraction;
            a.didStop = [countdown](bool finished) { countdown->stopped(finished); };
            ++countdown->outstanding;
            change.layer->addAnimation(std::move(a), change.key);
        }
    }
    // Nothing to animate: the completion still comes from a tick, finished.
    if (countdown->outstanding == 1) {
        Animator::shared().reportStop([countdown](bool) { countdown->stopped(true); }, true);
    } else {
        // Drops the hold without firing. With two animations the count went from 1 to 3 and is now
        // 2, so the second stop runs the completion.
        --countdown->outstanding;
    }
}

}  // namespace

// Has to be called before the layer's value changes, because it reads the values the animation
// will start from. A change is noted in the innermost open block alone, once per layer and key.
void detail::willChangeAnimatable(View& view, const char* key) {
    auto& blocks = openBlocks();
    // A transaction that disables actions disables the blocks' too.
    if (blocks.empty() || Transaction::disableActions()) return;
    Block& block = *blocks.back();
    const LayerPtr& layer = view.layerPtr();
    for (const auto& c : block.changes) {
        if (c.layer == layer && c.key == key) return;  // the first value is the one to move from
    }
    block.changes.push_back(
        {layer, key, layer->modelValueForKeyPath(key), layer->presentationValueForKeyPath(key)});
}

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

namespace {
// Shared by both option overloads: opens the block, runs the changes, then closes it. The raw
// pointer stays valid after the move because the open list owns the block until close.
void runBlock(std::unique_ptr<Block> block, unsigned options, bool ownCurve,
              const std::function<void()>& animations) {
    PELLAM_UI_CHECK_MAIN("a view animation");
    if (options & AnimationOptionRepeat) block->repeatCount = LayerAnimation::kRepeatForever;
    block->autoreverses = options & AnimationOptionAutoreverse;
    block->fromCurrentState = options & AnimationOptionBeginFromCurrentState;
    block->allowInteraction = options & AnimationOptionAllowUserInteraction;
    Block* const raw = block.get();
    open(std::move(block), options, ownCurve);
    if (animations) animations();
    if (options & AnimationOptionLayoutSubviews) {
        // Lay out what the block changed while it is still open, so that the
        // frames layout sets animate along.
        std::vector<ViewPtr> changed;
        // The views are collected first because layout can add to raw->changes, which would
        // invalidate this loop. Shared pointers keep them alive while layout code runs. Layers
        // without an owning view are passed over.
        for (const auto& c : raw->changes) {
            if (View* v = c.layer->owningView()) changed.push_back(v->shared_from_this());
        }
        for (const auto& v : changed) v->layoutIfNeeded();
    }
    close(raw);
}
}  // namespace

void View::animateWithDuration(double duration, double delay, unsigned options,
                               const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    auto block = std::make_unique<Block>();
    block->duration = duration;
    block->delay = delay;
    block->timing = curveFromOptions(options);
    block->completion = std::move(completion);
    runBlock(std::move(block), options, false, animations);
}

void View::animateWithDuration(double duration, double delay, double springDamping,
                               double initialSpringVelocity, unsigned options,
                               const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    auto block = std::make_unique<Block>();
    block->duration = duration;
    block->delay = delay;
    block->timing = TimingFunction::spring(springDamping, initialSpringVelocity);
    block->completion = std::move(completion);
    // Passing true for ownCurve keeps the spring when this block is nested, though its duration is
    // still inherited. Curve bits in the options have no effect here.
    runBlock(std::move(block), options, true, animations);
}

// ---- begin / commit -----------------------------------------------------------

namespace {
// Gives the innermost begun block, or logs and returns null when none is open, which turns the
// calling setter or commit into a no-op.
Block* began(const char* what) {
    if (beganBlocks().empty()) {
        LOG_ERROR("{} outside beginAnimations/commitAnimations is ignored", what);
        return nullptr;
    }
    return beganBlocks().back();
}
}  // namespace

// Leaves the block open after returning, so it has to be paired with commitAnimations; until then
// it goes on collecting changes.
void View::beginAnimations(const std::string& animationID, void* context) {
    PELLAM_UI_CHECK_MAIN("a view animation");
    auto block = std::make_unique<Block>();
    block->animationID = animationID;
    block->context = context;
    Block* const raw = block.get();
    open(std::move(block), AnimationOptionNone, false);
    beganBlocks().push_back(raw);
}

void View::commitAnimations() {
    PELLAM_UI_CHECK_MAIN("a view animation");
    Block* block = began("commitAnimations");
    if (!block) return;
    // Popped first, so that a setter called later cannot reach the block that close is about to
    // destroy.
    beganBlocks().pop_back();
    if (block->didStop) {
        // The identifier and context are copied into the callback because the block is gone by the
        // time it runs. The context pointer is not owned: what it points to has to outlive the
        // animations.
        block->completion = [didStop = std::move(block->didStop), id = block->animationID,
                             context = block->context](bool finished) { didStop(id, finished, context); };
    }
    close(block);
}

void View::setAnimationDidStop(AnimationDidStop didStop) {
    if (Block* b = began("setAnimationDidStop")) b->didStop = std::move(didStop);
}
void View::setAnimationDuration(double duration) {
    if (Block* b = began("setAnimationDuration")) b->duration = duration;
}
void View::setAnimationDelay(double delay) {
    if (Block* b = began("setAnimationDelay")) b->delay = delay;
}
void View::setAnimationCurve(AnimationCurve curve) {
    // Relies on AnimationCurve having the same order as the option bits: Linear is 3, which
    // becomes 3 << 16 and reads back as linear. Reordering the enum would change the curves chosen
    // here.
    if (Block* b = began("setAnimationCurve"))
        b->timing = curveFromOptions(static_cast<unsigned>(curve) << 16);
}
void View::setAnimationRepeatCount(double count) {
    if (Block* b = began("setAnimationRepeatCount")) b->repeatCount = count;
}
void View::setAnimationRepeatAutoreverses(bool autoreverses) {
    if (Block* b = began("setAnimationRepeatAutoreverses")) b->autoreverses = autoreverses;
}
void View::setAnimationBeginsFromCurrentState(bool fromCurrentState) {
    if (Block* b = began("setAnimationBeginsFromCurrentState")) b->fromCurrentState = fromCurrentState;
}

}  // namespace pellam::ui
