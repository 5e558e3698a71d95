// One row of the message list: sender, time, subject with its read mark
// and star, snippet, an attachment clip after the sender and a checkbox at
// the left. It binds one message at a time, takes its fonts, marks and
// background from the message's state and its own checked state, and tells
// its edit-selection delegate when the user checks or unchecks it. Main
// thread only; the bound message is a main-queue record.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace pellam {

class ZPMessage;

// Told when the user checks or unchecks a row for editing. Not owned by the
// row: the list outlives its rows.
class MessageListCellEditSelectionDelegate {
  public:
    virtual ~MessageListCellEditSelectionDelegate() = default;
    virtual void didSelectCellForEditWithMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void didDeselectCellForEditWithMessage(const std::shared_ptr<ZPMessage>& message) = 0;
};

// The row's texts and images.
inline constexpr const char* kMessageReceivedNoSubject = "kMessageReceivedNoSubject";
inline constexpr const char* kIconUnread = "icn-unread";
inline constexpr const char* kIconUnreadHighlighted = "icn-unread-highlighted";
inline constexpr const char* kIconReplied = "icn-replied";
inline constexpr const char* kIconRepliedHighlighted = "icn-replied-highlighted";
inline constexpr const char* kIconForward = "icn-forward";
inline constexpr const char* kIconForwardHighlighted = "icn-forward-highlighted";
inline constexpr const char* kIconCheckbox = "icn-checkbox";
inline constexpr const char* kIconCheckboxChecked = "icn-checkbox-checked";
inline constexpr const char* kIconStarMark = "icn-list-star";
inline constexpr const char* kIconAttachmentClip = "icn-list-attachment";
inline constexpr const char* kIconAttachmentClipHighlighted = "icn-list-attachment-highlighted";

// Faces as the screens name them; text measuring maps them to the face we
// ship.
inline constexpr const char* kFontHelveticaNeue = "Helvetica Neue";
inline constexpr const char* kFontHelveticaNeueBold = "HelveticaNeue-Bold";

class ZPMessageListCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "MessageListCell";
    static constexpr double kRowHeight = 68;
    // The gap between the end of the sender text and the clip.
    static constexpr double kClipGap = 2.0;

    // The row's colours.
    static ui::Color subjectTextColor() { return ui::Color::rgba8(17, 17, 17); }
    static ui::Color checkedBackgroundColor() { return ui::Color::rgba8(238, 230, 252); }
    static ui::Color readBackgroundColor() { return ui::Color::rgba8(247, 245, 250); }
    static ui::Color unreadBackgroundColor() { return ui::Color::rgba8(255, 255, 255); }
    static ui::Color selectedRowColor() { return ui::Color::rgba8(110, 50, 157); }
    // The hairline at the foot of every row: rows of the same read state
    // share a background, and the list draws no separators of its own.
    static ui::Color separatorColor() { return ui::Color::rgba8(222, 219, 228); }

    explicit ZPMessageListCell(const std::string& reuseIdentifier = kReuseIdentifier);

    std::string className() const override { return "ZPMessageListCell"; }

    // The one way the list fills a row; also unchecks a row in place after a
    // triage. The delegate is not owned.
    virtual void bindMessage(const std::shared_ptr<ZPMessage>& message, bool checkedState,
                             MessageListCellEditSelectionDelegate* delegate);

    void setCheckedState(bool checked);
    bool checkedState() const { return checkedState_; }
    // The checkbox's action: flips the check and tells the delegate.
    void selectForEdit();

    const std::shared_ptr<ZPMessage>& message() const { return message_; }
    MessageListCellEditSelectionDelegate* editSelectionDelegate() const { return editSelectionDelegate_; }

    // Whether the list is in edit mode. The list sits above its rows, so it
    // answers through this hook; with none set, the list is not editing.
    static void setListEditingQuery(std::function<bool()> isEditing);
    static bool isListCurrentlyEditing();

    // ---- the look -----------------------------------------------------------------------
    void setCellBackgroundColor();
    void setAttachmentIcon();
    void setIconForUnreadButton();
    // The read, replied or forwarded mark of the bound message; null for none.
    ui::ImagePtr imageForUnreadButton() const;
    ui::ImagePtr highlightedImageForUnreadButton() const;
    // Shows or hides the mark and starts the subject after it.
    void setUnreadButtonHidden(bool hidden);

    // ---- overrides --------------------------------------------------------------------
    void layoutSubviews() override;
    void prepareForReuse() override;
    using ui::TableViewCell::setSelected;
    void setSelected(bool selected, bool animated) override;
    using ui::TableViewCell::setHighlighted;
    void setHighlighted(bool highlighted, bool animated) override;

    // ---- subviews ---------------------------------------------------------------------
    ui::Label& sender() const { return *sender_; }
    ui::Label& subject() const { return *subject_; }
    ui::Label& snippet() const { return *snippet_; }
    ui::Label& received() const { return *received_; }
    ui::Button& unreadButton() const { return *unreadButton_; }
    ui::Button& flaggedButton() const { return *flaggedButton_; }
    ui::Button& selectButton() const { return *selectButton_; }
    ui::ImageView& attachmentImageView() const { return *attachmentImageView_; }

  protected:
    // The row's height as built; the search row is taller.
    explicit ZPMessageListCell(const std::string& reuseIdentifier, double rowHeight);

  private:
    void buildSubviews(double rowHeight);
    // The marks are buttons, which the row's selection does not light:
    // they take their white look with the row's labels.
    void showMarksLit();
    std::string markName(bool highlighted) const;

    std::shared_ptr<ui::Label> sender_;
    std::shared_ptr<ui::Label> subject_;
    std::shared_ptr<ui::Label> snippet_;
    std::shared_ptr<ui::Label> received_;
    std::shared_ptr<ui::Button> unreadButton_;
    std::shared_ptr<ui::Button> flaggedButton_;
    std::shared_ptr<ui::Button> selectButton_;
    std::shared_ptr<ui::ImageView> attachmentImageView_;

    std::shared_ptr<ZPMessage> message_;
    MessageListCellEditSelectionDelegate* editSelectionDelegate_ = nullptr;
    bool checkedState_ = false;
};

}  // namespace pellam
