// How this device composes a person's full name: family name first or given
// name first. The desktop keeps no such setting of its own, so the user's
// language decides (family name first in Chinese, Japanese, Korean,
// Hungarian and Vietnamese, given name first elsewhere and when no language
// is set); an override fixes it either way (tests, or a setting).
#pragma once

#include <optional>
#include <string>

namespace pellam {

class PersonNameOrder {
  public:
    // For the user's preferred language, unless overridden.
    static bool familyNameFirst();
    // The rule for a language tag ("ja", "hu-HU", "zh_Hant_TW"): its first
    // subtag decides, in any letter case.
    static bool familyNameFirstForLanguage(const std::string& language);
    // Fixes the answer of familyNameFirst; nullopt goes back to the language.
    static void setOverride(std::optional<bool> familyFirst);
};

}  // namespace pellam
