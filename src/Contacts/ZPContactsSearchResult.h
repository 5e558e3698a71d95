// Contacts in the titled sections of a table, and what a type-ahead query
// keeps of them.
//
// A section holds search hits rather than bare contacts: the published
// contacts are shared by every reader on every thread, so what a query
// narrows a contact's offered addresses to travels with the hit and never
// with the contact. In the full list no hit is narrowed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Contacts/ZPContact.h"

namespace pellam {

// The string-table keys of the contacts list's alphabet: the titles joined
// by the delimiter, and the title of the section for everything else.
inline constexpr const char* kContactsListAlphabeticIndexes = "kContactsListAlphabeticIndexes";
inline constexpr const char* kContactsListAlphabeticIndexesDelimiter =
    "kContactsListAlphabeticIndexesDelimiter";
inline constexpr const char* kContactsListAlphabeticIndexesNumberSection =
    "kContactsListAlphabeticIndexesNumberSection";

struct ZPContactsSections {
    std::vector<std::string> sectionIndexes;
    std::vector<std::vector<ZPContactSearchHit>> contactsBySection;
    // Title → section. The alphabet registers each title under its lower-case
    // and its upper-case form, so a name starting with a small letter finds
    // its letter.
    std::unordered_map<std::string, int> sectionByTitle;

    // The contacts, in list order, in one section per title of `alphabet`
    // (split at `delimiter`). A contact goes by the first character of its
    // composite name, else of its family name; one whose character has no
    // title of its own (a digit, a symbol, a letter outside the alphabet, no
    // name at all) goes to the section titled `numberSectionTitle`, or to the
    // first section when the alphabet has no such title.
    static ZPContactsSections alphabetical(const std::vector<ZPContactPtr>& contacts,
                                           std::string_view alphabet, std::string_view delimiter,
                                           std::string_view numberSectionTitle);
    // The same with the texts of the string table.
    static ZPContactsSections alphabeticalWithStringTable(const std::vector<ZPContactPtr>& contacts);
};

class ZPContactsSearchResult;
using ZPContactsSearchResultPtr = std::shared_ptr<const ZPContactsSearchResult>;

// The sections of a searched list that hold at least one contact matching
// the query, each with only its matching contacts. Never changed once made.
class ZPContactsSearchResult {
  public:
    // A result with only the text.
    static ZPContactsSearchResultPtr emptySearchResultForSearchText(std::string searchText);
    // Keeps the hits of `sections` whose contact matches `searchText` (trimmed
    // and lower-cased) by a name or, narrowing its addresses, by an address.
    // Each kept title maps to the position its section had in `sections`.
    static ZPContactsSearchResultPtr searchSections(const ZPContactsSections& sections,
                                                    std::string searchText);

    const std::string& searchText() const { return searchText_; }
    const ZPContactsSections& sections() const { return sections_; }
    const std::vector<std::string>& sectionIndexes() const { return sections_.sectionIndexes; }
    const std::vector<std::vector<ZPContactSearchHit>>& contactsBySection() const {
        return sections_.contactsBySection;
    }
    const std::unordered_map<std::string, int>& sectionByTitle() const { return sections_.sectionByTitle; }
    // Every hit of the kept sections in order; made on first use.
    const std::vector<ZPContactSearchHit>& contacts() const;

    explicit ZPContactsSearchResult(std::string searchText, ZPContactsSections sections = {})
        : searchText_(std::move(searchText)), sections_(std::move(sections)) {}

  private:
    std::string searchText_;
    ZPContactsSections sections_;
    mutable std::once_flag contactsOnce_;
    mutable std::vector<ZPContactSearchHit> contacts_;
};

// The text without white space and line breaks at either end.
std::string zp_trimmedSearchText(std::string_view text);

}  // namespace pellam
