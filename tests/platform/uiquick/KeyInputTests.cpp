/*
 * Sends made-up Qt key and input method events to the window of a QuickWindowHost, or to its focus
 * object, and checks what becomes of them in the ui model. Keys go to the window and come out as
 * KeyPress values, text edits, clipboard contents or turns of the device; composed text goes to
 * the focus object and comes out as marked or committed text. Each test builds a TestDriver, a
 * model window and its host, in that order. The clipboard and the device's orientation belong to
 * the process and outlast a test.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"

using namespace pellam::ui;
using pellam::uiquick::QuickWindowHost;

namespace {

// Takes the keys as first responder and keeps each press as it came from the host, so a test can
// check the translation without a text field's editing in between.
class KeyRecorder : public View {
  public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    bool keyPressed(const KeyPress& press) override {
        seen.push_back(press);
        return true;
    }
    std::vector<KeyPress> seen;
};

// What an input method sends: text it is still composing, and text it commits.
void compose(QObject* focus, const QString& preedit, const QString& commit) {
    // `preedit` is the whole composition so far, and leaving both strings empty cancels it.
    // sendEvent delivers before it returns, so callers can check the result at once.
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty()) event.setCommitString(commit);
    QCoreApplication::sendEvent(focus, &event);
}

TEST(KeyInput, KeysReachTheFirstResponderAsTheModelNamesThem) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 20, 20});
    window->setHidden(false);
    QuickWindowHost host(window, 1);
    auto recorder = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
    window->addSubview(recorder);
    // A new QEvent counts as accepted, so a false result means that the window ignored the key.
    auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent event(type, key, mods, text);
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a")) << "no first responder yet";
    ASSERT_TRUE(recorder->becomeFirstResponder());

    // Needed by the last case: Ctrl+V reaches the responder as typed text, line break included.
    QGuiApplication::clipboard()->setText("pasted\ntext");
    using K = KeyPress::Key;
    // The first three fields are what Qt sends, the rest what the model must see. In the rows
    // below Ctrl+B becomes Other, loses its control character and keeps Control, while Ctrl+A and
    // Ctrl+V become a select-all and a text, with no modifier left. Both Enter and Return give
    // Return.
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        QString text;
        K key;
        std::string typed;
        unsigned modifiers;
    };
    const std::vector<Case> cases{
        {Qt::Key_A, Qt::ShiftModifier, "A", K::Text, "A", KeyPress::Shift},
        {Qt::Key_E, Qt::NoModifier, QString::fromUtf8("é"), K::Text, "é", 0},
        {Qt::Key_B, Qt::ControlModifier, QString(QChar(2)), K::Other, "", KeyPress::Control},
        {Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), K::SelectAll, "", 0},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", K::Backspace, "", 0},
        {Qt::Key_Enter, Qt::NoModifier, "\r", K::Return, "", 0},
        {Qt::Key_Return, Qt::AltModifier, "\r", K::Return, "", KeyPress::Alt},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", K::Tab, "", KeyPress::Shift},
        // Some keyboard set-ups send Shift+Tab as a back tab without Shift.
        {Qt::Key_Backtab, Qt::NoModifier, "", K::Tab, "", KeyPress::Shift},
        {Qt::Key_Tab, Qt::NoModifier, "\t", K::Tab, "", 0},
        {Qt::Key_Left, Qt::MetaModifier, "", K::Left, "", KeyPress::Meta},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", K::Escape, "", 0},
        {Qt::Key_F5, Qt::NoModifier, "", K::Other, "", 0},
        {Qt::Key_V, Qt::ControlModifier, QString(QChar(22)), K::Text, "pasted\ntext", 0},
    };
    for (const Case& c : cases) {
        recorder->seen.clear();
        EXPECT_TRUE(send(QEvent::KeyPress, c.qtKey, c.mods, c.text));
        // A release must add nothing, or the count below would be 2.
        send(QEvent::KeyRelease, c.qtKey, c.mods, c.text);
        ASSERT_EQ(recorder->seen.size(), 1u) << c.text.toStdString() << ": presses only, once each";
        EXPECT_EQ(recorder->seen[0].key, c.key) << c.qtKey;
        EXPECT_EQ(recorder->seen[0].text, c.typed) << c.qtKey;
        EXPECT_EQ(recorder->seen[0].modifiers, c.modifiers) << c.qtKey;
    }
}

TEST(KeyInput, ComposedTextReachesTheFirstResponder) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 20, 20});
    window->setHidden(false);
    QuickWindowHost host(window, 1);
    host.quickWindow().show();
    auto recorder = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
    window->addSubview(recorder);
    // Taken before anything is first responder and used to the end of the test: the same object
    // has to answer for the model before and after the recorder gets the keys.
    QObject* focus = host.quickWindow().focusObject();
    ASSERT_NE(focus, nullptr);
    auto takesText = [&] {
        // Qt puts this question to a focus object to learn whether it takes composed text; the
        // answer must follow the first responder.
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QCoreApplication::sendEvent(focus, &query);
        return query.value(Qt::ImEnabled).toBool();
    };
    EXPECT_FALSE(takesText()) << "no first responder";
    ASSERT_TRUE(recorder->becomeFirstResponder());
    EXPECT_TRUE(takesText());

    QInputMethodEvent composing(QString::fromUtf8("e"), {});
    QCoreApplication::sendEvent(focus, &composing);
    EXPECT_TRUE(recorder->seen.empty()) << "text still being composed stays out";
    // No composing text, only a commit, which arrives as one ordinary Text press.
    QInputMethodEvent done;
    done.setCommitString(QString::fromUtf8("é"));
    QCoreApplication::sendEvent(focus, &done);
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(recorder->seen[0].key, KeyPress::Key::Text);
    EXPECT_EQ(recorder->seen[0].text, "é");
}

// Counts what the field's delegate is asked to change.
class ChangeLog : public TextFieldDelegate {
  public:
    // Writes the range and the new text, as in "2,0 '家'" for an insertion at 2 that replaces
    // nothing. Returning true lets the edit go ahead.
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
        asked.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
        return true;
    }
    std::vector<std::string> asked;
};

TEST(KeyInput, AnInputMethodsCompositionShowsInTheFieldUntilItCommits) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 40});
    window->setHidden(false);
    QuickWindowHost host(window, 1);
    host.quickWindow().show();
    auto field = std::make_shared<TextField>(Rect{0, 0, 200, 30});
    auto delegate = std::make_shared<ChangeLog>();
    field->setDelegate(delegate);
    window->addSubview(field);
    field->setText("ab");
    ASSERT_TRUE(field->becomeFirstResponder());
    QObject* focus = host.quickWindow().focusObject();
    ASSERT_NE(focus, nullptr);
    auto send = [&](const QString& preedit, const QString& commit) { compose(focus, preedit, commit); };

    // Each event replaces the composition: "か" takes the place of "k" and is not added to it.
    send("k", {});
    send(QString::fromUtf8("か"), {});
    EXPECT_EQ(field->markedText(), "か");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_TRUE(delegate->asked.empty()) << "composing asks the delegate nothing";

    send({}, QString::fromUtf8("家"));  // committed, nothing composing after it
    // The commit goes in behind the two characters of "ab", and only now is the delegate asked.
    EXPECT_EQ(field->text(), "ab家");
    EXPECT_EQ(field->markedText(), "");
    EXPECT_EQ(delegate->asked, std::vector<std::string>{"2,0 '家'"});

    send("x", {});
    send({}, {});  // cancelled
    EXPECT_EQ(field->markedText(), "");
    EXPECT_EQ(field->text(), "ab家");
    EXPECT_EQ(delegate->asked, std::vector<std::string>{"2,0 '家'"})
        << "a cancelled composition asks nothing";

    send("n", QString::fromUtf8("に"));  // a commit with the next composition begun
    // The commit is applied first: "に" joins the text, and "n" is what stays marked.
    EXPECT_EQ(field->text(), "ab家に");
    EXPECT_EQ(field->markedText(), "n");
}

// The pixels that differ between two pictures of one size, as a rectangle
// (empty when none do).
QRect changedPixels(const QImage& a, const QImage& b) {
    // A null QRect joined with a pixel is that pixel, so the box grows from the first difference:
    // (3,4) and (5,9) give a box 3 wide and 6 high at (3,4).
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// An input method opens its candidate window by the rectangle the focused
// item gives for the caret, in the window's pixels, and moves it when told
// the caret moved: there, upright or turned, is where the caret is drawn.
TEST(KeyInput, TheInputMethodIsToldWhereTheCaretIsDrawn) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 100});
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    QuickWindowHost host(window, 2);
    host.quickWindow().show();
    auto field = std::make_shared<TextField>(Rect{30, 40, 150, 30});
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The item that takes composed text for the model.
    QQuickItem* item = nullptr;
    // Found by its flag among the content item's direct children; the assertion below stops the
    // test when there is none.
    for (QQuickItem* child : host.quickWindow().contentItem()->childItems())
        if (child->flags() & QQuickItem::ItemAcceptsInputMethod) item = child;
    ASSERT_NE(item, nullptr);
    // Only a request: the window system grants it later, so events are processed until the item
    // has focus, for at most five seconds.
    host.quickWindow().requestActivate();
    QElapsedTimer waited;
    waited.start();
    while (!item->hasActiveFocus() && waited.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_TRUE(item->hasActiveFocus()) << "the window has the keys";
    int told = 0;
    // The input method object outlives the test. The connection ends with `guard`, which is
    // destroyed before `told`, so the lambda never touches a dead counter.
    QObject guard;
    QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, &guard,
                     [&] { ++told; });
    // An item answers in its own coordinates; mapping to the scene gives coordinates that can be
    // held against a picture of the window.
    auto reported = [&](Qt::InputMethodQuery query) {
        QInputMethodQueryEvent event(query);
        QCoreApplication::sendEvent(item, &event);
        return item->mapRectToScene(event.value(query).toRectF());
    };
    // The caret alone: the field drawn while it edits and once it no longer
    // does, the same text in both.
    auto drawnCaret = [&] {
        // Ends and restarts the editing to get the two pictures, so the field has the keys again
        // afterwards; the sync brings the host up to date with that.
        const QImage editing = host.screenshot();
        field->resignFirstResponder();
        const QImage still = host.screenshot();
        EXPECT_TRUE(field->becomeFirstResponder());
        host.sync();
        return changedPixels(editing, still);
    };
    auto type = [&](const QString& text) {
        for (QChar c : text) {
            // The key code is 0, so only the text can say what was typed. These go to the window
            // as plain keys, not as composed text.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&host.quickWindow(), &press);
        }
        host.sync();
    };

    host.sync();
    const QRectF empty = reported(Qt::ImCursorRectangle);
    // Forgets the signals of the set-up, so that only those from the typing count.
    told = 0;
    type("wide");
    EXPECT_GT(told, 0) << "the input method hears the caret moved";
    const QRectF caret = reported(Qt::ImCursorRectangle);
    EXPECT_GT(caret.left(), empty.left() + 10) << "past the text typed";
    EXPECT_EQ(reported(Qt::ImAnchorRectangle), caret) << "no selection: the anchor is the caret";
    const QRect drawn = drawnCaret();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NEAR(caret.left(), drawn.left(), 1.0);
    // QRect::right() is the last pixel inside, left + width - 1, while QRectF::right() is left +
    // width. Adding the width makes the edges comparable: left 60 and width 4 give 64 for both,
    // where QRect::right() would say 63. The tolerance leaves one pixel for rounding.
    EXPECT_NEAR(caret.right(), drawn.left() + drawn.width(), 1.0);
    EXPECT_NEAR(caret.top(), drawn.top(), 1.0);
    EXPECT_NEAR(caret.bottom(), drawn.top() + drawn.height(), 1.0);

    // A selection made leftwards from the end: the caret moves, the anchor
    // stays at the end.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&host.quickWindow(), &back);
    QCoreApplication::sendEvent(&host.quickWindow(), &back);
    host.sync();
    // drawnCaret() gave up the keys and took them back, so this also shows that the caret was
    // still at the end when the selection began.
    EXPECT_EQ(reported(Qt::ImAnchorRectangle), caret);
    EXPECT_LT(reported(Qt::ImCursorRectangle).left(), caret.left() - 5);
    // Right without Shift drops the selection, so the pictures compared below again differ by the
    // caret alone.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&host.quickWindow(), &end);

    // Turned, the window turns and the caret with it.
    driver.rotate(DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    host.sync();
    const QRectF turned = reported(Qt::ImCursorRectangle);
    // A shown window takes its turned size when the display has answered.
    waited.restart();
    // Until the sizes agree the picture is not the one to measure. Events have to be processed for
    // the answer to arrive; after five seconds the checks run regardless.
    while (host.screenshot().size() != host.quickWindow().size() && waited.elapsed() < 5000)
        QCoreApplication::processEvents();
    const QRect turnedDrawn = drawnCaret();
    ASSERT_FALSE(turnedDrawn.isEmpty());
    EXPECT_GT(turnedDrawn.width(), turnedDrawn.height()) << "the caret lies on its side";
    EXPECT_NEAR(turned.left(), turnedDrawn.left(), 1.0);
    EXPECT_NEAR(turned.right(), turnedDrawn.left() + turnedDrawn.width(), 1.0);
    EXPECT_NEAR(turned.top(), turnedDrawn.top(), 1.0);
    EXPECT_NEAR(turned.bottom(), turnedDrawn.top() + turnedDrawn.height(), 1.0);
}

// Text an input method is composing belongs to the field it began in. When
// the keys move to another field part way, the composition ends there:
// nothing the input method still sends for it lands in the new field, and
// the next composition is the new field's own.
TEST(KeyInput, ACompositionUnderWayWhenTheKeysMoveOnEndsWhereItBegan) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 100});
    window->makeKeyAndVisible();
    QuickWindowHost host(window, 1);
    host.quickWindow().show();
    auto first = std::make_shared<TextField>(Rect{0, 0, 200, 30});
    auto second = std::make_shared<TextField>(Rect{0, 50, 200, 30});
    window->addSubview(first);
    window->addSubview(second);
    first->setText("a");
    second->setText("b");
    ASSERT_TRUE(first->becomeFirstResponder());
    // This object stays the receiver after the keys move to `second`, so the late commit below
    // takes the same way in as the composition did.
    QObject* focus = host.quickWindow().focusObject();
    ASSERT_NE(focus, nullptr);
    auto send = [&](const QString& preedit, const QString& commit) { compose(focus, preedit, commit); };

    send(QString::fromUtf8("か"), {});
    ASSERT_EQ(first->markedText(), "か");
    ASSERT_TRUE(second->becomeFirstResponder());  // as Tab or a tap does
    // What the input method sends next for the composition it had going.
    send({}, QString::fromUtf8("家"));
    EXPECT_EQ(second->text(), "b") << "not committed into the field that has the keys now";
    EXPECT_EQ(second->markedText(), "");
    // The pending "か" is dropped and "家" goes nowhere, so both texts are as they were set.
    EXPECT_EQ(first->text(), "a");
    EXPECT_EQ(first->markedText(), "") << "nor left showing where it began";

    // The late commit came before this sync. From here on a composition belongs to `second`, whose
    // text takes the "y" at its end.
    host.sync();
    send("x", {});
    EXPECT_EQ(second->markedText(), "x");
    send({}, "y");
    EXPECT_EQ(second->text(), "by");
    EXPECT_EQ(first->text(), "a");
}

TEST(KeyInput, CopyAndCutPutTheSelectionOnTheClipboard) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 40});
    window->makeKeyAndVisible();
    QuickWindowHost host(window, 1);
    auto field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    window->addSubview(field);
    field->setText("copy me");
    ASSERT_TRUE(field->becomeFirstResponder());
    auto send = [&](int key, Qt::KeyboardModifiers mods) {
        // No text is sent, so the shortcut has to be known by its key code and modifier.
        QKeyEvent event(QEvent::KeyPress, key, mods, QString());
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
        return event.isAccepted();
    };
    // A known value, so that a copy with nothing selected can be seen to leave the clipboard
    // alone.
    QGuiApplication::clipboard()->setText("before");
    EXPECT_FALSE(send(Qt::Key_C, Qt::ControlModifier)) << "nothing selected";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    // Selects the whole text, which the copy below needs; copying leaves the field as it was and
    // cutting empties it.
    EXPECT_TRUE(send(Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(send(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "copy me");
    EXPECT_EQ(field->text(), "copy me");
    EXPECT_TRUE(send(Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "copy me");
}

class CancelRecorder : public AlertViewDelegate {
  public:
    // Every answer is kept: a single 0 shows that the cancel button was pressed, and pressed once.
    void clickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
    std::vector<int> clicked;
};

// Tab and Escape are the window's own keys: they arrive with nothing in the
// key window to type into, where other keys go nowhere.
TEST(KeyInput, TabAndEscapeReachTheKeyWindowWithoutAFirstResponder) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    QuickWindowHost host(window, 1);
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    window->addSubview(field);
    auto send = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
        // Moves the model's clock on, so that an alert's coming or going is over before the
        // checks.
        driver.advance(1);
        return event.isAccepted();
    };
    // Nothing has the keys, so this "a" is ignored and lost. The "a" the field holds at the end is
    // the one typed over the alert.
    EXPECT_FALSE(send(Qt::Key_A, Qt::NoModifier, "a"));
    EXPECT_TRUE(send(Qt::Key_Tab, Qt::NoModifier, "\t"));
    EXPECT_TRUE(field->isFirstResponder());

    // An alert without a field: its window takes the key and has no first
    // responder, yet Escape answers it with its cancel button.
    auto delegate = std::make_shared<CancelRecorder>();
    auto alert =
        std::make_shared<AlertView>("Title", "Message", delegate, "Cancel", std::vector<std::string>{"OK"});
    alert->show();
    driver.advance(1);
    EXPECT_TRUE(send(Qt::Key_A, Qt::NoModifier, "a")) << "the alert's window keeps what is typed over it";
    EXPECT_EQ(field->text(), "") << "typing stays out of the screen behind while the alert is up";
    EXPECT_TRUE(send(Qt::Key_Escape, Qt::NoModifier, "\x1b"));
    EXPECT_EQ(delegate->clicked, std::vector<int>{0});
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(field->text(), "a") << "what was typed over the alert reaches the field once it has gone";
}

// The desktop's stand-in for turning the device: Ctrl+[ and Ctrl+] turn it a
// quarter each way, the interface follows, and a focused field keeps its
// text (the shortcut is no edit).
TEST(KeyInput, TheRotationShortcutsTurnTheDeviceAQuarterEachWay) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 40});
    window->makeKeyAndVisible();
    QuickWindowHost host(window, 1);
    auto field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    window->addSubview(field);
    field->setText("stays");
    ASSERT_TRUE(field->becomeFirstResponder());
    auto send = [&](int key, Qt::KeyboardModifiers mods) {
        // Only a press without a modifier carries text, so a single "]" in the field at the end
        // comes from that one press.
        QKeyEvent event(QEvent::KeyPress, key, mods, mods == Qt::NoModifier ? QString("]") : QString());
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
        driver.drain();
        return Device::currentDevice().orientation();
    };
    using D = DeviceOrientation;
    // Four presses of Ctrl+[ go through the four orientations and back to Portrait; Ctrl+] then
    // takes the same way in reverse.
    EXPECT_EQ(send(Qt::Key_BracketLeft, Qt::ControlModifier), D::LandscapeLeft);
    EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::LandscapeRight)
        << "the interface turns the other way from the device";
    EXPECT_EQ(send(Qt::Key_BracketLeft, Qt::ControlModifier), D::PortraitUpsideDown);
    EXPECT_EQ(send(Qt::Key_BracketLeft, Qt::ControlModifier), D::LandscapeRight);
    EXPECT_EQ(send(Qt::Key_BracketLeft, Qt::ControlModifier), D::Portrait);
    EXPECT_EQ(send(Qt::Key_BracketRight, Qt::ControlModifier), D::LandscapeRight);
    EXPECT_EQ(send(Qt::Key_BracketRight, Qt::ControlModifier), D::PortraitUpsideDown);
    EXPECT_EQ(send(Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier), D::PortraitUpsideDown)
        << "only Ctrl with the bracket";
    EXPECT_EQ(send(Qt::Key_BracketRight, Qt::NoModifier), D::PortraitUpsideDown);
    EXPECT_EQ(field->text(), "stays]") << "a bracket without Ctrl is typed; the shortcuts type nothing";
    // Round to where the next test expects the device.
    EXPECT_EQ(send(Qt::Key_BracketRight, Qt::ControlModifier), D::LandscapeLeft);
    EXPECT_EQ(send(Qt::Key_BracketRight, Qt::ControlModifier), D::Portrait);
}

}  // namespace
