// What the view setters tell the open animation block (internal to the ui
// library).
#pragma once

namespace pellam::ui {
class View;
namespace detail {
// Called by a view setter just before it changes an animatable value: inside
// an animation block the change is noted, to animate when the block closes.
void willChangeAnimatable(View& view, const char* key);
}  // namespace detail
}  // namespace pellam::ui
