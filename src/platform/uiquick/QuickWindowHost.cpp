#include "platform/uiquick/QuickWindowHost.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTransform>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <QScreen>
#include <QTouchEvent>

#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TouchInput.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/ViewRenderer.h"
#include "platform/uiquick/KeyInput.h"

namespace pellam::uiquick {

using ui::View;

namespace {

bool needsPicture(const View& view, const ui::LayerValues& shown) {
    const ui::Layer& layer = view.layer();
    if (layer.mask() || (view.clipsToBounds() && shown.cornerRadius > 0)) return true;
    for (const ui::LayerPtr& sublayer : layer.sublayers())
        if (!sublayer->owningView()) return true;
    return false;
}

void clearDirtyFlags(View& view) {
    view.clearDirtyFlags();
    for (const ui::ViewPtr& sub : view.subviews()) clearDirtyFlags(*sub);
}

// Mouse events carry no touch id; this one cannot clash with Qt's touch ids,
// which start at 0.
constexpr int kMouseTouchId = -1;

QColor qColor(const ui::Color& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// An affine transform of the model as an item transform (Qt's item
// transforms are about the item's origin; the matrix carries the centre).
class AffineItemTransform : public QQuickTransform {
  public:
    using QQuickTransform::QQuickTransform;
    void setMatrix(const QTransform& matrix) {
        if (matrix == matrix_) return;
        matrix_ = matrix;
        update();
    }
    void applyTo(QMatrix4x4* matrix) const override { *matrix *= QMatrix4x4(matrix_); }

  private:
    QTransform matrix_;
};

// What an item draws, copied from the model at sync so that drawing does not
// read the model.
struct Look {
    ui::LayerValues values;
    ui::ImagePtr contents;
    ui::Rect contentsFrame;
    // The view and everything in it drawn as one picture, for the views the
    // scene graph cannot show (set only for those).
    QImage flattened;
};

}  // namespace

class QuickWindowHost::Impl {
  public:
    class ViewItem;
    class HostWindow;

    Impl(QuickWindowHost& host);
    ~Impl();

    void sync();
    void syncView(View& view, ViewItem& item, ui::Point parentOrigin, bool parentMoved, bool all, bool fresh);
    ViewItem* itemFor(const ui::ViewPtr& view, QQuickItem* parent, bool& fresh);
    void destroyItem(ViewItem* item);
    void destroyChildItems(ViewItem& item);
    void syncLabel(const ui::Label& label, ViewItem& item);
    QSGTexture* imageTexture(const ui::ImagePtr& image);
    void deliverMouse(QMouseEvent& event);
    void deliverTouch(QTouchEvent& event);
    void deliverKey(QKeyEvent& event) {
        PELLAM_UI_CHECK_MAIN("the renderer");
        event.setAccepted(host_.window_->deliverKey(keyPressFromQt(event)));
    }
    ui::Point modelPoint(QPointF windowPoint) const;

    QuickWindowHost& host_;
    std::unique_ptr<HostWindow> window_;
    QQuickItem* screen_ = nullptr;  // scales points to pixels
    TextInputItem* textInput_ = nullptr;
    ViewItem* rootItem_ = nullptr;
    // Every view item, owned here: Qt's item tree does not own its items.
    std::unordered_map<const View*, std::unique_ptr<ViewItem>> items_;
    QQmlEngine engine_;
    std::unique_ptr<QQmlComponent> textComponent_;
    ui::TouchInput touches_;
    QMetaObject::Connection loopTurn_;
    // Image textures by image name and scale; unnamed images by their
    // pixels, which the entry keeps alive so the key cannot be reused.
    struct CachedTexture {
        std::shared_ptr<const ui::ImageBitmap> bitmap;
        std::unique_ptr<QSGTexture> texture;
    };
    std::map<std::pair<std::string, double>, CachedTexture> namedTextures_;
    std::map<const ui::ImageBitmap*, CachedTexture> unnamedTextures_;
};

class QuickWindowHost::Impl::ViewItem : public QQuickItem {
  public:
    ViewItem(Impl& impl, const ui::ViewPtr& view) : view_(view), key(view.get()), impl_(impl) {
        setFlag(ItemHasContents, true);
    }
    ~ViewItem() override = default;

