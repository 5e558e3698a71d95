// The compose screen's To field in the real window, on a phone and a
// tablet: keys sent to the window as the keyboard sends them (letters, ",",
// backspace, the left arrow that puts the caret before the field's
// invisible placeholder) reach the field's delegate as they do on the ui
// model: the text typed, the lozenge added, then selected and deleted.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MessageCompose/Token/ZPMessageComposeTokenView.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/NavigationItem.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;
using Log = std::vector<std::string>;

// Stands between the field and the screen: notes each delegate call and
// passes it on, so the screen works as it does without it.
class Relay : public MessageComposeTokenViewDelegate {
  public:
    explicit Relay(std::shared_ptr<MessageComposeTokenViewDelegate> screen) : screen_(std::move(screen)) {}

    void tokenViewDidResize(ZPMessageComposeTokenView& v) override { screen_->tokenViewDidResize(v); }
    void tokenViewWillAddLozenge(ZPMessageComposeTokenView& v, ZPMessageComposeLozengeView& l) override {
        log.push_back("will add " + l.email());
        screen_->tokenViewWillAddLozenge(v, l);
    }
    void tokenViewDidAddLozenge(ZPMessageComposeTokenView& v, ZPMessageComposeLozengeView& l) override {
        log.push_back("did add " + l.email());
        screen_->tokenViewDidAddLozenge(v, l);
    }
    void tokenViewDidRemoveLozenge(ZPMessageComposeTokenView& v, ZPMessageComposeLozengeView& l) override {
        log.push_back("removed " + l.email());
        screen_->tokenViewDidRemoveLozenge(v, l);
    }
    void tokenViewDidShowContacts(ZPMessageComposeTokenView& v) override {
        log.push_back("contacts");
        screen_->tokenViewDidShowContacts(v);
    }
    void tokenViewDidBeginEditing(ZPMessageComposeTokenView& v) override {
        log.push_back("begin");
        screen_->tokenViewDidBeginEditing(v);
    }
    void tokenViewDidChangeText(ZPMessageComposeTokenView& v, const std::string& text) override {
        log.push_back("text " + text);
        screen_->tokenViewDidChangeText(v, text);
    }
    void tokenViewDidEndEditing(ZPMessageComposeTokenView& v) override {
        log.push_back("end");
        screen_->tokenViewDidEndEditing(v);
    }

    Log log;

  private:
    std::shared_ptr<MessageComposeTokenViewDelegate> screen_;
};

// The lozenge made of what was typed: the field empties, and the screen
// empties it once more as the lozenge comes, which it hears too.
Log lozengeAdded(const std::string& address) {
    return {"text ", "will add " + address, "text ", "did add " + address};
}

// What typing `text` one key at a time tells the delegate.
Log typed(const std::string& text) {
    Log out;
    for (std::size_t i = 1; i <= text.size(); ++i) out.push_back("text " + text.substr(0, i));
    return out;
}
Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AppTokenFieldTest : public AppScenarioTest,
                          public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    // A key pressed and released on the window, as the keyboard sends it.
    void press(int key, const QString& text = {}) {
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(&host_->quickWindow(), &event);
        }
        driver_->drain();
    }
    void type(const std::string& text) {
        for (const QChar c : QString::fromStdString(text)) press(Qt::Key_unknown, QString(c));
    }
};

TEST_P(AppTokenFieldTest, TypingAndBackspaceInTheRealWindowReachTheFieldsDelegate) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    tapBarItem(list().navigationItem().rightBarButtonItem());
    std::shared_ptr<ZPMessageComposeViewController> c;
    ASSERT_TRUE(waitUntil([&] {
        c = compose();
        return c && c->appearState() == ui::ViewController::AppearState::Appeared;
    }));
    driver_->drain();

    auto& field = c->toTokenView();
    const auto screen = field.delegate();
    ASSERT_TRUE(screen);
    const auto relay = std::make_shared<Relay>(screen);
    field.setDelegate(relay);
    driver_->tap(field.inputTextField());
    driver_->drain();
    ASSERT_TRUE(field.isFirstResponder());
    // A phone's screen focuses the field as it appears, a tablet's at the tap.
    relay->log.clear();

    type("kim@example.test,");
    type("x");
    press(Qt::Key_Backspace, "\b");
    const Log first = typed("kim@example.test") + lozengeAdded("kim@example.test") + Log{"text x", "text "};
    EXPECT_EQ(relay->log, first);
    EXPECT_EQ(field.inputTextField().text(), kTokenViewPlaceholder);

    relay->log.clear();
    press(Qt::Key_Backspace, "\b");
    ASSERT_NE(field.selectedLozenge(), nullptr) << "backspace on the empty field selects the lozenge";
    EXPECT_EQ(field.selectedLozenge()->email(), "kim@example.test");
    EXPECT_TRUE(relay->log.empty());
    press(Qt::Key_Backspace, "\b");
    EXPECT_EQ(relay->log, Log{"removed kim@example.test"});
    EXPECT_TRUE(field.lozenges().empty());

    // The arrow puts the caret before the placeholder; what is typed there
    // still comes after it and becomes the address.
    relay->log.clear();
    press(Qt::Key_Left);
    EXPECT_EQ(field.inputTextField().selectedRange(), ui::TextRange{}) << "the caret is not at the start";
    type("jo@example.test,");
    const Log second = typed("jo@example.test") + lozengeAdded("jo@example.test");
    EXPECT_EQ(relay->log, second);
    ASSERT_EQ(field.lozenges().size(), 1u);
    EXPECT_EQ(field.lozenges()[0]->email(), "jo@example.test");
    EXPECT_TRUE(field.isFirstResponder());
    checkpoint("a lozenge typed in the To field");
    field.setDelegate(screen);
}

const auto kIdiomName = [](const ::testing::TestParamInfo<ui::UserInterfaceIdiom>& info) {
    return std::string(info.param == ui::UserInterfaceIdiom::Pad ? "Tablet" : "Phone");
};
INSTANTIATE_TEST_SUITE_P(Idioms, AppTokenFieldTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         kIdiomName);

}  // namespace
}  // namespace pellam::test
