/*
 * Checks three services that the phone's system would give and that the program answers for
 * itself: opening URLs, composing mail and picking an image. The mail route and the image chooser
 * are static hooks installed by the shell; with none installed, mail and the photo library report
 * themselves unavailable. Each test installs its own hook, drives the service and removes the hook
 * before the locals it uses are gone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/PlatformServices.h"
#include "platform/ui/TestDriver.h"

using namespace pellam::ui;

namespace {

using Names = std::vector<std::string>;

TEST(PlatformServices, OnlyWebAndMailURLsCanBeOpened) {
    struct Case {
        const char* url;
        bool can;
    };
    const Case cases[] = {
        {"https://example.invalid/apps", true},
        {"http://example.invalid", true},
        {"mailto:someone@example.invalid", true},
        // The maker's other apps and the phone's store do not exist here.
        {"zvmail://open", false},
        {"itms-apps://itunes.apple.com/app/id1", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
    };
    for (const Case& c : cases) EXPECT_EQ(canOpenURL(c.url), c.can) << c.url;
}

TEST(PlatformServices, TheMailComposerIsOurComposeScreenWhenTheShellRoutesIt) {
    TestDriver driver;
    // The route outlives a test, so it is cleared first to start from a known state.
    MailComposer::setRoute(nullptr);
    EXPECT_FALSE(MailComposer::canSendMail());
    EXPECT_FALSE(MailComposer::present({}));

    std::vector<MailComposer::Draft> shown;
    // The route holds a reference to shown, so it must be cleared before this test returns.
    MailComposer::setRoute([&](const MailComposer::Draft& d) { shown.push_back(d); });
    EXPECT_TRUE(MailComposer::canSendMail());
    MailComposer::Draft draft;
    draft.toRecipients = {"a@example.invalid"};
    draft.subject = "Feedback";
    draft.messageBody = "<p>hi</p>";
    draft.isHTML = true;
    EXPECT_TRUE(MailComposer::present(draft));
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].toRecipients, draft.toRecipients);
    EXPECT_EQ(shown[0].messageBody, draft.messageBody);
    EXPECT_TRUE(shown[0].isHTML);
    MailComposer::setRoute(nullptr);
}

// A chooser that answers when the test says.
struct ScriptedChooser : ImageChooser {
    // Keeps the callback until a test calls it; empty means the chooser has not been asked.
    std::function<void(ImageChoice)> pending;
    void choosePicture(std::function<void(ImageChoice)> done) override { pending = std::move(done); }
};

// Turns each delegate call into one string, so a case can compare the whole conversation,
// including that nothing extra was said.
struct PickerLog : ImagePickerDelegate {
    Names calls;
    void didFinishPickingImage(ImagePickerController&, const PickedImage& p) override {
        calls.push_back("picked " + p.name);
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override { calls.push_back("cancel"); }
    void imagePickerControllerDidFail(ImagePickerController&, const ImagePickerFailure& f) override {
        // The reason is written as its number: TooLarge prints as 2, giving "failed huge.png 2".
        calls.push_back("failed " + f.name + " " + std::to_string(static_cast<int>(f.reason)));
    }
};

TEST(PlatformServices, TheImagePickerAnswersAsThePlatformsDelegateHears) {
    TestDriver driver;
    auto chooser = std::make_shared<ScriptedChooser>();
    ImagePickerController::setChooser(chooser);
    struct Case {
        const char* name;
        ImagePickerSourceType source;
        ImageChoice answer;
        Names expected;
    };
    const Case cases[] = {
        {"library, picked",
         ImagePickerSourceType::PhotoLibrary,
         ImageChoice::picture(PickedImage{nullptr, "file:///p/a.png", "a.png"}),
         {"picked a.png"}},
        {"library, cancelled", ImagePickerSourceType::PhotoLibrary, ImageChoice::cancelled(), {"cancel"}},
        // A file that gives no picture is told apart from a cancel.
        {"library, a file too large",
         ImagePickerSourceType::PhotoLibrary,
         ImageChoice::failed(ImagePickerFailureReason::TooLarge, "huge.png"),
         {"failed huge.png 2"}},
        {"camera: none here", ImagePickerSourceType::Camera, ImageChoice::cancelled(), {"cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickerLog log;
        auto picker = std::make_shared<ImagePickerController>();
        picker->setSourceType(c.source);
        picker->setDelegate(&log);
        // Cleared for each case, because whether it gets filled again tells if this source asked
        // the chooser at all.
        chooser->pending = nullptr;
        // The camera case also returns true here, but never reaches the chooser: its cancel is
        // already in the log when the calls are compared.
        EXPECT_TRUE(picker->present());
        if (chooser->pending) {
            EXPECT_FALSE(picker->present()) << "a second one while the first shows";
            // The owner lets the picker go before the person has chosen.
            picker.reset();
            // Moved out first, so the chooser no longer holds the callback while it runs. The
            // test's own reference to the picker is gone by now, and the delegate must hear the
            // answer all the same.
            auto answer = std::move(chooser->pending);
            answer(c.answer);
        }
        EXPECT_EQ(log.calls, c.expected);
    }
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    ImagePickerController::setChooser(nullptr);
    // The library's availability follows the chooser: without one there is nothing to show.
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
}

}  // namespace