    std::weak_ptr<View> view_;
    const View* key;      // the view's entry in the map
    bool synced = false;  // a new item takes everything from its view
    ui::Point boundsOrigin;
    Look look;
    QQuickItem* text = nullptr;  // a label's Text item
    AffineItemTransform* affine = nullptr;

    void setLook(Look next) {
        look = std::move(next);
        flatTexture_.reset();
        update();
    }
    bool isFlattened() const { return !look.flattened.isNull(); }

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

  private:
    QSGTexture* backgroundTexture(const QSizeF& size);

    Impl& impl_;
    QString backgroundKey_;
    std::unique_ptr<QSGTexture> background_;
    std::unique_ptr<QSGTexture> flatTexture_;
};

// The window's own event handling only collects raw input for the model:
// the model does hit testing, touch tracking and tap counting itself.
class QuickWindowHost::Impl::HostWindow : public QQuickWindow {
  public:
    explicit HostWindow(Impl& impl) : impl_(impl) {}

  protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                impl_.deliverMouse(static_cast<QMouseEvent&>(*event));
                return true;
            case QEvent::MouseButtonDblClick:
                // The second press of a double click already came as a press;
                // the model counts taps.
                return true;
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
                impl_.deliverTouch(static_cast<QTouchEvent&>(*event));
                return true;
            case QEvent::KeyPress:
                impl_.deliverKey(static_cast<QKeyEvent&>(*event));
                return true;
            case QEvent::KeyRelease:
                // Responders hear presses only (repeats included).
                return true;
            default:
                return QQuickWindow::event(event);
        }
    }

  private:
    Impl& impl_;
};

QuickWindowHost::Impl::Impl(QuickWindowHost& host)
    : host_(host), window_(std::make_unique<HostWindow>(*this)), touches_(host.window_) {
    textComponent_ = std::make_unique<QQmlComponent>(&engine_);
    // Qt Quick offers its Text item to C++ only through QML.
    textComponent_->setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
    // Without the QML modules installed labels stay empty; the rest draws.
    if (textComponent_->isError())
        LOG_ERROR("Qt Quick's Text item is missing: {}", textComponent_->errorString().toStdString());
    screen_ = new QQuickItem(window_->contentItem());
    textInput_ = new TextInputItem(
        window_->contentItem(),
        [this](const ui::KeyPress& press) { return host_.window_->deliverKey(press); },
        [this] { return host_.window_->firstResponder() != nullptr; });
    screen_->setTransformOrigin(QQuickItem::TopLeft);
    screen_->setScale(host.scale_);
    bool fresh = false;
    rootItem_ = itemFor(host.window_, screen_, fresh);

    // Frames only while the model has work for one: checked once at the end
    // of every loop turn, and again after every frame.
    loopTurn_ = QObject::connect(QAbstractEventDispatcher::instance(),
                                 &QAbstractEventDispatcher::aboutToBlock, window_.get(), [this] {
                                     if (window_->isVisible() && host_.wantsFrame()) window_->update();
                                 });
    QObject::connect(window_.get(), &QQuickWindow::afterAnimating, window_.get(), [this] {
        ui::runFramePass();
        sync();
        if (ui::needsFrame()) window_->update();
    });
}

QuickWindowHost::Impl::~Impl() {
    QObject::disconnect(loopTurn_);
    // Items go before the textures their nodes show, and the window before
    // the engine that made its Text items.
    items_.clear();
    namedTextures_.clear();
    unnamedTextures_.clear();
    window_.reset();
}

