// The recipient rows of the message screen's header: the sender, the To and
// the Cc recipients as lozenges, each group behind a right-aligned title
// ("From:", "To:", "Cc:"). The screen makes the lozenges, tags them by group
// and handles their taps; this view keeps the three groups, lays them out in
// rows that wrap before the right margin, and takes the height they need.
//
// The sender's row and the From title reach above the view's top edge, so
// whatever holds this view must not clip it. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Contacts/ZPMessageComposeLozengeView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::messageview {

// The group a lozenge joins, by its tag.
inline constexpr int kZPRecipientLozengeTagFrom = 11;
inline constexpr int kZPRecipientLozengeTagTo = 12;
inline constexpr int kZPRecipientLozengeTagCc = 13;

inline constexpr const char* kFromLabelTitleForLozenge = "kFromLabelTitleForLozenge";
inline constexpr const char* kToLabelTitleForLozenge = "kToLabelTitleForLozenge";
inline constexpr const char* kCCLabelTitleForLozenge = "kCCLabelTitleForLozenge";

class ZPRecipientDetailsView : public ui::View {
  public:
    using LozengePtr = std::shared_ptr<ZPMessageComposeLozengeView>;

    // The measures of the rows, by the device's idiom (a phone's when the
    // device cannot tell).
    struct Metrics {
        double labelX;
        double labelBaseY;
        double fontSize;
        double rightMargin;
    };
    static Metrics metricsForCurrentDevice();

    // The titles' box before the layout widens and moves them.
    static constexpr double kLabelSize = 40;
    // The running height before any group, and below each group.
    static constexpr double kTopHeight = 7;
    // Between a title and its first lozenge, and between lozenges in a row.
    static constexpr double kLozengeGap = 4;
    // What a To or Cc group adds before its first row, and per row.
    static constexpr double kGroupHeaderHeight = 28;
    static constexpr double kRowHeight = 26;
    static constexpr double kRowSpacing = 4;
    // The sender's row sits this far from the view's top.
    static constexpr double kFromRowY = -6;

    explicit ZPRecipientDetailsView(const ui::Rect& frame = {});

    std::string className() const override { return "ZPRecipientDetailsView"; }

    // Joins the group its tag names (11 From, 12 To, 13 Cc) and the view. A
    // lozenge with another tag joins the view only: it stays where it was
    // put and the layout leaves it alone.
    void addLozenge(const LozengePtr& lozenge);
    // Hides the Cc title and takes the lozenges of all three groups out of
    // the view and the groups.
    void removeAllLozenges();

    // Places the titles and lozenges for the view's width and sets the
    // view's height to fit them (origin and width kept). The message screen
    // calls it itself before placing what follows by the new frame.
    void layoutSubviews() override;

    const std::vector<LozengePtr>& fromLozenges() const { return fromLozenges_; }
    const std::vector<LozengePtr>& toLozenges() const { return toLozenges_; }
    const std::vector<LozengePtr>& ccLozenges() const { return ccLozenges_; }
    ui::Label& fromLabel() const { return *fromLabel_; }
    ui::Label& toLabel() const { return *toLabel_; }
    ui::Label& ccLabel() const { return *ccLabel_; }

  private:
    std::shared_ptr<ui::Label> setupLabelWithName(const std::string& name);
    void resetFrameForViews();
    static void setWidthForLabel(ui::Label& label);
    void setWidthForLabels();
    // Moves the label down by `height`, the height laid out so far.
    static void resizeFrameForLabel(ui::Label& label, double height);
    // Shows the group's title and places its lozenges in rows below `height`;
    // returns the height after the group.
    double layoutGroup(ui::Label& label, const std::vector<LozengePtr>& lozenges, double height) const;

    Metrics metrics_;
    std::vector<LozengePtr> fromLozenges_;
    std::vector<LozengePtr> toLozenges_;
    std::vector<LozengePtr> ccLozenges_;
    std::shared_ptr<ui::Label> fromLabel_;
    std::shared_ptr<ui::Label> toLabel_;
    std::shared_ptr<ui::Label> ccLabel_;
};

}  // namespace pellam::messageview
