#include "Toolbars/ZPMessageTriageHelper.h"

#include <array>

#include "DataModel/ZPFolder.h"
#include "Toolbars/ZPTriageListScreen.h"
#include "platform/foundation/Bundle.h"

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

}  // namespace

std::optional<std::string> ZPMessageTriageHelper::confirmationMessageWithOperation(
    ZPTriageOperation operation, std::size_t messageCount) {
    const auto code = static_cast<std::size_t>(operation);
    if (code >= kConfirmationKeys.size()) return std::nullopt;
    const auto& keys = kConfirmationKeys[code];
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
        default:
            return ui::Color::rgba8(50, 200, 225);
    }
}

bool ZPMessageTriageHelper::shouldEnableMoveToFolderButtonForFolderID(const std::string& folderID) {
    if (folderID == kDraftFolderID || folderID == kOutboxFolderID) return false;
    const auto list = ZPTriageListScreen::shared();
    return !(list && list->currentFolderIsStarredFolder());
}

}  // namespace pellam
