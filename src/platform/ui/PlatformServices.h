// What screens ask of the platform beyond views: whether a URL can be
// opened, the mail and tweet composers, the store's product sheet and the
// image picker. Here they stand in for the phone's services with what this
// desktop has: our own compose screen for mail, a file chooser on the
// pictures folder for the photo library, and an honest "not available" for
// the rest, which the screens already handle.
//
// Everything here belongs to the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Image.h"

namespace pellam::ui {

// Whether some program here opens the URL: web pages and mail addresses,
// and app URLs the application's URL opener says an installed app takes.
// The maker's other apps do not exist on this desktop, so their schemes
// answer no and screens take their web-page path.
bool canOpenURL(const std::string& url);

// The mail composer: on the phone a sheet of the platform's; here our own
// compose screen, which the application shell routes to.
class MailComposer {
  public:
    struct Draft {
        std::vector<std::string> toRecipients;
        std::vector<std::string> ccRecipients;
        std::vector<std::string> bccRecipients;
        std::string subject;
        std::string messageBody;
        bool isHTML = false;
    };
    // How the compose screen ended (the platform's values).
    enum class Result { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };
    using Completion = std::function<void(Result)>;
    // Shows the draft; calls the completion once, when its screen is done
    // (the route always gets a callable one, which does nothing when the
    // caller gave none).
    using Route = std::function<void(const Draft&, Completion)>;
    // The shell sets the route once its compose screen can be shown.
    static void setRoute(Route route);
    // A route that never says how its screen ended.
    static void setRoute(std::function<void(const Draft&)> route);
    static void setRoute(std::nullptr_t);
    static bool canSendMail();
    // Hands the draft to the route; false (nothing shown, the completion
    // never called) with none.
    static bool present(const Draft& draft, Completion done = {});
};

// The tweet composer: this platform has none, so nothing routes it and it
// is not available; a route set here (tests, a host that has one) makes it
// so.
class TweetComposer {
  public:
    enum class Result { Cancelled = 0, Done = 1 };
    using Completion = std::function<void(Result)>;
    // Shows a tweet with the initial text; calls the completion once, when
    // its screen is done.
    using Route = std::function<void(const std::string& initialText, Completion)>;
    static void setRoute(Route route);
    static bool canSendTweet();
    // False (nothing shown, the completion never called) without a route.
    static bool present(const std::string& initialText, Completion done = {});
};

// No in-app store sheet on this platform.
struct StoreProductSheet {
    static bool isAvailable() { return false; }
};

// The image picker. The photo library is the pictures folder, chosen from in
// a file chooser that leaves the rest of the app usable; there is no camera.
class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

struct PickedImage {
    ImagePtr image;
    std::string referenceURL;  // a file URL of the picture
    std::string name;          // its file name
};

// Why a chosen file gave no picture.
enum class ImagePickerFailureReason {
    Unreadable,   // the file could not be opened or read
    NotAPicture,  // its bytes are no picture this app reads
    TooLarge,     // its pixels would take more memory than a picture may
};

struct ImagePickerFailure {
    ImagePickerFailureReason reason = ImagePickerFailureReason::Unreadable;
    std::string name;  // the chosen file's name
};

class ImagePickerDelegate {
  public:
    virtual ~ImagePickerDelegate() = default;
    virtual void didFinishPickingImage(ImagePickerController&, const PickedImage&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
    // A file was chosen but gave no picture: not a cancel, the person is
    // to be told.
    virtual void imagePickerControllerDidFail(ImagePickerController&, const ImagePickerFailure&) {}
};

// A chooser's one answer: a picture, a failure, or neither (a cancel).
struct ImageChoice {
    std::optional<PickedImage> picked;
    std::optional<ImagePickerFailure> failure;

    static ImageChoice cancelled() { return {}; }
    static ImageChoice picture(PickedImage image) { return {std::move(image), std::nullopt}; }
    static ImageChoice failed(ImagePickerFailureReason reason, std::string name) {
        return {std::nullopt, ImagePickerFailure{reason, std::move(name)}};
    }
    bool isCancel() const { return !picked && !failure; }
};

// What shows the chooser and reads the picture: the desktop's in the
// application, a scripted one in tests. It answers once, on the main queue,
// with the picture, with the failure of a chosen file, or with a cancel.
class ImageChooser {
  public:
    virtual ~ImageChooser() = default;
    virtual void choosePicture(std::function<void(ImageChoice)> done) = 0;
};

class ImagePickerController : public std::enable_shared_from_this<ImagePickerController> {
  public:
    static void setChooser(std::shared_ptr<ImageChooser> chooser);
    // The photo library and the saved photos when a chooser is set; never
    // the camera.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);

    ImagePickerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
    ImagePickerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImagePickerDelegate* delegate) { delegate_ = delegate; }

    // Shows the chooser; the delegate hears the picture, the failure or the
    // cancel. A
    // source that is not available answers cancel at once; a second
    // present while one is showing is refused (false).
    bool present();
    bool isShowing() const { return showing_; }

  private:
    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    ImagePickerDelegate* delegate_ = nullptr;
    bool showing_ = false;
};

}  // namespace pellam::ui
