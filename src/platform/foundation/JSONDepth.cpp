#include "platform/foundation/JSONDepth.h"

#include <string>

#include <nlohmann/json.hpp>

namespace pellam {

namespace {

// Counts the levels as the reader goes and stops it at the first one too
// deep; the reader keeps its own place without recursing.
class DepthCounter {
  public:
    explicit DepthCounter(std::size_t maxDepth) : maxDepth_(maxDepth) {}
    bool tooDeep() const { return tooDeep_; }

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(nlohmann::json::number_integer_t) { return true; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

  private:
    bool enter() {
        if (++depth_ <= maxDepth_) return true;
        tooDeep_ = true;
        return false;
    }
    bool leave() {
        --depth_;
        return true;
    }

    std::size_t maxDepth_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

bool jsonNestsWithin(std::string_view text, std::size_t maxDepth) {
    DepthCounter counter(maxDepth);
    nlohmann::json::sax_parse(text, &counter);
    return !counter.tooDeep();
}

}  // namespace pellam
