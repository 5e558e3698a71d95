// The model the crash-safety test and its writer process share: each save
// adds one batch with a fixed number of items and moves a counter.
#pragma once

#include "platform/store/Model.h"

namespace pellam::store::test {

inline constexpr int kItemsPerBatch = 20;

inline const Model& crashModel() {
    static const Model* m = [] {
        auto* model = new Model("Crash", 1);
        model->entity("Counter").integer("saves");
        model->entity("Batch").integer("number").toMany("items", "Item", "batch");
        model->entity("Item").integer("value").string("text").toOne("batch", "Batch", "items");
        model->finalize();
        return model;
    }();
    return *m;
}

}  // namespace pellam::store::test
