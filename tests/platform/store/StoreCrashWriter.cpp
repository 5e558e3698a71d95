// Saves in a loop until it is killed: each save adds a batch of items and
// bumps the counter, and writes one byte to stdout once the save returned.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "CrashModel.h"
#include "platform/store/Context.h"

using namespace pellam::store;

// Opens the store at the path in argv[1] and keeps saving batches on a private context until the
// process is killed or a step fails. A batch, its items and the raised counter go into the same
// save, and the byte follows only after that save succeeded. A reader counting bytes thus has a
// lower bound on finished saves, as a kill can fall between save and write. Exit status 2 means
// wrong arguments, 1 a failed open, fetch or save.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto coordinator = Coordinator::open(argv[1], test::crashModel());
    if (!coordinator) {
        std::fprintf(stderr, "%s\n", coordinator.error().description.c_str());
        return 1;
    }
    auto ctx = Context::create(ConcurrencyType::PrivateQueue, *coordinator);
    int status = 0;
    ctx->performAndWait([&] {
        auto counters = ctx->fetch(FetchRequest("Counter"));
        if (!counters) return void(status = 1);
        ObjectPtr counter = counters->empty() ? *ctx->insert("Counter") : counters->front();
        // Continues from the stored count: with saves at 5, the next batch gets number 5 and the
        // counter becomes 6.
        for (std::int64_t n = counter->integerValue("saves").value_or(0);; ++n) {
            auto batch = *ctx->insert("Batch");
            (void)batch->setInteger("number", n);
            for (int i = 0; i < test::kItemsPerBatch; ++i) {
                auto item = *ctx->insert("Item");
                (void)item->setInteger("value", i);
                (void)item->setString("text", std::string(200, static_cast<char>('a' + i)));
                (void)batch->addToMany("items", item);
            }
            (void)counter->setInteger("saves", n + 1);
            if (auto r = ctx->save(); !r) {
                std::fprintf(stderr, "%s\n", r.error().description.c_str());
                return void(status = 1);
            }
            char byte = 1;
            // A failed write ends the loop with status still 0.
            if (write(STDOUT_FILENO, &byte, 1) != 1) return;
        }
    });
    return status;
}
