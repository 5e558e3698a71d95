// The gallery: every primitive of the ui layer on one screen, in the states
// and variants screens use, so a reviewer sees at a glance how each renders
// (labels in several faces, sizes, alignments and line-break modes; image
// views in their content modes; custom buttons in each state; switches,
// page control and spinners; layer decorations; a transform; a stretchable
// image). The tablet shows it with larger tiles.
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "Catalogue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Switch.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

const Color kInk = Color::rgba8(0x22, 0x22, 0x2a);
const Color kPurple = Color::rgba8(0x67, 0x00, 0x8a);
const Color kPale = Color::rgba8(0xf0, 0xec, 0xf4);
const Color kDark = Color::rgba8(0x3a, 0x34, 0x44);
// Quieter than the ink, still 4.5:1 on the pale backgrounds.
const Color kMuted = Color::rgba8(0x5e, 0x5e, 0x6a);
// Long enough to be broken or cut in half a tablet's width too.
const char* const kSample =
    "The quick brown fox jumps over the lazy dog, then naps in the warm afternoon sun";

// How big things are in one idiom.
struct Metrics {
    double tile;     // the side of a layer or image tile
    double gap;      // between tiles and rows
    double caption;  // the font size of the captions under tiles
};

// Lays views out top to bottom in a column of the screen.
class Column {
  public:
    Column(View& parent, double x, double y, double width, Metrics metrics)
        : parent_(parent), x_(x), y_(y), width_(width), m_(metrics) {}

    double width() const { return width_; }
    const Metrics& metrics() const { return m_; }

    // A section's heading, on a band across the column.
    void heading(const std::string& title) {
        y_ += m_.gap;
        auto label = std::make_shared<Label>(Rect{x_, y_, width_, 14});
        label->setText(title);
        label->setFont({"HelveticaNeue-Bold", 11});
        label->setTextColor(kPurple);
        parent_.addSubview(label);
        y_ += 14;
    }

    // `view` at the left of the next row, moved there from its own origin.
    void add(const ViewPtr& view, double x = 0) {
        Rect frame = view->frame();
        frame.origin = {x_ + x, y_};
        view->setFrame(frame);
        parent_.addSubview(view);
    }
    void skip(double height) { y_ += height + m_.gap; }
    // Two views side by side, each in half the column.
    void pair(const ViewPtr& left, const ViewPtr& right) {
        add(left);
        add(right, (width_ + m_.gap) / 2);
        skip(std::max(left->frame().height(), right->frame().height()));
    }

    // Tiles with a caption under each, as many to a row as the column
    // holds; answers the tiles in order so the caller fills them.
    std::vector<std::shared_ptr<View>> tiles(const std::vector<std::string>& captions, Size size = {}) {
        const double w = size.width > 0 ? size.width : m_.tile;
        const double h = size.height > 0 ? size.height : m_.tile;
        const auto fit = static_cast<std::size_t>(std::floor((width_ + m_.gap) / (w + m_.gap)));
        const std::size_t perRow = std::max<std::size_t>(1, std::min(fit, captions.size()));
        const double spacing =
            perRow > 1 ? (width_ - w * static_cast<double>(perRow)) / static_cast<double>(perRow - 1) : 0;
        std::vector<std::shared_ptr<View>> made;
        for (std::size_t i = 0; i < captions.size(); ++i) {
            if (i > 0 && i % perRow == 0) y_ += h + 2 + m_.caption + 3 + m_.gap;
            const double x = static_cast<double>(i % perRow) * (w + spacing);
            auto tile = std::make_shared<View>(Rect{x_ + x, y_, w, h});
            parent_.addSubview(tile);
            auto label =
                std::make_shared<Label>(Rect{x_ + x - spacing / 2, y_ + h + 2, w + spacing, m_.caption + 3});
            label->setText(captions[i]);
            label->setFont(Font::systemFontOfSize(m_.caption));
            label->setTextColor(kMuted);
            label->setTextAlignment(TextAlignment::Center);
            parent_.addSubview(label);
            made.push_back(tile);
        }
        y_ += h + 2 + m_.caption + 3 + m_.gap;
        return made;
    }

