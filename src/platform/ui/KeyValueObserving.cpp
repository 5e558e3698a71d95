/*
 * Logs an error naming a key path that could not be matched to a notifier.
 */
#include "platform/ui/KeyValueObserving.h"

#include <string>

#include "platform/foundation/Log.h"

namespace pellam::ui {

void KeyValueObservable::logUnobservable(std::string_view keyPath) const {
    LOG_ERROR("no observable property \"{}\" of that type here; nothing is observed", std::string(keyPath));
}

}  // namespace pellam::ui
