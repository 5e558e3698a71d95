// A row's place in a table: its section and its row within the section.
// The ui keeps its own pair rather than the store's, so that tables need no
// store; a screen that feeds a table from a fetched-results controller
// converts between the two.
#pragma once

#include <compare>
#include <ostream>

namespace pellam::ui {

struct IndexPath {
    int section = 0;
    int row = 0;

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;

    static IndexPath indexPathForRowInSection(int row, int section) { return {section, row}; }
};

inline std::ostream& operator<<(std::ostream& os, const IndexPath& p) {
    return os << "[" << p.section << ", " << p.row << "]";
}

}  // namespace pellam::ui
