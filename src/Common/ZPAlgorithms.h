// Searches the message list uses to keep its rows in order.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>

namespace pellam {

class ZPAlgorithms {
  public:
    // Where `object` goes into the ascending run of elements [first, last]
    // (both valid indexes, first <= last). `objectGetter` yields the element at
    // an index; `comparator(element, object)` orders the element against the
    // object. An element equal to the object gives that element's index.
    template <typename T, typename Getter, typename Comparator>
    static std::size_t indexForBinaryInsertObject(const T& object, std::size_t first, std::size_t last,
                                                  Getter&& objectGetter, Comparator&& comparator) {
        while (true) {
            if (comparator(objectGetter(first), object) >= 0) return first;
            if (comparator(objectGetter(last), object) <= 0) return last + 1;
            // Here element[first] < object < element[last], so first < last
            // and the run shrinks on each pass without leaving [first, last].
            const std::size_t mid = first + (last - first) / 2;
            const auto order = comparator(objectGetter(mid), object);
            if (order == 0) return mid;
            if (order > 0) {
                last = mid - 1;
            } else {
                first = mid + 1;
            }
        }
    }
};

}  // namespace pellam
