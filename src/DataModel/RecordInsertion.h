// A new record of an entity in a context, inside the context's
// perform-and-wait, so it may be called from any thread; `fill` sets its
// values there. Nothing is saved. Null (logged) without a context or when
// the insert fails.
#pragma once

#include <functional>
#include <memory>

#include "DataModel/ContextAccess.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"

namespace pellam {

template <typename T>
std::shared_ptr<T> insertRecord(const std::shared_ptr<store::Context>& context, const char* entity,
                                const std::function<void(T&)>& fill = {}) {
    if (!context) {
        LOG_ERROR("No {} record can be made: there is no store context", entity);
        return nullptr;
    }
    std::shared_ptr<T> record;
    context->performAndWait([&] {
        auto inserted = context->insert(entity);
        if (!inserted) {
            LOG_ERROR("Inserting a {} record failed: {}", entity, inserted.error().description);
            return;
        }
        record = recordCast<T>(*inserted);
        if (record && fill) fill(*record);
    });
    return record;
}

}  // namespace pellam
