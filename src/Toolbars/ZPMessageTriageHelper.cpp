/*
 * Answers what a triage action looks like to the user: its confirmation text and colour, whether
 * moving is on offer in a folder, and the animations of its buttons. The lookups depend only on
 * their arguments, except the move check, which also asks the shared list screen. The animations
 * run on after the call returns and hold the buttons weakly in their completions, so a screen may
 * go away in the middle of one.
 */
#include "Toolbars/ZPMessageTriageHelper.h"

#include <array>

#include "DataModel/ZPFolder.h"
#include "Toolbars/ZPTriageListScreen.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AffineTransform.h"

namespace pellam {

namespace {

struct ConfirmationKeys {
    const char* singular;
    const char* plural;
};

// By operation code, delete to unstar.
constexpr std::array<ConfirmationKeys, 8> kConfirmationKeys{{
    {"kTriageConfirmationStringDeleteSingular", "kTriageConfirmationStringDeletePlural"},
    {"kTriageConfirmationStringSpamSingular", "kTriageConfirmationStringSpamPlural"},
    {"kTriageConfirmationStringUnspamSingular", "kTriageConfirmationStringUnspamPlural"},
    {"kTriageConfirmationStringMoveSingular", "kTriageConfirmationStringMovePlural"},
    {"kTriageConfirmationStringReadSingular", "kTriageConfirmationStringReadPlural"},
    {"kTriageConfirmationStringUnreadSingular", "kTriageConfirmationStringUnreadPlural"},
    {"kTriageConfirmationStringStarSingular", "kTriageConfirmationStringStarPlural"},
    {"kTriageConfirmationStringUnstarSingular", "kTriageConfirmationStringUnstarPlural"},
}};

constexpr double kPulseDuration = 0.2;
constexpr double kPulseScale = 0.8;
constexpr double kSwapStepDuration = 0.1;
// The partner overshoots, settles back a little, then rests.
constexpr double kSwapOvershootScale = 1.1;
constexpr double kSwapSettleScale = 0.95;

using Completion = std::function<void(bool finished)>;

// One step of the partner's pop-in: to the scale over a step, then `next`
// with whether the step ran to its end.
void scalePartner(const std::weak_ptr<ui::View>& partner, const ui::AffineTransform& to, Completion next) {
    ui::View::animateWithDuration(
        kSwapStepDuration,
        [partner, to] {
            if (auto view = partner.lock()) view->setTransform(to);
        },
        std::move(next));
}

}  // namespace

std::optional<std::string> ZPMessageTriageHelper::confirmationMessageWithOperation(
    ZPTriageOperation operation, std::size_t messageCount) {
    // The operation's value is the index into the table, so its rows must stay in the order of the
    // enum. Codes from 8 up have no text and give nullopt.
    const auto code = static_cast<std::size_t>(operation);
    if (code >= kConfirmationKeys.size()) return std::nullopt;
    const auto& keys = kConfirmationKeys[code];
    // Counts of 0 and 1 take the singular text, 2 and more the plural.
    return Bundle::main().localizedString(messageCount < 2 ? keys.singular : keys.plural);
}

ui::Color ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(ZPTriageOperation operation) {
    switch (operation) {
        case ZPTriageOperation::Read:
        case ZPTriageOperation::Unread:
        case ZPTriageOperation::Star:
        case ZPTriageOperation::Unstar:
            return ui::Color::rgba8(251, 202, 46);
        case ZPTriageOperation::Delete:
        case ZPTriageOperation::Spam:
        case ZPTriageOperation::EmptyFolder:
            return ui::Color::rgba8(253, 130, 115);
        // Operations not named above share this colour, and so will a new one until it gets a case
        // of its own.
        default:
            return ui::Color::rgba8(50, 200, 225);
    }
}

bool ZPMessageTriageHelper::shouldEnableMoveToFolderButtonForFolderID(const std::string& folderID) {
    // These two are settled by ID before the list screen is looked up. Without a list screen
    // moving stays enabled. ZPMessageListToolbarButtons applies the same three exclusions in its
    // own code, so the two should change together.
    if (folderID == kDraftFolderID || folderID == kOutboxFolderID) return false;
    const auto list = ZPTriageListScreen::shared();
    return !(list && list->currentFolderIsStarredFolder());
}

void ZPMessageTriageHelper::startAnimatingButton(ui::View& button) {
    // Scales what the button already has: from its normal size it shrinks to 0.8 and back, 0.2
    // seconds each way.
    const ui::AffineTransform pulsed = button.transform().scaled(kPulseScale, kPulseScale);
    // The pulse never ends by itself: it stops when the caller removes the
    // layer's animations, and the button must then be its own size again
    // (the model value is left at the shrunken end).
    std::weak_ptr<ui::View> weak = button.weak_from_this();
    // The animation block uses the plain pointer, so the button must be alive when that block
    // runs; the completion can come much later and checks the weak one.
    ui::View* const raw = &button;
    ui::View::animateWithDuration(
        kPulseDuration, 0, ui::AnimationOptionRepeat | ui::AnimationOptionAutoreverse,
        [raw, pulsed] { raw->setTransform(pulsed); },
        [weak](bool) {
            if (auto view = weak.lock()) view->setTransform(ui::AffineTransform::identity());
        });
}

void ZPMessageTriageHelper::animateTransitionFromButton(const ui::ViewPtr& button,
                                                        const ui::ViewPtr& toButton,
                                                        std::function<void(bool finished)> completion) {
    // Weak: the chain must not keep the buttons alive once their screen has
    // let them go.
    std::weak_ptr<ui::View> shown = button;
    // The steps are built last to first, since each lambda copies the one that follows it. They
    // run as shrink, swap, 1.1, 0.95, 1, in four animations of 0.1 seconds, 0.4 in all.
    std::weak_ptr<ui::View> partner = toButton;
    // Calling an empty std::function throws, so a missing completion is skipped. The flag it
    // receives is that of the last step alone: the earlier steps ignore theirs and go on even when
    // cut short.
    auto finish = [completion = std::move(completion)](bool finished) {
        if (completion) completion(finished);
    };
    auto toRest = [partner, finish](bool) { scalePartner(partner, ui::AffineTransform::identity(), finish); };
    auto toSettle = [partner, toRest](bool) {
        scalePartner(partner, ui::AffineTransform::makeScale(kSwapSettleScale, kSwapSettleScale), toRest);
    };
    auto popIn = [shown, partner, toSettle](bool) {
        if (auto view = shown.lock()) {
            // Hidden first, then put back to full opacity and size, so the reset is not seen and
            // the button is ready to be shown again.
            view->setHidden(true);
            view->setAlpha(1);
            view->setTransform(ui::AffineTransform::identity());
        }
        if (auto view = partner.lock()) {
            // Shrunk to nothing before it is unhidden, or it would flash at full size. The later
            // steps set absolute scales, because scaling this zero transform further would leave
            // it at zero.
            view->setTransform(view->transform().scaled(0, 0));
            view->setHidden(false);
        }
        scalePartner(partner, ui::AffineTransform::makeScale(kSwapOvershootScale, kSwapOvershootScale),
                     toSettle);
    };
    ui::View::animateWithDuration(
        kSwapStepDuration,
        [shown] {
            if (auto view = shown.lock()) {
                view->setAlpha(0);
                view->setTransform(view->transform().scaled(0, 0));
            }
        },
        popIn);
}

}  // namespace pellam