QuickWindowHost::Impl::ViewItem* QuickWindowHost::Impl::itemFor(const ui::ViewPtr& view, QQuickItem* parent,
                                                                bool& fresh) {
    auto found = items_.find(view.get());
    // An entry whose view has gone belongs to a view that lived at the same
    // address before.
    if (found != items_.end() && found->second->view_.lock() == view) {
        fresh = false;
        return found->second.get();
    }
    if (found != items_.end()) destroyItem(found->second.get());
    auto owned = std::make_unique<ViewItem>(*this, view);
    ViewItem* item = owned.get();
    item->setParentItem(parent);
    if (dynamic_cast<const ui::Label*>(view.get()) && textComponent_->isReady()) {
        QObject* made = textComponent_->beginCreate(engine_.rootContext());
        item->text = qobject_cast<QQuickItem*>(made);
        item->text->setParent(item);
        item->text->setParentItem(item);
        textComponent_->completeCreate();
    }
    items_[view.get()] = std::move(owned);
    fresh = true;
    return item;
}

void QuickWindowHost::Impl::destroyItem(ViewItem* item) {
    // Items own their children only as a scene, not as objects: every view
    // item inside goes with it, and the map forgets each.
    std::vector<const View*> doomed;
    std::vector<QQuickItem*> pending{item};
    while (!pending.empty()) {
        QQuickItem* next = pending.back();
        pending.pop_back();
        if (auto* viewItem = dynamic_cast<ViewItem*>(next)) doomed.push_back(viewItem->key);
        for (QQuickItem* child : next->childItems()) pending.push_back(child);
    }
    for (const View* key : doomed) items_.erase(key);
}

void QuickWindowHost::Impl::destroyChildItems(ViewItem& item) {
    for (QQuickItem* child : item.childItems())
        if (auto* viewItem = dynamic_cast<ViewItem*>(child)) destroyItem(viewItem);
}

void QuickWindowHost::Impl::sync() {
    PELLAM_UI_CHECK_MAIN("the renderer");
    textInput_->refresh();
    ui::Window& window = *host_.window_;
    const ui::Size size = window.bounds().size;
    const QSize pixels(static_cast<int>(std::ceil(size.width * host_.scale_)),
                       static_cast<int>(std::ceil(size.height * host_.scale_)));
    // Some platforms answer every resize, even to the same size, with an
    // expose, and an expose renders a frame that syncs again: resizing each
    // frame would keep the loop busy for ever.
    if (window_->size() != pixels) window_->resize(pixels);
    // Animations move presentation values without marking views, so while
    // anything animates every view is looked at.
    const bool all = ui::needsFrame();
    syncView(window, *rootItem_, window.bounds().origin, false, all, false);
}

