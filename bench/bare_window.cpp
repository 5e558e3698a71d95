// pellam-bare-window: the start-up benchmark's baseline, the least a Qt
// Quick program does to show something: a QQuickWindow of the client's
// window size (a phone at scale 2) showing one rectangle.
//
// Prints "frame" on standard output once its first frame has been
// rendered, then waits until its standard input ends, so that whoever
// started it can look at the process as it is at that frame, and quits.
// Renders as the environment says; the benchmark sets the same settings
// for it as for the client (offscreen, software renderer, basic loop).
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRectangleNode>

namespace {

class Rectangle : public QQuickItem {
  public:
    explicit Rectangle(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node = static_cast<QSGRectangleNode*>(old);
        if (!node) node = window()->createRectangleNode();
        node->setRect(boundingRect());
        node->setColor(QColor(0x30, 0x60, 0xc0));
        return node;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(640, 1136);
    Rectangle rectangle(window.contentItem());
    rectangle.setPosition({40, 80});
    rectangle.setSize({560, 112});
    bool reported = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&] {
        if (reported) return;
        reported = true;
        std::printf("frame\n");
        std::fflush(stdout);
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            break;
        }
        QCoreApplication::exit(0);
    });
    window.show();
    return app.exec();
}
