/*
 * Sorts contacts into titled alphabet sections and narrows such sections to what a search text
 * matches. The alphabet is split into titles, and the first character of a contact's name looks up
 * its section. A search walks those sections, or an earlier result's, and makes a new result
 * without the sections left empty. Titles and hit lists are parallel vectors, so position i means
 * the same section in both.
 */
#include "Contacts/ZPContactsSearchResult.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Common/TextUtilities.h"
#include "platform/foundation/Bundle.h"

namespace pellam {

namespace {

// The root locale keeps the result independent of the device's language: under Turkish rules "i"
// would become a dotted capital and miss the title "I".
std::string uppercased(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The first character (code point) of the text, as UTF-8; empty for an
// empty text or one that does not start with valid UTF-8.
std::string firstCharacter(std::string_view text) {
    if (text.empty()) return {};
    std::int32_t end = 0;
    UChar32 c = 0;
    // U8_NEXT moves end past one whole code point and makes c negative for ill-formed bytes, so
    // "Éva" yields both bytes of "É".
    U8_NEXT(text.data(), end, static_cast<std::int32_t>(text.size()), c);
    if (c < 0) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

// Returns at least one part and keeps empty ones: "A,B," split at "," gives "A", "B" and "". An
// empty delimiter is handled first, because find would match it at position 0 each time and the
// loop would never end.
std::vector<std::string> split(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> parts;
    if (delimiter.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    for (;;) {
        const auto at = text.find(delimiter);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + delimiter.size());
    }
    return parts;
}

}  // namespace

ZPContactsSections ZPContactsSections::alphabetical(const std::vector<ZPContactPtr>& contacts,
                                                    std::string_view alphabet, std::string_view delimiter,
                                                    std::string_view numberSectionTitle) {
    ZPContactsSections sections;
    sections.sectionIndexes = split(alphabet, delimiter);
    const auto count = static_cast<int>(sections.sectionIndexes.size());
    sections.contactsBySection.resize(sections.sectionIndexes.size());
    int numberSection = -1;
    for (int i = 0; i < count; ++i) {
        const auto& title = sections.sectionIndexes[static_cast<std::size_t>(i)];
        // emplace leaves an existing key alone, so a repeated title keeps its first section.
        sections.sectionByTitle.emplace(zp_lowercase(title), i);
        sections.sectionByTitle.emplace(uppercased(title), i);
        if (numberSection < 0 && title == numberSectionTitle) numberSection = i;
    }
    if (count == 0) return sections;
    if (numberSection < 0) numberSection = 0;

    for (const auto& contact : contacts) {
        const auto& key =
            !contact->compositeName().empty() ? contact->compositeName() : contact->familyName();
        int section = numberSection;
        // The test for an empty key matters when the alphabet has an empty part: that registers
        // the title "", which firstCharacter also returns for a contact without a name.
        if (const auto found = sections.sectionByTitle.find(firstCharacter(key));
            !key.empty() && found != sections.sectionByTitle.end())
            section = found->second;
        sections.contactsBySection[static_cast<std::size_t>(section)].push_back(
            ZPContactSearchHit{contact, {}});
    }
    return sections;
}

ZPContactsSections ZPContactsSections::alphabeticalWithStringTable(
    const std::vector<ZPContactPtr>& contacts) {
    auto& bundle = Bundle::main();
    return alphabetical(contacts, bundle.localizedString(kContactsListAlphabeticIndexes),
                        bundle.localizedString(kContactsListAlphabeticIndexesDelimiter),
                        bundle.localizedString(kContactsListAlphabeticIndexesNumberSection));
}

ZPContactsSearchResultPtr ZPContactsSearchResult::emptySearchResultForSearchText(std::string searchText) {
    return std::make_shared<const ZPContactsSearchResult>(std::move(searchText));
}

ZPContactsSearchResultPtr ZPContactsSearchResult::searchSections(const ZPContactsSections& sections,
                                                                 std::string searchText) {
    auto query = zp_lowercase(zp_trimmedSearchText(searchText));
    if (sections.sectionIndexes.empty()) return emptySearchResultForSearchText(std::move(query));
    ZPContactsSections kept;
    for (std::size_t i = 0; i < sections.contactsBySection.size() && i < sections.sectionIndexes.size();
         ++i) {
        std::vector<ZPContactSearchHit> matches;
        // Matches the shared contact rather than the hit, so the addresses are narrowed anew for
        // this query and not on top of an earlier one.
        for (const auto& hit : sections.contactsBySection[i])
            if (auto match = typeAheadMatch(hit.contact, query)) matches.push_back(std::move(*match));
        if (matches.empty()) continue;
        // i counts in the searched sections, not the kept ones: if only C of A, B, C matches, C is
        // kept section 0 but maps to 2.
        kept.sectionByTitle.emplace(sections.sectionIndexes[i], static_cast<int>(i));
        kept.sectionIndexes.push_back(sections.sectionIndexes[i]);
        kept.contactsBySection.push_back(std::move(matches));
    }
    return std::make_shared<const ZPContactsSearchResult>(std::move(query), std::move(kept));
}

const std::vector<ZPContactSearchHit>& ZPContactsSearchResult::contacts() const {
    // Results are shared as pointers to const, so call_once lets one caller build the list while
    // others that arrive meanwhile wait for it.
    std::call_once(contactsOnce_, [this] {
        for (const auto& section : sections_.contactsBySection)
            contacts_.insert(contacts_.end(), section.begin(), section.end());
    });
    return contacts_;
}

// Steps by code points from both ends, so a multi-byte space goes whole, and an ill-formed byte
// ends the trimming on its side. Two spaces, "Ann" and one space give begin 2 and end 5. Text of
// white space alone leaves begin at the length and gives an empty string.
std::string zp_trimmedSearchText(std::string_view text) {
    const auto isSpace = [](UChar32 c) {
        return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    std::int32_t begin = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !isSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(text.data(), begin, previous, c);
        if (c < 0 || !isSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace pellam
