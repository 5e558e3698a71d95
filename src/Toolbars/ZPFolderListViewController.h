// The move picker: a modal list of the folders the messages may be moved
// to (the Inbox and the account's own folders, never the one they come
// from), which answers its delegate with the choice or a cancel.
#pragma once

#include <memory>
#include <vector>

#include "Toolbars/ZPTriageOperation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace pellam {

class ZPFolder;

class FolderListViewControllerDelegate {
  public:
    virtual ~FolderListViewControllerDelegate() = default;
    virtual void moveToSelectedFolder(const std::shared_ptr<ZPFolder>& folder,
                                      const ZPTriageMessages& selectedMessages) = 0;
    virtual void didSelectCancel() = 0;
};

class ZPFolderListCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "FolderListCell";
    ZPFolderListCell();
    std::string className() const override { return "ZPFolderListCell"; }
    ui::ImageView& folderImageView() { return *folderImageView_; }
    ui::Label& folderLabel() { return *folderLabel_; }
    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::ImageView> folderImageView_;
    std::shared_ptr<ui::Label> folderLabel_;
};

class ZPFolderListViewController : public ui::TableViewController {
  public:
    // The delegate is held weakly; `messagesToMove` holds at least one.
    ZPFolderListViewController(std::weak_ptr<FolderListViewControllerDelegate> delegate,
                               ZPTriageMessages messagesToMove);
    std::string className() const override { return "ZPFolderListViewController"; }

    const ZPTriageMessages& messagesToMove() const { return messagesToMove_; }
    // The destinations, in the order shown.
    const std::vector<std::shared_ptr<ZPFolder>>& userFolders() const { return userFolders_; }
    ui::Label& headerLabel() { return *headerLabel_; }
    ui::ImageView& headerIconImageView() { return *headerIconImageView_; }

    void cancelPressed();

    int numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

  private:
    // Every orientation, upside down included.
    unsigned supportedInterfaceOrientations() override;
    void setupViews();
    void setupDataSourceForMessage(const std::shared_ptr<ZPMessage>& message);
    void configureMessageListTableView(ui::TableView& table);
    void configureMessageListCell(ZPFolderListCell& cell, ui::IndexPath path);
    void resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation);

    std::weak_ptr<FolderListViewControllerDelegate> delegate_;
    ZPTriageMessages messagesToMove_;
    std::vector<std::shared_ptr<ZPFolder>> userFolders_;
    ui::ViewPtr headerView_;
    std::shared_ptr<ui::ImageView> headerBackgroundView_;
    std::shared_ptr<ui::ImageView> headerIconImageView_;
    std::shared_ptr<ui::Label> headerLabel_;
};

}  // namespace pellam
