/*
 * Decides whether full names start with the family name. A process-wide atomic override answers
 * first; without one, the first subtag of the user's preferred language is looked up in a fixed
 * list, and no language means given name first.
 */
#include "platform/foundation/PersonNameOrder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <string_view>

#include "platform/foundation/Bundle.h"

namespace pellam {

namespace {

// -1: no override; 0: given name first; 1: family name first.
std::atomic<int> overridden{-1};

constexpr std::array<std::string_view, 5> kFamilyFirstLanguages = {"hu", "ja", "ko", "vi", "zh"};

}  // namespace

bool PersonNameOrder::familyNameFirst() {
    const int fixed = overridden.load();
    if (fixed >= 0) return fixed == 1;
    const std::optional<std::string> language = Bundle::preferredLanguage();
    return language && familyNameFirstForLanguage(*language);
}

bool PersonNameOrder::familyNameFirstForLanguage(const std::string& language) {
    // A tag without a separator gives npos, so substr keeps it whole. "zh_Hant_TW" is cut to "zh",
    // and "HU" stays "HU" until it is lowered below.
    std::string primary = language.substr(0, language.find_first_of("-_"));
    std::transform(primary.begin(), primary.end(), primary.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kFamilyFirstLanguages.begin(), kFamilyFirstLanguages.end(), primary) !=
           kFamilyFirstLanguages.end();
}

void PersonNameOrder::setOverride(std::optional<bool> familyFirst) {
    overridden.store(familyFirst ? (*familyFirst ? 1 : 0) : -1);
}

}  // namespace pellam
