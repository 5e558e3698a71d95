// The compose screen's attachment strip under a body's worth of white: a
// picture still being prepared (the spinner box), two pictures and file
// tiles, with their remove buttons; wide enough on a phone to scroll, so
// the right edge mark shows. The spinner box stands among the first, so a
// phone shows every kind of tile.
#include <memory>

#include "Catalogue.h"
#include "MessageCompose/Attachments/ZPMessageComposeAttachmentView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

// Last: Qt's keyword macros would clash with names in the headers above.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "platform/uigfx/QtImage.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

ImagePtr photo(int width, int height, QColor sky, QColor ground) {
    QImage pixels(width, height, QImage::Format_ARGB32);
    QPainter painter(&pixels);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, sky);
    gradient.setColorAt(0.6, sky.lighter(140));
    gradient.setColorAt(0.61, ground);
    gradient.setColorAt(1, ground.darker(130));
    painter.fillRect(0, 0, width, height, gradient);
    painter.setBrush(QColor(255, 220, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(width * 0.7, height * 0.3), height * 0.12, height * 0.12);
    painter.end();
    return imageFromQImage(pixels);
}

// The strip in a screen of its own, so that it turns with the interface.
class StripController : public ViewController {
  public:
    explicit StripController(UserInterfaceIdiom idiom) : idiom_(idiom) {}

    void viewDidLoad() override {
        ViewController::viewDidLoad();
        view()->setBackgroundColor(Color::white());
        const double width = view()->bounds().size.width;
        const double height = (idiom_ == UserInterfaceIdiom::Pad ? 144 : 80) + 10;
        auto strip =
            std::make_shared<messagecompose::ZPMessageComposeAttachmentView>(Rect{0, 100, width, height});
        strip->setAutoresizingMask(FlexibleWidth);
        view()->addSubview(strip);
        strip->addAttachmentName("Minutes of the meeting.pdf", "MINUTES_10.0");
        strip->addImageAttachment(photo(400, 300, QColor(70, 130, 200), QColor(60, 140, 70)), "BEACH_20.0");
        strip->addImageAttachment(photo(300, 400, QColor(230, 140, 80), QColor(90, 90, 110)), "SUNSET_30.0");
        strip->addAttachmentName("budget.xls", "BUDGET_40.0");
        strip->addPendingAttachmentViewWithImage(photo(400, 300, QColor(120, 120, 120), QColor(80, 80, 80)),
                                                 "PENDING_25.0");
        // A picture whose file gave no picture: the error tile, with its
        // remove button.
        strip->addPendingAttachmentViewWithImage(nullptr, "FAILED_15.0");
        strip->addFailedAttachmentWithLocalTransientID("FAILED_15.0");
        strip->layoutIfNeeded();
    }

  private:
    const UserInterfaceIdiom idiom_;
};

void buildComposeStrip(Window& window, UserInterfaceIdiom idiom) {
    window.setBackgroundColor(Color::white());
    window.setRootViewController(std::make_shared<StripController>(idiom));
    window.makeKeyAndVisible();
}

}  // namespace

PELLAM_APP_SCREEN("compose-strip", buildComposeStrip);

}  // namespace pellam::screens