  private:
    View& parent_;
    double x_, y_, width_;
    Metrics m_;
};

std::shared_ptr<Label> label(const std::string& text, const Font& font, double width, double height) {
    auto l = std::make_shared<Label>(Rect{0, 0, width, height});
    l->setText(text);
    l->setFont(font);
    l->setTextColor(kInk);
    return l;
}

// Labels whose frames show, so alignment and truncation can be judged.
std::shared_ptr<Label> framedLabel(const std::string& text, const Font& font, double width, double height) {
    auto l = label(text, font, width, height);
    l->setBackgroundColor(kPale);
    return l;
}

void addLabels(Column& column) {
    const double half = (column.width() - column.metrics().gap) / 2;
    column.heading("LABELS");
    auto faced = [&](const std::string& text, const Font& font, TextAlignment alignment, double height) {
        auto l = framedLabel(text, font, half, height);
        l->setTextAlignment(alignment);
        return l;
    };
    column.pair(faced("Helvetica 12, left", {"Helvetica", 12}, TextAlignment::Left, 18),
                faced("System 14, right", Font::systemFontOfSize(14), TextAlignment::Right, 18));
    // A shadowed label on a dark band.
    auto shadowed = label("Shadowed title", {"Helvetica-Bold", 17}, half, 24);
    shadowed->setBackgroundColor(kDark);
    shadowed->setTextColor(Color::white());
    shadowed->setShadowColor(Color::black());
    shadowed->setShadowOffset({0, -1});
    shadowed->setTextAlignment(TextAlignment::Center);
    column.pair(faced("Neue-Bold 17, centred", {"HelveticaNeue-Bold", 17}, TextAlignment::Center, 24),
                shadowed);
    // One that shrinks its font to fit its width.
    auto shrinking = faced("Shrinks to fit its width", {"Helvetica", 17}, TextAlignment::Left, 30);
    shrinking->setAdjustsFontSizeToFitWidth(true);
    shrinking->setMinimumFontSize(9);
    column.pair(faced("Bold 24", {"Helvetica-Bold", 24}, TextAlignment::Left, 30), shrinking);
    // The line-break modes.
    auto broken = [&](const char* name, LineBreakMode mode, int lines) {
        auto l =
            framedLabel(std::string(name) + ": " + kSample, {"Helvetica", 12}, half, lines == 1 ? 15 : 29);
        l->setLineBreakMode(mode);
        l->setNumberOfLines(lines);
        return l;
    };
    column.pair(broken("word wrap", LineBreakMode::WordWrap, 2),
                broken("character wrap", LineBreakMode::CharacterWrap, 2));
    column.pair(broken("tail", LineBreakMode::TruncatingTail, 1),
                broken("middle", LineBreakMode::TruncatingMiddle, 1));
    column.pair(broken("head", LineBreakMode::TruncatingHead, 1), broken("clip", LineBreakMode::Clip, 1));
}

void addImageViews(Column& column) {
    column.heading("IMAGE VIEWS");
    const ImagePtr picture = Image::imageNamed("gallery-picture");
    struct Mode {
        const char* name;
        ContentMode mode;
    };
    const Mode modes[] = {{"fill", ContentMode::ScaleToFill},
                          {"aspect fit", ContentMode::ScaleAspectFit},
                          {"aspect fill", ContentMode::ScaleAspectFill},
                          {"centre", ContentMode::Center},
                          {"top left", ContentMode::TopLeft}};
    std::vector<std::string> captions;
    for (const Mode& m : modes) captions.emplace_back(m.name);
    // Boxes of another shape than the picture's, so the modes differ.
    const Size box{column.metrics().tile * 1.2, column.metrics().tile};
    const auto tiles = column.tiles(captions, box);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        auto view = std::make_shared<ImageView>(Rect{{0, 0}, box});
        view->setImage(picture);
        view->setContentMode(modes[i].mode);
        view->setBackgroundColor(kPale);
        // Aspect fill and the unscaled modes reach past the frame; the
        // frame is what the screens show of them.
        view->setClipsToBounds(true);
        tiles[i]->addSubview(view);
    }
}

