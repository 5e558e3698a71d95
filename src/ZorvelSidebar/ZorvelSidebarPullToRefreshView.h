// The strip above the drawer table's first row that says what pulling the
// table down does: a message, an arrow that turns as the pull passes the
// trigger point, a spinner while the host refreshes, and an error text. It
// only shows the state it is given: the drawer watches the scrolling and
// decides every change. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZSImageSkin.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::sidebar {

// The strip's states.
enum ZSPullToRefreshState : std::int32_t {
    ZSPullToRefreshStateNormal = 0,
    // Pulled past the trigger point.
    ZSPullToRefreshStatePulling = 1,
    ZSPullToRefreshStateLoading = 2,
    ZSPullToRefreshStateError = 3,
};

inline constexpr const char* kZorvelSidebarPullToRefreshViewNib = "ZorvelSidebarPullToRefreshView";
// The arrow's turn: its layer animation's key and key path, and length.
inline constexpr const char* kZSSpinAnimationKey = "spinAnimation";
inline constexpr const char* kZSSpinAnimationKeyPath = "transform.rotation";
inline constexpr double kZSSpinAnimationDuration = 0.15;
// Skin keys of the arrow.
inline constexpr const char* kSidebarPullToRefreshDownArrow = "Sidebar-Pull-To-Refresh-Down-Arrow";
inline constexpr const char* kSidebarPullToRefreshUpArrow = "Sidebar-Pull-To-Refresh-Up-Arrow";
inline constexpr const char* kSidebarPullToRefreshError = "Sidebar-Pull-To-Refresh-Error";
// Texts (string-table keys).
inline constexpr const char* kZSPullDownToUpdate = "Pull down to update";
inline constexpr const char* kZSReleaseToUpdate = "Release to update";
inline constexpr const char* kZSUpdating = "Updating...";
inline constexpr const char* kZSPullError = "Pull Error";
inline constexpr const char* kZSNetworkPullError = "Network Pull Error";

// What the drawer knows of its strip.
class ZSPullToRefreshView {
  public:
    virtual ~ZSPullToRefreshView() = default;
    // Shows the error text for the code (0: a network error) and the error
    // arrow; the state becomes 3.
    virtual void setErrorStateWithCode(std::int32_t code) = 0;
    // How far the table must be pulled to trigger a refresh.
    virtual double heightOfMessageArea() const = 0;
    virtual void setLastUpdateDateToCurrentDate() = 0;
    // The view to add to the table.
    virtual ui::ViewPtr viewValue() = 0;
    virtual std::int32_t state() const = 0;
    // Changes the look; values other than the four states are kept but
    // change nothing on screen.
    virtual void setState(std::int32_t state) = 0;
};

class ZorvelSidebarPullToRefreshView : public ui::View, public ZSPullToRefreshView {
  public:
    using Clock = std::chrono::system_clock;

    // The strip's size, and the message area's height at its bottom (the
    // pull distance that triggers a refresh).
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 60;
    static constexpr double kMessageAreaHeight = 50;

    // Made as its layout resource gives it (its size and place are its
    // own, not the frame's), then moved up by its own height, to lie
    // directly above the content of the table it is added to; in the
    // normal state with `directionText` as its message.
    static std::shared_ptr<ZorvelSidebarPullToRefreshView> make(const ui::Rect& frame,
                                                                std::string directionText);

    std::string className() const override { return kZorvelSidebarPullToRefreshViewNib; }

    // ---- ZSPullToRefreshView -------------------------------------------------------------
    void setErrorStateWithCode(std::int32_t code) override;
    double heightOfMessageArea() const override;
    void setLastUpdateDateToCurrentDate() override;
    ui::ViewPtr viewValue() override { return shared_from_this(); }
    std::int32_t state() const override { return state_; }
    void setState(std::int32_t state) override;

    // Sets the error text for a code without showing it; 0 is a network
    // error.
    void setErrorCode(std::int32_t code);
    std::int32_t errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }
    const std::string& directionText() const { return directionText_; }
    const std::optional<Clock::time_point>& lastUpdateDate() const { return lastUpdateDate_; }

    // ---- outlets -------------------------------------------------------------------------------
    ui::Label& messageLabel() const { return *messageLabel_; }
    ui::Label& errorLabel() const { return *errorLabel_; }
    // Only ever cleared.
    ui::Label& lastUpdateTimeLabel() const { return *lastUpdateTimeLabel_; }
    ZSImageSkin& arrowImageView() const { return *arrowImageView_; }
    ui::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }
    // The message area.
    ui::View* alignment() const { return alignment_.get(); }

  private:
    ZorvelSidebarPullToRefreshView();
    void buildViews();
    void spinArrowFromDegree(double from, double to);
    void showNormalLook();
    void showPullingLook();
    void showPullingArrow();
    void showLoadingLook();
    void showErrorLook();

    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::Label> errorLabel_;
    std::shared_ptr<ui::Label> lastUpdateTimeLabel_;
    std::shared_ptr<ZSImageSkin> arrowImageView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    ui::ViewPtr alignment_;
    std::string directionText_;
    std::string errorText_;
    std::optional<Clock::time_point> lastUpdateDate_;
    std::int32_t errorCode_ = 1;
    std::int32_t state_ = ZSPullToRefreshStateNormal;
};

}  // namespace pellam::sidebar