void QuickWindowHost::Impl::syncView(View& view, ViewItem& item, ui::Point parentOrigin, bool parentMoved,
                                     bool all, bool fresh) {
    const unsigned flags = view.dirtyFlags();
    const ui::LayerValues shown = view.layer().presentation();
    // The software scene graph clips to rectangles only and has no
    // gradients: a view that masks to rounded bounds or through a mask
    // layer, or has layers of its own (gradients, decorations), is drawn
    // whole, with what is inside it, as one picture by the painter that
    // knows all of these.
    const bool flatten = needsPicture(view, shown);
    // Back from a picture, the items inside are made again.
    const bool unflattened = !flatten && item.isFlattened();
    const bool everything = fresh || !item.synced || all || unflattened || view.layer().hasAnimations();
    item.synced = true;
    bool moved = false;

    if (everything || parentMoved || (flags & ui::DirtyGeometry)) {
        const ui::AffineTransform& t = shown.transform;
        const bool isRoot = &view == host_.window_.get();
        if (isRoot) {
            item.setPosition({0, 0});
        } else if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
            const ui::Rect frame = shown.frame();
            item.setPosition({frame.origin.x - parentOrigin.x, frame.origin.y - parentOrigin.y});
            if (item.affine) item.affine->setMatrix({});
        } else {
            // Anchored at the centre, as the model's transform is.
            item.setPosition({0, 0});
            if (!item.affine) {
                item.affine = new AffineItemTransform(&item);
                item.affine->appendToItem(&item);
            }
            QTransform matrix;
            matrix.translate(shown.position.x - parentOrigin.x, shown.position.y - parentOrigin.y);
            matrix = QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty) * matrix;
            matrix = QTransform::fromTranslate(-shown.bounds.size.width / 2, -shown.bounds.size.height / 2) *
                     matrix;
            item.affine->setMatrix(matrix);
        }
        item.setSize({shown.bounds.size.width, shown.bounds.size.height});
        if (item.text) item.text->setSize(item.size());
        moved = !(item.boundsOrigin == shown.bounds.origin);
        item.boundsOrigin = shown.bounds.origin;
    }
    if (flatten) {
        if (everything || flags != 0 || !item.isFlattened()) {
            destroyChildItems(item);
            item.setOpacity(1);  // the picture has the view's alpha in it
            item.setVisible(!view.isHidden());
            item.setClip(false);
            item.setLook({shown, nullptr, {}, ui::renderViewToQImage(view, host_.scale_)});
        }
        clearDirtyFlags(view);
        return;
    }
    if (everything || (flags & (ui::DirtyAppearance | ui::DirtyContent | ui::DirtyGeometry))) {
        item.setOpacity(shown.opacity);
        item.setVisible(!view.isHidden());
        item.setClip(view.clipsToBounds());
        item.setLook({shown, view.layer().contents(), view.layer().contentsFrame(), {}});
        auto* label = dynamic_cast<const ui::Label*>(&view);
        if (label && item.text) syncLabel(*label, item);
    }
    const bool hierarchy = everything || (flags & ui::DirtyHierarchy);
    if (hierarchy) {
        std::vector<ViewItem*> wanted;
        qreal z = 1;  // a label's text sits at 0, under the subviews
        for (const ui::ViewPtr& sub : view.subviews()) {
            bool made = false;
            ViewItem* child = itemFor(sub, &item, made);
            child->setParentItem(&item);
            child->setZ(z++);
            wanted.push_back(child);
        }
        for (QQuickItem* child : item.childItems()) {
            auto* viewItem = dynamic_cast<ViewItem*>(child);
            if (viewItem && std::find(wanted.begin(), wanted.end(), viewItem) == wanted.end())
                destroyItem(viewItem);
        }
    }
    view.clearDirtyFlags();
    if (!hierarchy && !moved && !(flags & ui::DirtyDescendant)) return;
    for (const ui::ViewPtr& sub : view.subviews()) {
        bool made = false;
        ViewItem* child = itemFor(sub, &item, made);
        syncView(*sub, *child, shown.bounds.origin, moved, all, made || fresh);
    }
}

void QuickWindowHost::Impl::syncLabel(const ui::Label& label, ViewItem& item) {
    QQuickItem& text = *item.text;
    QFont font = ui::qFontFor(label.font());
    // Text items size fonts in points at the screen's logical resolution;
    // a model point is one item unit.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 72;
    font.setPointSizeF(label.font().pointSize * 72 / dpi);
    text.setProperty("text", QString::fromStdString(label.text()));
    text.setProperty("font", font);
    text.setProperty("color", qColor(label.textColor()));
    int horizontal = Qt::AlignLeft;
    if (label.textAlignment() == ui::TextAlignment::Center) horizontal = Qt::AlignHCenter;
    if (label.textAlignment() == ui::TextAlignment::Right) horizontal = Qt::AlignRight;
    text.setProperty("horizontalAlignment", horizontal);
    text.setProperty("verticalAlignment", static_cast<int>(Qt::AlignVCenter));
    const int lines = label.numberOfLines();
    text.setProperty("maximumLineCount", lines > 0 ? lines : std::numeric_limits<int>::max());
    const ui::LineBreakMode mode = label.lineBreakMode();
    const bool wraps = lines != 1;
    text.setProperty("wrapMode", wraps ? (mode == ui::LineBreakMode::CharacterWrap ? 4 /* WrapAnywhere */
                                                                                   : 3 /* Wrap */)
                                       : 0 /* NoWrap */);
    int elide = 3;  // ElideNone
    if (mode == ui::LineBreakMode::TruncatingHead) elide = 0;
    if (mode == ui::LineBreakMode::TruncatingTail) elide = 1;
    if (mode == ui::LineBreakMode::TruncatingMiddle) elide = 2;
    text.setProperty("elide", elide);
    text.setSize(item.size());
    text.setZ(0);
}