std::shared_ptr<Button> stateButton(const std::string& title, Size size) {
    auto button = std::make_shared<Button>(Rect{{0, 0}, size});
    const EdgeInsets caps{0, 10, 0, 10};
    button->setBackgroundImage(Image::resizableImage(Image::imageNamed("gallery-button"), caps),
                               ControlStateNormal);
    const ImagePtr pressed = Image::resizableImage(Image::imageNamed("gallery-button-pressed"), caps);
    button->setBackgroundImage(pressed, ControlStateHighlighted);
    button->setBackgroundImage(pressed, ControlStateSelected);
    button->setTitle(title, ControlStateNormal);
    button->setTitleColor(kPurple, ControlStateNormal);
    button->setTitleColor(Color::white(), ControlStateHighlighted);
    button->setTitleColor(Color::white(), ControlStateSelected);
    button->setTitleColor(kMuted, ControlStateDisabled);
    button->titleLabel().setFont({"HelveticaNeue-Bold", 13});
    return button;
}

void addControls(Column& column) {
    column.heading("CONTROLS");
    const double gap = column.metrics().gap;
    const double w = std::min(120.0, (column.width() - 3 * gap) / 4);
    auto normal = stateButton("Normal", {w, 32});
    auto highlighted = stateButton("Pressed", {w, 32});
    highlighted->setHighlighted(true);
    auto selected = stateButton("Selected", {w, 32});
    selected->setSelected(true);
    auto disabled = stateButton("Disabled", {w, 32});
    disabled->setEnabled(false);
    double x = 0;
    for (const auto& b : {normal, highlighted, selected, disabled}) {
        column.add(b, x);
        x += w + gap;
    }
    column.skip(32);

    // An image and a title, and an image alone.
    auto back = stateButton("Back", {w, 32});
    back->setImage(Image::imageNamed("icn-backarrow"), ControlStateNormal);
    back->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    back->setContentEdgeInsets({0, 4, 0, 8});
    column.add(back);
    auto cancel = std::make_shared<Button>(Rect{0, 0, 32, 32});
    cancel->setImage(Image::imageNamed("icn-cancel"), ControlStateNormal);
    column.add(cancel, w + gap);
    auto off = std::make_shared<Switch>();
    column.add(off, column.width() - 2 * Switch::kSize.width - gap);
    auto on = std::make_shared<Switch>();
    on->setOnTintColor(kPurple);
    on->setOn(true);
    column.add(on, column.width() - Switch::kSize.width);
    column.skip(32);
}

// A page control and spinners, under the buttons.
void addIndicators(Column& column) {
    const double height = std::max(
        PageControl::kHeight, ActivityIndicatorView::sizeForStyle(ActivityIndicatorStyle::WhiteLarge).height);
    // The light styles on a dark band; the gray one after it, on white.
    const double gray = ActivityIndicatorView::sizeForStyle(ActivityIndicatorStyle::Gray).width;
    const double bandWidth = column.width() - gray - 2 * column.metrics().gap;
    auto band = std::make_shared<View>(Rect{0, 0, bandWidth, height});
    band->setBackgroundColor(kDark);
    band->layer().setCornerRadius(6);
    column.add(band);
    auto pages = std::make_shared<PageControl>();
    pages->setNumberOfPages(5);
    pages->setCurrentPage(2);
    pages->sizeToFit();
    pages->setCenter({bandWidth / 4, height / 2});
    band->addSubview(pages);
    double x = bandWidth / 2;
    for (ActivityIndicatorStyle style : {ActivityIndicatorStyle::White, ActivityIndicatorStyle::WhiteLarge}) {
        auto spinner = std::make_shared<ActivityIndicatorView>(style);
        spinner->setCenter({x + spinner->bounds().size.width / 2, height / 2});
        spinner->startAnimating();
        band->addSubview(spinner);
        x += spinner->bounds().size.width + 16;
    }
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->startAnimating();
    column.add(spinner, column.width() - gray - column.metrics().gap / 2);
    spinner->setCenter({spinner->center().x, spinner->center().y + (height - gray) / 2});
    column.skip(height);
}

