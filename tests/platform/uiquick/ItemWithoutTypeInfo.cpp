// Built without RTTI, as some libraries that put items of their own in the
// scene are (a web engine's): its vtable carries no type information, so a
// dynamic_cast on one crashes.
#include "ItemWithoutTypeInfo.h"

namespace {

class ItemWithoutTypeInfo : public QQuickItem {
  public:
    explicit ItemWithoutTypeInfo(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, false); }
};

}  // namespace

QQuickItem* makeItemWithoutTypeInfo(QQuickItem* parent) {
    return new ItemWithoutTypeInfo(parent);
}
