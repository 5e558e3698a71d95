// One recipient field of the compose screen (To, Cc or Bcc): a title, the
// recipients entered so far as lozenges laid out in rows, and a text field
// for the next address. Typed text becomes lozenges on "," or ";" (outside a
// quoted name or angle brackets), on return and when editing ends; a pasted
// list becomes one lozenge per recipient, names and all. Backspace in the
// empty field first selects the last lozenge, then deletes it. The view's
// height follows its rows and the delegate hears of every change. It never
// talks to the store or the service. Main thread only.
//
// No address is dropped: one the validator refuses, whichever way it came
// (typed, pasted, a reply's, a draft's, a contact's, a mail link's), stays
// as a lozenge that looks undeliverable; a tap on it tells why and offers to
// edit or remove it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/ZPEmailAddressValidator.h"
#include "Contacts/ZPContact.h"
#include "DataModel/ZPRecipientInfo.h"
#include "MessageCompose/Token/ZPComposeRecipientLozengeView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace pellam {

class ZPMessageComposeTokenView;

// U+200B ZERO WIDTH SPACE. After a lozenge has been added the text field
// holds exactly this, so that backspace has something to act on while the
// field looks empty; text handed to the delegate never starts with it.
inline constexpr const char* kTokenViewPlaceholder = "\xE2\x80\x8B";

inline constexpr const char* kTokenViewContactsImageName = "icn-compose-all-contacts";
inline constexpr const char* kTokenViewContactsHighlightedImageName = "icn-compose-all-contacts-highlighted";

// The usage events the field logs in the compose space.
inline constexpr const char* kTokenViewRecipientDeleteEvent = "recipientDelete";
inline constexpr const char* kTokenViewContactSelectorEvent = "contactSelector";

// Where the field's usage events go: the tracker's compose space unless a
// test puts a recorder in its place (empty: the tracker again).
using ZPTokenViewEventLog = std::function<void(const std::string& event)>;
void setTokenViewEventLog(ZPTokenViewEventLog log);

class MessageComposeTokenViewDelegate {
  public:
    virtual ~MessageComposeTokenViewDelegate() = default;
    // A layout pass changed the view's height.
    virtual void tokenViewDidResize(ZPMessageComposeTokenView&) {}
    // Before the lozenge shows.
    virtual void tokenViewWillAddLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView&) {}
    virtual void tokenViewDidAddLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView&) {}
    virtual void tokenViewDidRemoveLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView&) {}
    // The contacts button was tapped: the screen opens its picker.
    virtual void tokenViewDidShowContacts(ZPMessageComposeTokenView&) {}
    virtual void tokenViewDidBeginEditing(ZPMessageComposeTokenView&) {}
    // The typed text without the leading placeholder: the type-ahead's query.
    virtual void tokenViewDidChangeText(ZPMessageComposeTokenView&, const std::string&) {}
    // After the typed text was turned into lozenges.
    virtual void tokenViewDidEndEditing(ZPMessageComposeTokenView&) {}
};

class ZPMessageComposeTokenView : public ui::View, public ui::TextFieldDelegate {
  public:
    // Layout values, in points.
    static constexpr double kHeightOfRow = 33;
    static constexpr double kInputTextFieldHeight = 26;
    static constexpr double kContactsButtonWidth = 44;
    static constexpr double kContactsButtonHeight = 43;
    static constexpr double kLozengeSpacing = 5;
    static constexpr double kRowSpacing = 7;
    static constexpr double kTopMargin = 10;
    // Wrapped rows of lozenges start here, not under the first row's start.
    static constexpr double kWrappedRowOriginX = 50;
    // Less room than this after the last lozenge puts the text field on a
    // row of its own.
    static constexpr double kMinimumInputWidth = 100;

    ZPMessageComposeTokenView(const ui::Rect& frame, const std::string& title);
    explicit ZPMessageComposeTokenView(const ui::Rect& frame = {});
    ~ZPMessageComposeTokenView() override;

    std::string className() const override { return "ZPMessageComposeTokenView"; }

    ui::Label& titleLabel() const { return *titleLabel_; }
    ui::TextField& inputTextField() const { return *inputTextField_; }
    ui::Button& contactsButton() const { return *contactsButton_; }
    const std::vector<std::shared_ptr<ZPComposeRecipientLozengeView>>& lozenges() const { return lozenges_; }
    ZPComposeRecipientLozengeView* selectedLozenge() const { return selectedLozenge_.get(); }

