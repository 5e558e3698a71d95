// The compose screen's recipient fields on their own: To with enough
// lozenges to wrap onto further rows on a phone and a tablet (names, a bare
// address, one long name cut in its middle), Cc with a lozenge selected as
// the first backspace leaves it, and an empty Bcc, each under a thin
// separator. The editing picture has the To field focused with an address
// half typed after its lozenges (beside the last one, or on a row of its
// own where less than 100 points are left) and its contacts button showing.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "MessageCompose/Token/ZPMessageComposeTokenView.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ViewController.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

using Recipients = std::vector<std::pair<std::string, std::string>>;  // address, name

// The fields stacked under each other, stacked again whenever one changes
// height (as the compose screen does), so the sideways picture shows the
// wider rows.
class TokenFieldsController : public ViewController, public MessageComposeTokenViewDelegate {
  public:
    explicit TokenFieldsController(bool editing) : editing_(editing) {}
    void tokenViewDidResize(ZPMessageComposeTokenView&) override { stack(); }

  protected:
    void loadView() override {
        const Rect screen = Screen::mainScreen().applicationFrame();
        auto view = std::make_shared<View>(Rect{0, 0, screen.width(), screen.height()});
        view->setBackgroundColor(Color::white());
        setView(view);
        Recipients to{{"ann.lee@pellam.test", "Ann Lee"},
                      {"bo@pellam.test", ""},
                      {"cy.okafor@pellam.test", "Cyprian Okafor"},
                      {"dee@pellam.test", "Dee"},
                      {"eleanor@pellam.test", "Eleanor Marchetti-Vandenberghe of the Northern Region Office"},
                      {"finn@pellam.test", "Finn"}};
        if (!editing_) {
            // Past a tablet's sideways width as well.
            to.insert(to.end(), {{"gwen.abernathy@pellam.test", "Gwendolyn Abernathy"},
                                 {"hal@pellam.test", "Hal"},
                                 {"ines.carvalho@example.test", ""},
                                 {"jun@pellam.test", "Jun Watanabe"},
                                 {"kit@pellam.test", "Kit"},
                                 {"lorna@pellam.test", "Lorna McAllister-Quinn"}});
        }
        addField("kTOField", to);
        addField("kCCField", {{"gus@pellam.test", "Gus Hale"}, {"hana@pellam.test", "Hana Ito"}});
        addField("kBCCField", {});
        // The first backspace in Cc leaves its last lozenge selected.
        auto& cc = *fields_[1].first;
        cc.lozengeClicked(*cc.lozenges().back());
        stack();
    }
    void viewDidLayoutSubviews() override { stack(); }
    void viewDidAppear(bool animated) override {
        ViewController::viewDidAppear(animated);
        if (!editing_) return;
        auto& to = *fields_[0].first;
        to.becomeFirstResponder();
        to.inputTextField().insertText("gre");
        stack();
    }
    // The input rows come back for the turn and fold away after it, as the
    // compose screen has them.
    void willRotateToInterfaceOrientation(InterfaceOrientation, double) override {
        for (const auto& each : fields_) each.first->resizeTokenViewToIncludeExtraSpace();
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation) override {
        for (const auto& each : fields_) each.first->resizeTokenViewToFitExtraSpace();
        stack();
    }

  private:
    void addField(const char* titleKey, const Recipients& recipients) {
        const double width = view()->bounds().width();
        auto field = std::make_shared<ZPMessageComposeTokenView>(Rect{0, 0, width, 43}, "");
        field->setAutoresizingMask(FlexibleWidth);
        field->setTitle(Bundle::main().localizedString(titleKey));
        view()->addSubview(field);
        for (const auto& [address, name] : recipients) field->addLozengeWithEmailText(address, name);
        field->layoutIfNeeded();
        field->resizeTokenViewToFitExtraSpace();
        auto separator = std::make_shared<View>(Rect{0, 0, width, 1});
        separator->setAutoresizingMask(FlexibleWidth);
        separator->setBackgroundColor(Color::rgba8(214, 216, 219));
        view()->addSubview(separator);
        fields_.emplace_back(field, separator);
    }

    void stack() {
        if (stacking_) return;
        stacking_ = true;
        double y = 0;
        for (const auto& [field, separator] : fields_) {
            field->setDelegate(std::shared_ptr<MessageComposeTokenViewDelegate>(shared_from_this(), this));
            Rect frame = field->frame();
            frame.origin.y = y;
            field->setFrame(frame);
            field->layoutIfNeeded();
            y = field->frame().maxY();
            separator->setFrame({0, y, field->frame().size.width, 1});
            y += 1;
        }
        stacking_ = false;
    }

    std::vector<std::pair<std::shared_ptr<ZPMessageComposeTokenView>, std::shared_ptr<View>>> fields_;
    bool stacking_ = false;
    const bool editing_;
};

void showFields(Window& window, bool editing) {
    window.setBackgroundColor(Color::white());
    window.setRootViewController(std::make_shared<TokenFieldsController>(editing));
    window.makeKeyAndVisible();
}

void buildTokenFields(Window& window, UserInterfaceIdiom) {
    showFields(window, false);
}

void buildTokenFieldsEditing(Window& window, UserInterfaceIdiom) {
    showFields(window, true);
}

}  // namespace

PELLAM_APP_SCREEN("compose-token-fields", buildTokenFields);
PELLAM_APP_SCREEN("compose-token-fields-editing", buildTokenFieldsEditing);

}  // namespace pellam::screens