QSGTexture* QuickWindowHost::Impl::imageTexture(const ui::ImagePtr& image) {
    const QImage pixels = ui::qImageOf(*image);
    if (pixels.isNull()) return nullptr;
    CachedTexture* entry = nullptr;
    if (!image->name.empty()) {
        entry = &namedTextures_[{image->name, image->scale}];
    } else {
        entry = &unnamedTextures_[image->bitmap.get()];
        entry->bitmap = image->bitmap;
    }
    if (!entry->texture) entry->texture.reset(window_->createTextureFromImage(pixels));
    return entry->texture.get();
}

QSGTexture* QuickWindowHost::Impl::ViewItem::backgroundTexture(const QSizeF& size) {
    const ui::LayerValues& v = look.values;
    const double scale = impl_.host_.scale_;
    const QColor fill = v.backgroundColor ? qColor(*v.backgroundColor) : QColor(Qt::transparent);
    const QColor border = qColor(v.borderColor);
    const QString key = QStringLiteral("%1x%2 r%3 b%4 %5 %6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(v.cornerRadius)
                            .arg(v.borderWidth)
                            .arg(fill.rgba())
                            .arg(border.rgba());
    if (background_ && key == backgroundKey_) return background_.get();
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * scale)),
                       static_cast<int>(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QRectF rect({0, 0}, size);
    const double radius = std::min({v.cornerRadius, size.width() / 2, size.height() / 2});
    QPainterPath outline;
    outline.addRoundedRect(rect, radius, radius);
    painter.fillPath(outline, fill);
    if (v.borderWidth > 0) {
        // The border lies inside the bounds, following the corner.
        const double w = v.borderWidth;
        QPainterPath inner;
        const double innerRadius = std::max(0.0, radius - w);
        inner.addRoundedRect(rect.adjusted(w, w, -w, -w), innerRadius, innerRadius);
        painter.fillPath(outline.subtracted(inner), border);
    }
    painter.end();
    background_.reset(window()->createTextureFromImage(image));
    backgroundKey_ = key;
    return background_.get();
}

QSGNode* QuickWindowHost::Impl::ViewItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // A few nodes per view, rebuilt only when the view's look changed.
    delete old;
    auto* root = new QSGNode;
    const ui::LayerValues& v = look.values;
    const QRectF rect({0, 0}, size());
    if (isFlattened()) {
        if (!flatTexture_) flatTexture_.reset(window()->createTextureFromImage(look.flattened));
        QSGImageNode* node = window()->createImageNode();
        node->setTexture(flatTexture_.get());
        node->setRect(QRectF(QPointF(0, 0), QSizeF(look.flattened.size()) / impl_.host_.scale_));
        node->setFiltering(QSGTexture::Linear);
        root->appendChildNode(node);
        return root;
    }
    if (v.cornerRadius > 0 || v.borderWidth > 0) {
        if (!rect.isEmpty()) {
            QSGImageNode* node = window()->createImageNode();
            node->setTexture(backgroundTexture(rect.size()));
            node->setRect(rect);
            node->setFiltering(QSGTexture::Linear);
            root->appendChildNode(node);
        }
    } else if (v.backgroundColor && v.backgroundColor->alpha > 0) {
        QSGRectangleNode* node = window()->createRectangleNode();
        node->setRect(rect);
        node->setColor(qColor(*v.backgroundColor));
        root->appendChildNode(node);
    }
    if (look.contents) {
        if (QSGTexture* texture = impl_.imageTexture(look.contents)) {
            QSGImageNode* node = window()->createImageNode();
            node->setTexture(texture);
            const ui::Rect& f = look.contentsFrame;
            node->setRect(QRectF(f.origin.x, f.origin.y, f.size.width, f.size.height));
            node->setFiltering(QSGTexture::Linear);
            root->appendChildNode(node);
        }
    }
    return root;
}

