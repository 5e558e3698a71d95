// The photo library's file chooser, driven in code as a person would use
// it: it shows without blocking, opens on the folder it was given, offers
// pictures, and answers once, on the main queue after reading the file off
// the main thread: with the picture (its orientation applied), with a
// failure the person is to be told of (unreadable, no picture, too large),
// or with a cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QUrl>

#include "platform/dispatch/Dispatch.h"

#include "platform/ui/PlatformServices.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uiquick/PictureFileChooser.h"

using namespace pellam;
using namespace pellam::ui;
using namespace pellam::uiquick;

namespace {

struct RecordingPickerDelegate : ImagePickerDelegate {
    std::optional<PickedImage> picked;
    std::optional<ImagePickerFailure> failure;
    int cancels = 0;
    int answers() const { return (picked ? 1 : 0) + (failure ? 1 : 0) + cancels; }
    void didFinishPickingImage(ImagePickerController&, const PickedImage& image) override { picked = image; }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    void imagePickerControllerDidFail(ImagePickerController&, const ImagePickerFailure& f) override {
        failure = f;
    }
};

// Runs the main queue until the delegate has its answer.
bool awaitAnswer(const RecordingPickerDelegate& delegate) {
    return dispatch::PlainLoop::runUntil([&] { return delegate.answers() > 0; }, std::chrono::seconds(20));
}

class PictureFileChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("pellam-pictures-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // A limit of 4,000,000 pixel bytes: a 1000 x 1000 picture is just
        // within it, one pixel more is not.
        chooser = std::make_shared<PictureFileChooser>(QString::fromStdString(folder.string()), kLimit);
        ImagePickerController::setChooser(chooser);
    }
    void TearDown() override {
        ImagePickerController::setChooser(nullptr);
        chooser.reset();
        std::filesystem::remove_all(folder);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string writePicture(const std::string& name, QSize size) {
        const auto path = (folder / name).string();
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    static constexpr std::size_t kLimit = 1000 * 1000 * 4;
    std::filesystem::path folder;
    std::shared_ptr<PictureFileChooser> chooser;
};

// The chooser shows at once and leaves the app running (the call returns
// with it on screen), opens on its folder, and offers pictures only.
TEST_F(PictureFileChooserTest, ShowsWithoutBlockingOnItsFolderOfferingPictures) {
    auto picker = std::make_shared<ImagePickerController>();
    RecordingPickerDelegate delegate;
    picker->setDelegate(&delegate);
    ASSERT_TRUE(picker->present());
    QFileDialog* dialog = chooser->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_TRUE(picker->isShowing());
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
              QDir(QString::fromStdString(folder.string())).canonicalPath());
    const QStringList offered = PictureFileChooser::pictureNameFilters();
    EXPECT_TRUE(offered.contains("*.png"));
    EXPECT_TRUE(offered.contains("*.jpg"));
    EXPECT_FALSE(offered.contains("*.txt"));
    EXPECT_FALSE(offered.contains("*.gif"));
    dialog->reject();
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_FALSE(picker->isShowing());
}

// A pictures folder that is not there yet: the dialog opens on the home
// folder, not on its parent with the folder's name typed as a file name.
TEST_F(PictureFileChooserTest, AFolderNotThereYetOpensOnTheHomeFolder) {
    chooser =
        std::make_shared<PictureFileChooser>(QString::fromStdString((folder / "Pictures").string()), kLimit);
    ImagePickerController::setChooser(chooser);
    auto picker = std::make_shared<ImagePickerController>();
    RecordingPickerDelegate delegate;
    picker->setDelegate(&delegate);
    ASSERT_TRUE(picker->present());
    QFileDialog* dialog = chooser->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    dialog->reject();
}

// What the delegate hears for each way the chooser closes: a picture, a
// failure that is no cancel, or a cancel; and the app goes on while a
// chosen file is read (the answer comes on a later turn of the main queue).
TEST_F(PictureFileChooserTest, AnswersWithThePictureAFailureOrACancel) {
    enum class Heard { Picture, Failure, Cancel };
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // the file chosen; empty to close the chooser
        Heard heard;
        QSize picture{};
        ImagePickerFailureReason reason{};
    };
    const Case cases[] = {
        {"a PNG",
         [&] {
             return writePicture("beach.png", {4, 3});
         },
         Heard::Picture, QSize(4, 3)},
        {"a JPEG",
         [&] {
             return writePicture("hill.jpg", {6, 5});
         },
         Heard::Picture, QSize(6, 5)},
        {"a picture just within the limit",
         [&] {
             return writePicture("big.png", {1000, 1000});
         },
         Heard::Picture, QSize(1000, 1000)},
        {"a picture one pixel row over the limit",
         [&] {
             return writePicture("huge.png", {1000, 1001});
         },
         Heard::Failure,
         {},
         ImagePickerFailureReason::TooLarge},
        {"a file named as a picture that is none",
         [&] { return write("broken.png", "not a picture"); },
         Heard::Failure,
         {},
         ImagePickerFailureReason::NotAPicture},
        {"closed without a choice", [] { return std::string(); }, Heard::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = std::make_shared<ImagePickerController>();
        RecordingPickerDelegate delegate;
        picker->setDelegate(&delegate);
        const std::string path = c.prepare();
        ASSERT_TRUE(picker->present());
        QFileDialog* dialog = chooser->dialog();
        ASSERT_NE(dialog, nullptr);
        if (path.empty()) {
            dialog->reject();
        } else {
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();  // as its Open button does
            EXPECT_EQ(delegate.answers(), 0) << "the file is read off the main thread";
        }
        ASSERT_TRUE(awaitAnswer(delegate));
        EXPECT_EQ(delegate.answers(), 1);
        switch (c.heard) {
            case Heard::Picture:
                ASSERT_TRUE(delegate.picked.has_value());
                ASSERT_NE(delegate.picked->image, nullptr);
                EXPECT_EQ(qImageOf(*delegate.picked->image).size(), c.picture);
                EXPECT_EQ(delegate.picked->name, std::filesystem::path(path).filename().string());
                EXPECT_EQ(delegate.picked->referenceURL,
                          QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString());
                break;
            case Heard::Failure:
                ASSERT_TRUE(delegate.failure.has_value());
                EXPECT_EQ(delegate.failure->reason, c.reason);
                EXPECT_EQ(delegate.failure->name, std::filesystem::path(path).filename().string());
                break;
            case Heard::Cancel:
                EXPECT_EQ(delegate.cancels, 1);
                break;
        }
        EXPECT_FALSE(picker->isShowing());
    }
}

// A photo's orientation tag is applied: a JPEG 4 x 2 stored with the tag
// "rotate 90" comes as a 2 x 4 picture.
TEST_F(PictureFileChooserTest, APhotosOrientationIsApplied) {
    const std::string path = (folder / "turned.jpg").string();
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QImageWriter writer(QString::fromStdString(path), "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    const ImageChoice choice = PictureFileChooser::readPicture(QString::fromStdString(path), kLimit);
    ASSERT_TRUE(choice.picked.has_value());
    EXPECT_EQ(qImageOf(*choice.picked->image).size(), QSize(2, 4));
}

// A file gone (or closed to this user) between the choice and the read is
// unreadable, not a cancel.
TEST_F(PictureFileChooserTest, AFileThatCannotBeOpenedIsUnreadable) {
    const ImageChoice choice =
        PictureFileChooser::readPicture(QString::fromStdString((folder / "gone.png").string()), kLimit);
    ASSERT_TRUE(choice.failure.has_value());
    EXPECT_EQ(choice.failure->reason, ImagePickerFailureReason::Unreadable);
    EXPECT_EQ(choice.failure->name, "gone.png");
}

// A chooser that goes while it shows still answers, with nothing.
TEST_F(PictureFileChooserTest, AChooserThatGoesAnswersCancel) {
    auto picker = std::make_shared<ImagePickerController>();
    RecordingPickerDelegate delegate;
    picker->setDelegate(&delegate);
    ASSERT_TRUE(picker->present());
    ImagePickerController::setChooser(nullptr);
    chooser.reset();
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_FALSE(picker->isShowing());
}

}  // namespace
