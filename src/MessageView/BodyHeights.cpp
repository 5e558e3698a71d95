#include "MessageView/BodyHeights.h"

#include <algorithm>
#include <cmath>

namespace pellam::messageview {

namespace {
// Heights this close are the same: a layout at a fractional zoom rounds.
constexpr double kSameHeight = 0.5;
constexpr std::size_t kHeightsKept = 8;
// A page that changes its mind this often at one width, up and down in
// turn, flips, though never quite to a height it had (it drifts, or cycles
// through more heights than are kept); a page that changes once or twice
// (a section opened, a picture in) does not.
constexpr int kReversalsOfAFlip = 3;
}  // namespace

void BodyHeights::reset() {
    width_ = -1;
    shown_.reset();
    tallest_ = 0;
    seen_.clear();
    direction_ = 0;
    reversals_ = 0;
    settled_ = false;
}

bool BodyHeights::seen(double height) const {
    return std::any_of(seen_.begin(), seen_.end(),
                       [&](double before) { return std::abs(before - height) <= kSameHeight; });
}

std::optional<double> BodyHeights::heightForMeasure(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || height < 0) return std::nullopt;
    if (std::abs(width - width_) > kSameHeight) {
        const auto shown = shown_;
        reset();
        width_ = width;
        shown_ = shown;
    }
    if (shown_ && std::abs(*shown_ - height) <= kSameHeight) {
        // The one shown, measured at a new width: seen at this one too.
        if (!seen(height)) seen_.push_back(height);
        tallest_ = std::max(tallest_, height);
        return std::nullopt;
    }
    if (settled_ && height <= tallest_ + kSameHeight) return std::nullopt;
    if (!settled_ && !seen_.empty() && std::abs(seen_.back() - height) > kSameHeight) {
        const int direction = height > seen_.back() ? 1 : -1;
        if (direction_ != 0 && direction != direction_) ++reversals_;
        direction_ = direction;
    }
    if (!settled_ && (seen(height) || reversals_ >= kReversalsOfAFlip)) {
        // Back to a height it had: it flips. The tallest of the two (or
        // more) stays.
        settled_ = true;
        tallest_ = std::max(tallest_, height);
        if (shown_ && *shown_ == tallest_) return std::nullopt;
        shown_ = tallest_;
        return shown_;
    }
    seen_.push_back(height);
    if (seen_.size() > kHeightsKept) seen_.erase(seen_.begin());
    tallest_ = std::max(tallest_, height);
    shown_ = height;
    return shown_;
}

}  // namespace pellam::messageview
