// The heights a message body measured at one layout width, and the one it
// shows. A body whose height depends on the height it is given (a media
// query on the window's height, a wrapper a share of the window that the
// page still has) measures one height, then another when given that one,
// then the first again: left to follow each, it would flip for as long as
// it is open, blank or cut off in turn, pulling the reader's place with it.
// The first time a measure comes back to a height seen before (or the
// measures have turned up and down three times), the body keeps the
// tallest it has seen (nothing cut off) and is settled: from then
// on only a measure taller than any before (a picture arriving) is shown.
// Another width starts again: a turn lays the page out anew.
#pragma once

#include <optional>
#include <vector>

namespace pellam::messageview {

class BodyHeights {
  public:
    // The height to show for a measure of `height` CSS pixels of the page
    // laid out `width` wide; none to keep the one shown.
    std::optional<double> heightForMeasure(double width, double height);
    // A new page: nothing seen yet.
    void reset();
    bool isSettled() const { return settled_; }

  private:
    bool seen(double height) const;

    double width_ = -1;
    std::optional<double> shown_;
    double tallest_ = 0;
    // The heights measured at this width since the last reset, oldest
    // first; only the last few are kept (a height that comes back after
    // many others is a page that changes, not one that flips).
    std::vector<double> seen_;
    // Whether the last measure went up (1) or down (-1) from the one
    // before, and how often that turned, at this width.
    int direction_ = 0;
    int reversals_ = 0;
    bool settled_ = false;
};

}  // namespace pellam::messageview
