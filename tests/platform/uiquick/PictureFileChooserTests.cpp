// The photo library's file chooser, driven in code as a person would use
// it: it shows without blocking, opens on the folder it was given, offers
// pictures, and answers once with the picture read from the chosen file or
// with nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QUrl>

#include "platform/ui/PlatformServices.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uiquick/PictureFileChooser.h"

using namespace pellam;
using namespace pellam::ui;
using namespace pellam::uiquick;

namespace {

struct RecordingPickerDelegate : ImagePickerDelegate {
    std::optional<PickedImage> picked;
    int cancels = 0;
    void didFinishPickingImage(ImagePickerController&, const PickedImage& image) override { picked = image; }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
};

class PictureFileChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("pellam-pictures-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        chooser = std::make_shared<PictureFileChooser>(QString::fromStdString(folder.string()));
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

// What the delegate hears for each way the chooser closes.
TEST_F(PictureFileChooserTest, AnswersWithThePictureOrNothing) {
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // the file chosen; empty to close the chooser
        std::optional<QSize> picture;
    };
    const Case cases[] = {
        {"a PNG",
         [&] {
             return writePicture("beach.png", {4, 3});
         },
         QSize(4, 3)},
        {"a JPEG",
         [&] {
             return writePicture("hill.jpg", {6, 5});
         },
         QSize(6, 5)},
        {"a file named as a picture that is none", [&] { return write("broken.png", "not a picture"); },
         std::nullopt},
        {"closed without a choice", [] { return std::string(); }, std::nullopt},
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
        }
        if (c.picture) {
            ASSERT_TRUE(delegate.picked.has_value());
            EXPECT_EQ(delegate.cancels, 0);
            ASSERT_NE(delegate.picked->image, nullptr);
            EXPECT_EQ(qImageOf(*delegate.picked->image).size(), *c.picture);
            EXPECT_EQ(delegate.picked->name, std::filesystem::path(path).filename().string());
            EXPECT_EQ(delegate.picked->referenceURL,
                      QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString());
        } else {
            EXPECT_FALSE(delegate.picked.has_value());
            EXPECT_EQ(delegate.cancels, 1);
        }
        EXPECT_FALSE(picker->isShowing());
    }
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
