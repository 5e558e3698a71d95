// A bar holding a search field, with an optional cancel button and scope
// buttons. Its delegate hears what the field's delegate would, in the bar's
// terms: the return key is the search button, and a change of the text by
// the user (typing, pasting, backspace, the clear button) is
// text-did-change with the whole new text; text set from code is heard by
// nobody.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextEditing.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class Button;
class SearchBar;
class SearchDisplayController;
class TextField;

class SearchBarDelegate {
  public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual bool searchBarShouldChangeTextInRange(SearchBar&, TextRange, const std::string&) { return true; }
    virtual void searchBarTextDidChange(SearchBar&, const std::string&) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
    virtual void searchBarSelectedScopeButtonIndexDidChange(SearchBar&, int) {}
};

class SearchBar : public View {
  public:
    static constexpr double kBarHeight = 44;
    static constexpr double kScopeBarHeight = 44;

    explicit SearchBar(const Rect& frame = {});
    ~SearchBar() override;

    const std::string& text() const;
    void setText(std::string text);
    const std::string& placeholder() const;
    void setPlaceholder(std::string placeholder);

    bool showsCancelButton() const { return showsCancelButton_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    const std::vector<std::string>& scopeButtonTitles() const { return scopeTitles_; }
    void setScopeButtonTitles(std::vector<std::string> titles);
    bool showsScopeBar() const { return showsScopeBar_; }
    void setShowsScopeBar(bool shows);
    int selectedScopeButtonIndex() const { return selectedScope_; }
    void setSelectedScopeButtonIndex(int index);

    // The colour of the cancel button's title and of the scope buttons: the
    // platform's blue unless the application gives its own.
    Color tintColor() const { return tint_; }
    void setTintColor(Color tint);

    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }

    // The field inside, for tests and for screens that style it.
    TextField& searchField() const { return *field_; }

    // Tapping the search field's area begins editing.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    class FieldDelegate;
    friend class FieldDelegate;
    // Sets itself here, and hears the bar after its delegate.
    friend class SearchDisplayController;
    void rebuildScopeButtons();

    std::shared_ptr<TextField> field_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<Button> cancelButton_;
    std::vector<std::shared_ptr<Button>> scopeButtons_;
    std::vector<std::string> scopeTitles_;
    Color tint_;
    bool showsCancelButton_ = false;
    bool showsScopeBar_ = false;
    int selectedScope_ = 0;
    std::weak_ptr<SearchBarDelegate> delegate_;
    SearchDisplayController* displayController_ = nullptr;
};

}  // namespace pellam::ui