void addLayers(Column& column) {
    column.heading("LAYERS");
    const double tile = column.metrics().tile;
    const auto first = column.tiles(
        {"rounded", "border", "shadow", "all three", "gradient", "masked", "rotated", "stretched"});
    auto plain = [&](View& into) {
        into.setBackgroundColor(kPurple);
        return &into.layer();
    };
    plain(*first[0])->setCornerRadius(12);
    Layer* bordered = plain(*first[1]);
    first[1]->setBackgroundColor(kPale);
    bordered->setBorderWidth(3);
    bordered->setBorderColor(kPurple);
    Layer* shadowed = plain(*first[2]);
    shadowed->setShadowOpacity(0.6);
    shadowed->setShadowOffset({0, 3});
    shadowed->setShadowRadius(4);
    Layer* all = plain(*first[3]);
    first[3]->setBackgroundColor(kPale);
    all->setCornerRadius(12);
    all->setBorderWidth(2);
    all->setBorderColor(kPurple);
    all->setShadowOpacity(0.6);
    all->setShadowOffset({0, 3});
    all->setShadowRadius(4);
    auto gradient = std::make_shared<GradientLayer>();
    gradient->setFrame({0, 0, tile, tile});
    gradient->setColors({Color::rgba8(0xff, 0xd2, 0x3f), Color::rgba8(0xe0, 0x4f, 0x5f), kPurple});
    first[4]->layer().addSublayer(gradient);

    // A round crop of a picture wider than the tile.
    View& masked = *first[5];
    masked.layer().setCornerRadius(tile / 2);
    masked.layer().setMasksToBounds(true);
    masked.setBackgroundColor(kPale);
    auto picture = std::make_shared<ImageView>(Rect{-tile / 2, 0, tile * 2, tile});
    picture->setImage(Image::imageNamed("gallery-picture"));
    picture->setContentMode(ContentMode::ScaleAspectFill);
    masked.addSubview(picture);
    // A view and its label turned by 15 degrees about the centre.
    View& turned = *first[6];
    auto card = std::make_shared<View>(Rect{tile * 0.1, tile * 0.25, tile * 0.8, tile * 0.5});
    card->setBackgroundColor(kPurple);
    card->layer().setCornerRadius(4);
    auto text = std::make_shared<Label>(card->bounds());
    text->setText("15°");
    text->setFont({"HelveticaNeue-Bold", 14});
    text->setTextColor(Color::white());
    text->setTextAlignment(TextAlignment::Center);
    card->addSubview(text);
    card->setTransform(AffineTransform::makeRotation(15 * std::numbers::pi / 180));
    turned.addSubview(card);
    // A 21-point-wide drawing stretched between its 10-point caps.
    View& stretched = *first[7];
    auto bar = std::make_shared<ImageView>(Rect{0, (tile - 32) / 2, tile, 32});
    bar->setImage(Image::resizableImage(Image::imageNamed("gallery-button"), {0, 10, 0, 10}));
    stretched.addSubview(bar);
}

void buildGallery(Window& window, UserInterfaceIdiom idiom) {
    window.setBackgroundColor(Color::white());
    const Rect area = Screen::mainScreen().applicationFrame();
    // The tablet has room for larger tiles and every layer in one row.
    const bool tablet = idiom == UserInterfaceIdiom::Pad;
    const Metrics metrics = tablet ? Metrics{80, 10, 11} : Metrics{44, 4, 9};
    const double margin = tablet ? 20 : 10;
    Column column(window, area.origin.x + margin, area.origin.y, area.width() - 2 * margin, metrics);
    addLabels(column);
    addImageViews(column);
    addControls(column);
    addIndicators(column);
    addLayers(column);
}

}  // namespace

PELLAM_SCREEN("gallery", buildGallery);

}  // namespace pellam::screens
