#pragma once

#include <QQuickItem>

// An item, child of `parent` (as an object and in the scene), whose class
// has no run-time type information.
QQuickItem* makeItemWithoutTypeInfo(QQuickItem* parent);
