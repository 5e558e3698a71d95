// What screens ask of the platform beyond views: whether a URL can be
// opened, the mail and tweet composers, the store's product sheet and the
// image picker. Here they stand in for the phone's services with what this
// desktop has: our own compose screen for mail, a file chooser on the
// pictures folder for the photo library, and an honest "not available" for
// the rest, which the screens already handle.
//
// Everything here belongs to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    using Route = std::function<void(const Draft&)>;
    // The shell sets the route once its compose screen can be shown.
    static void setRoute(Route route);
    static bool canSendMail();
    // Hands the draft to the route; false (and nothing shown) with none.
    static bool present(const Draft& draft);
};

// No tweet sheet and no in-app store sheet on this platform.
struct TweetComposer {
    static bool canSendTweet() { return false; }
};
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

class ImagePickerDelegate {
  public:
    virtual ~ImagePickerDelegate() = default;
    virtual void didFinishPickingImage(ImagePickerController&, const PickedImage&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// What shows the chooser and reads the picture: the desktop's in the
// application, a scripted one in tests. It answers once, with a picture or
// with nothing when the person cancelled or the file could not be read.
class ImageChooser {
  public:
    virtual ~ImageChooser() = default;
    virtual void choosePicture(std::function<void(std::optional<PickedImage>)> done) = 0;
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

    // Shows the chooser; the delegate hears the picture or the cancel. A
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
