// A card's row: the check box that clears the card, the sender's name and
// address, and the number of the sender's checked messages.
#pragma once

#include <memory>

#include "CardSelectionsView/ZPCardSelectionItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace pellam {

class CardSelectionCellDelegate {
  public:
    virtual ~CardSelectionCellDelegate() = default;
    virtual void didRemoveCardSelectionItem(const ZPCardSelectionItemPtr& item) = 0;
};

class ZPCardSelectionCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "CardSelectionCell";
    static constexpr double kRowHeight = 72;

    ZPCardSelectionCell();
    std::string className() const override { return "ZPCardSelectionCell"; }

    void bindWithCardSelectionItem(const ZPCardSelectionItemPtr& item);
    void rebindCardSelectionItem();
    // The check box's action: the card goes, with its messages.
    void clearSelectedMessages();

    const ZPCardSelectionItemPtr& cardSelectionItem() const { return item_; }
    void setCardSelectionCellDelegate(CardSelectionCellDelegate* delegate) { delegate_ = delegate; }

    ui::Button& checkBoxButton() const { return *checkBoxButton_; }
    ui::Label& senderName() const { return *senderName_; }
    ui::Label& emailLabel() const { return *emailLabel_; }
    ui::Label& countLabel() const { return *countLabel_; }
    ui::View& bottomSeperator() const { return *bottomSeperator_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::Button> checkBoxButton_;
    std::shared_ptr<ui::Label> senderName_;
    std::shared_ptr<ui::Label> emailLabel_;
    std::shared_ptr<ui::Label> countLabel_;
    ui::ViewPtr bottomSeperator_;
    ZPCardSelectionItemPtr item_;
    CardSelectionCellDelegate* delegate_ = nullptr;
};

}  // namespace pellam