ui::Point QuickWindowHost::Impl::modelPoint(QPointF windowPoint) const {
    const ui::Point origin = host_.window_->bounds().origin;
    return {windowPoint.x() / host_.scale_ + origin.x, windowPoint.y() / host_.scale_ + origin.y};
}

void QuickWindowHost::Impl::deliverMouse(QMouseEvent& event) {
    // Touch screens send mouse events made from their touches as well; the
    // touches themselves already came.
    if (event.pointingDevice() && event.pointingDevice()->type() != QInputDevice::DeviceType::Mouse) return;
    const ui::Point point = modelPoint(event.scenePosition());
    switch (event.type()) {
        case QEvent::MouseButtonPress:
            if (event.button() != Qt::LeftButton || touches_.isTracking(kMouseTouchId)) return;
            touches_.began(kMouseTouchId, point);
            break;
        case QEvent::MouseMove:
            if (touches_.isTracking(kMouseTouchId)) touches_.moved(kMouseTouchId, point);
            break;
        case QEvent::MouseButtonRelease:
            if (event.button() == Qt::LeftButton && touches_.isTracking(kMouseTouchId))
                touches_.ended(kMouseTouchId, point);
            break;
        default:
            break;
    }
}

void QuickWindowHost::Impl::deliverTouch(QTouchEvent& event) {
    for (const QEventPoint& p : event.points()) {
        const int id = p.id();
        const ui::Point point = modelPoint(p.scenePosition());
        if (event.type() == QEvent::TouchCancel) {
            if (touches_.isTracking(id)) touches_.cancelled(id);
            continue;
        }
        switch (p.state()) {
            case QEventPoint::Pressed:
                if (!touches_.isTracking(id)) touches_.began(id, point);
                break;
            case QEventPoint::Updated:
                if (touches_.isTracking(id)) touches_.moved(id, point);
                break;
            case QEventPoint::Released:
                if (touches_.isTracking(id)) touches_.ended(id, point);
                break;
            default:
                break;
        }
    }
}

// ---- the host ---------------------------------------------------------------------

QuickWindowHost::QuickWindowHost(ui::WindowPtr window, double scale)
    : window_(std::move(window)), scale_(scale > 0 ? scale : ui::Screen::mainScreen().scale()) {
    PELLAM_UI_CHECK_MAIN("the renderer");
    impl_ = std::make_unique<Impl>(*this);
    impl_->sync();
}

QuickWindowHost::~QuickWindowHost() = default;

QQuickWindow& QuickWindowHost::quickWindow() const {
    return *impl_->window_;
}

void QuickWindowHost::sync() {
    impl_->sync();
}

bool QuickWindowHost::wantsFrame() const {
    return window_->dirtyFlags() != 0 || ui::needsFrame();
}

QImage QuickWindowHost::screenshot() {
    impl_->sync();
    QImage image = impl_->window_->grabWindow();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool QuickWindowHost::writeScreenshot(const std::filesystem::path& png) {
    return screenshot().save(QString::fromStdString(png.string()), "PNG");
}

}  // namespace pellam::uiquick
