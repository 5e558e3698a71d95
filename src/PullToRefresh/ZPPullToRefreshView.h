// The strip just above the message list's content that follows a pull to
// refresh: it asks the user to pull, then to release, shows a spinner while
// the list refreshes and an error text when that fails, with the time of the
// last successful update underneath. It only shows the state it is given:
// the list watches the scrolling, decides the thresholds and sets the
// state. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Common/ZPDateFormatter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam {

enum ZPPullToRefreshState : std::int32_t {
    ZPPullToRefreshStateNormal = 0,
    // Pulled past the threshold: letting go refreshes.
    ZPPullToRefreshStatePulling = 1,
    ZPPullToRefreshStateLoading = 2,
    ZPPullToRefreshStateError = 3,
};

// The arrow's turn: its layer animation's key, key path and length.
inline constexpr const char* kPullToRefreshSpinAnimationKey = "spinAnimation";
inline constexpr const char* kPullToRefreshSpinKeyPath = "transform.rotation";
inline constexpr double kPullToRefreshSpinDuration = 0.15;

inline constexpr const char* kIconRefreshPullDown = "icn-refresh-pulldown";
inline constexpr const char* kIconRefreshRelease = "icn-refresh-release";
inline constexpr const char* kIconRefreshFail = "icn-refresh-fail";

inline constexpr const char* kRefreshPullDownToUpdateMessage = "kRefreshPullDownToUpdateMessage";
inline constexpr const char* kRefreshReleaseToUpdateMessage = "kRefreshReleaseToUpdateMessage";
inline constexpr const char* kRefreshUpdatingMessage = "kRefreshUpdatingMessage";
inline constexpr const char* kRefreshErrorMessage = "kRefreshErrorMessage";
inline constexpr const char* kRefreshNetworkErrorMessage = "kRefreshNetworkErrorMessage";
inline constexpr const char* kLastUpdatedLabelStringPrefix = "kLastUpdatedLabelStringPrefix";

// What the list knows of its strip.
class PullToRefreshView {
  public:
    virtual ~PullToRefreshView() = default;
    // The error text for the code (0: no network, else a general error),
    // the error look and the failure icon; the state becomes 3.
    virtual void setErrorStateWithCode(std::int32_t code) = 0;
    // How far the list must be pulled to refresh.
    virtual double heightOfMessageArea() const = 0;
    virtual void setLastUpdateDateToCurrentDate() = 0;
    // The view the list adds to its table.
    virtual ui::ViewPtr viewValue() = 0;
    virtual std::int32_t state() const = 0;
    // 0 to 3 change the look; other values are kept without any change.
    virtual void setState(std::int32_t state) = 0;
};

class ZPPullToRefreshView : public ui::View, public PullToRefreshView {
  public:
    // The strip as built, and its message area (the labels, arrow and
    // spinner), whose height is the pull that refreshes.
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 70;
    static constexpr double kMessageAreaHeight = 60;

    // The strip keeps its own size whatever `frame` says. Pulling down, its
    // message area lies at its bottom and the strip is moved up by its own
    // height, so that added to a table it sits just above the content;
    // pulling up, the message area is at its top and the strip stays at the
    // origin. Normal state, last update now.
    static std::shared_ptr<ZPPullToRefreshView> make(const ui::Rect& frame, bool isPullDown,
                                                     std::string directionText);

    std::string className() const override { return "ZPPullToRefreshView"; }
    // Added to a view, the strip spans its width.
    void willMoveToSuperview(ui::View* newSuperview) override;

    // ---- PullToRefreshView --------------------------------------------------------------
    void setErrorStateWithCode(std::int32_t code) override;
    double heightOfMessageArea() const override;
    void setLastUpdateDateToCurrentDate() override;
    ui::ViewPtr viewValue() override { return shared_from_this(); }
    std::int32_t state() const override { return state_; }
    void setState(std::int32_t state) override;

    // Keeps the code and the error text it stands for; shows nothing.
    void setErrorCode(std::int32_t code);
    std::int32_t errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }
    const std::string& directionText() const { return directionText_; }
    bool isPullDown() const { return isPullDown_; }

    // Ignored while the strip shows an error: a refresh that failed must not
    // pass for a fresh update.
    void setLastUpdateDate(Date date);
    const std::optional<Date>& lastUpdateDate() const { return lastUpdateDate_; }
    // Formats the last update (its short style); the current locale's
    // until the list gives its own.
    void setDateFormatter(std::shared_ptr<const ZPDateFormatter> formatter);
    const std::shared_ptr<const ZPDateFormatter>& dateFormatter() const { return dateFormatter_; }

    const ui::ImagePtr& pullDownToUpdateImage() const { return pullDownToUpdateImage_; }
    const ui::ImagePtr& releaseToUpdateImage() const { return releaseToUpdateImage_; }

    // Turns the arrow from one angle to the other (radians) on its layer;
    // the layer's own transform stays.
    void spinArrowFromDegree(double from, double to);

    // ---- outlets -------------------------------------------------------------------------------
    ui::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }
    ui::Label& lastUpdateTimeLabel() const { return *lastUpdateTimeLabel_; }
    ui::Label& messageLabel() const { return *messageLabel_; }
    ui::ImageView& arrowImageView() const { return *arrowImageView_; }
    ui::View& alignment() const { return *alignment_; }
    ui::Label& errorLabel() const { return *errorLabel_; }

  private:
    ZPPullToRefreshView();
    void buildViews();
    void showLastUpdateDate();
    void showArrow(const ui::ImagePtr& image);

    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::Label> lastUpdateTimeLabel_;
    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::ImageView> arrowImageView_;
    ui::ViewPtr alignment_;
    std::shared_ptr<ui::Label> errorLabel_;

    std::string directionText_;
    std::string errorText_;
    bool isPullDown_ = true;
    std::int32_t state_ = ZPPullToRefreshStateNormal;
    std::int32_t errorCode_ = 1;
    std::optional<Date> lastUpdateDate_;
    ui::ImagePtr pullDownToUpdateImage_;
    ui::ImagePtr releaseToUpdateImage_;
    std::shared_ptr<const ZPDateFormatter> dateFormatter_;
};

}  // namespace pellam