    std::shared_ptr<MessageComposeTokenViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MessageComposeTokenViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Refuses invalid addresses without an alert while set (the compose
    // screen sets it while the contacts list is up and while a draft is
    // being saved or discarded).
    bool suppressAlertView() const { return suppressAlertView_; }
    void setSuppressAlertView(bool suppress) { suppressAlertView_ = suppress; }
    // Extra room before the first row, after the title (the To field's
    // Cc/Bcc expand button).
    double additionalInputAndInitialLozengePadding() const { return additionalPadding_; }
    void setAdditionalInputAndInitialLozengePadding(double padding);

    // "HelveticaNeue" 14 pt, sized to fit.
    void setTitle(const std::string& title);

    // The lozenges' recipients in lozenge order, as they leave the client
    // (domains in ASCII); none without a lozenge.
    std::optional<std::vector<ZPRecipientInfo>> tokens() const;
    // The addresses of the lozenges that cannot be delivered to, as written.
    std::vector<std::string> undeliverableAddresses() const;

    // Each adds a lozenge for anything but blank input and answers whether
    // its address is deliverable (blank input counts as deliverable and adds
    // nothing). A refused address becomes an undeliverable lozenge; no
    // alert is shown.
    bool addLozengeWithEmailText(const std::string& email, const std::optional<std::string>& text);
    bool addLozengeWithEmail(const std::string& email);
    // The contact's first address, shown as its composite name (the address
    // when it has none); false, adding nothing, for a contact without one.
    bool addLozengeForContact(const ZPContact& contact);

    // Turns the typed text into lozenges, one per recipient of the list
    // (see ZPRecipientText.h); false when any was refused, each of which
    // raises the invalid-address alert unless suppressed.
    bool refreshTokens();

    void deleteLozenge(ZPMessageComposeLozengeView& lozenge);
    void selectLozenge(ZPMessageComposeLozengeView* lozenge);
    void clearSelectionForAllLozenges();
    // Selects it; an undeliverable one also shows why, with buttons to edit
    // or remove it.
    void lozengeClicked(ZPMessageComposeLozengeView& lozenge);
    // The lozenge goes and what it was written as comes back into the text
    // field, focused, for mending.
    void editLozenge(ZPMessageComposeLozengeView& lozenge);
    // The field holds only the placeholder, and the delegate hears "".
    void clearInputText();

    // Shows the invalid-address alert, with the reason, unless suppressed.
    bool validateEmail(const std::string& email);

    // Collapses the empty input row when no lozenge shares it and the field
    // is not being edited (on appearing and after a rotation).
    void resizeTokenViewToFitExtraSpace();
    // Gives the input row back (before a rotation).
    void resizeTokenViewToIncludeExtraSpace();

    // Geometry the compose screen lays itself out by.
    double heightOfRow() const { return kHeightOfRow; }
    double userInputOffsetY() const;
    bool lozengePresentOnLastRow() const;
    bool lozengePresentOnCurrentRow() const;
    double toggleButtonOffsetX() const;
    double originXForInitialInputAndFirstLozenge() const;

    // The text field made by the most recent token view; every token view
    // gives its field this frame back when editing begins.
    static ui::Rect defaultFrameForInputTextField();

    // The field's focus is its text field's. Resigning only takes the
    // selected look off the selected lozenge.
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return true; }
    bool isFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // ui::TextFieldDelegate
    bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                                const std::string& replacement) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    // The editing-changed action.
    void textFieldDidChange(ui::TextField& field);

    void layoutSubviews() override;
    void willMoveToWindow(ui::View* newWindow) override;
    void didMoveToWindow() override;

  private:
    // The end of editing after the typed text may become lozenges.
    void finishEndEditing();
    void addContactsFromCompose();
    // Re-applies an edit that would land before the placeholder just after
    // it; false when there was nothing to move.
    bool moveEditAfterPlaceholder(ui::TextRange range, const std::string& replacement);
    // Applies a pasted text holding separators, then tokenises it all.
    void insertAndTokenize(ui::TextRange range, const std::string& replacement);
    void notifyTextChanged();
    std::shared_ptr<ZPComposeRecipientLozengeView> lozengeFor(
        const ZPMessageComposeLozengeView& lozenge) const;
    void showUndeliverableReason(const std::shared_ptr<ZPComposeRecipientLozengeView>& lozenge);

    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::TextField> inputTextField_;
    std::shared_ptr<ui::Button> contactsButton_;
    std::vector<std::shared_ptr<ZPComposeRecipientLozengeView>> lozenges_;
    std::shared_ptr<ZPComposeRecipientLozengeView> selectedLozenge_;
    // The reason of the undeliverable lozenge tapped last, while it shows.
    std::shared_ptr<ui::AlertView> reasonAlert_;
    std::weak_ptr<MessageComposeTokenViewDelegate> delegate_;
    ZPEmailAddressValidator emailAddressValidator_;
    bool suppressAlertView_ = false;
    double additionalPadding_ = 0;
    // Between willMoveToWindow and didMoveToWindow.
    bool movingWindow_ = false;
    bool endEditingPending_ = false;
    // While the typed text is tokenised at the end of editing.
    bool endingEditing_ = false;
    // Lives exactly as long as this view: the text field holds this view as
    // its delegate through a weak pointer sharing it.
    std::shared_ptr<int> delegateLifetime_;
};

}  // namespace pellam
