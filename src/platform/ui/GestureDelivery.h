// How touches reach gesture recognizers and views: a new touch goes to the
// enabled recognizers of the hit view and of its ancestors (nearest first),
// then to the view, unless a recognizer holds the view's touches back
// (delaysTouchesBegan, delaysTouchesEnded) or has cancelled them
// (cancelsTouchesInView). TouchInput calls these; recognizers call back
// into them as they decide.
#pragma once

#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Responder.h"

namespace pellam::ui::gestures {

void touchBegan(const TouchPtr& touch, View* hit, const Event& event);
void touchMoved(const TouchPtr& touch, const Event& event);
// The touch's phase says whether it ended or was cancelled.
void touchFinished(const TouchPtr& touch, const Event& event);

// The recognizers that watch touches now or whose gesture is not reset yet.
std::vector<GestureRecognizerPtr> participants();
bool isParticipating(const GestureRecognizer& recognizer);
// The views stop hearing of the touches the recognizer watched: those that
// heard their beginning get touchesCancelled.
void cancelTouchesInViews(const GestureRecognizer& recognizer);
// The touches that began on `view` or inside it stop reaching it: a view
// put to another use while a finger is down (a table's row reused for
// another row) must not take a tap meant for what it showed. Those that
// heard their beginning get touchesCancelled; the recognizers still follow
// the finger.
void cancelTouchesInView(View& view);
// Hands held touches to their views once nothing holds them any more, and
// resets the recognizers whose gesture is over.
void settle();

}  // namespace pellam::ui::gestures
