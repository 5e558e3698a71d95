// What the store's tests share: a small mail-like model, a temporary folder
// for store files, and a coordinator with contexts on a fresh file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/store/Context.h"
#include "platform/store/Coordinator.h"
#include "platform/store/StoreTestValues.h"

namespace pellam::store::test {

// Account 1-n Folder 1-n Message; Message 1-1 sender Recipient; Message
// ordered 1-n "to" Recipient; Folder cascade-deletes its notes. From
// version 3 the store keeps a count of messages per folder and flags.
inline const Model& mailModel(int version = 3) {
    auto build = [](int v) {
        auto* m = new Model("MailTest", v);
        m->entity("Account")
            .string("email")
            .indexed()
            .boolean("confirmDelete")
            .uint64("featureFlags")
            .toMany("folders", "Folder", "account");
        auto folder = m->entity("Folder");
        folder.string("fid")
            .indexed()
            .string("name")
            .attribute("displayOrder", AttributeType::Integer, std::int64_t{99})
            .toOne("account", "Account", "folders")
            .toMany("messages", "Message", "folder");
        if (v >= 2)
            folder.attribute("sortKey", AttributeType::Integer, std::int64_t{7})
                .toMany("notes", "Note", "folder", DeleteRule::Cascade);
        auto message = m->entity("Message");
        message.string("mid")
            .real("received")
            .indexed()
            .boolean("isRead")
            .boolean("locallyDeleted")
            .boolean("retrieved")
            .integer("size")
            .uint64("msgType")
            .binary("blob")
            .toOne("folder", "Folder", "messages")
            .toOne("sender", "Recipient", "sender")
            .orderedToMany("to", "Recipient", "to", DeleteRule::Cascade);
        if (v >= 2) message.string("snippet");
        if (v >= 3) message.keptCount("listed", {"folder", "retrieved", "locallyDeleted"});
        m->entity("Recipient")
            .string("email")
            .string("name")
            .toOne("sender", "Message", "sender")
            .toOne("to", "Message", "to");
        if (v >= 2) m->entity("Note").string("text").toOne("folder", "Folder", "notes");
        m->finalize();
        return m;
    };
    static const Model* v1 = build(1);
    static const Model* v2 = build(2);
    static const Model* v3 = build(3);
    return version == 1 ? *v1 : version == 2 ? *v2 : *v3;
}

// The seed of a randomised test: PELLAM_TEST_SEED when it is set, to replay
// a failure, a fresh one otherwise. Show it with every failure through
// seedTrace().
inline std::uint64_t testSeed() {
    if (const char* fixed = std::getenv("PELLAM_TEST_SEED")) return std::stoull(fixed);
    return std::random_device{}();
}
inline std::string seedTrace(std::uint64_t seed) {
    return "random seed " + std::to_string(seed) + " (PELLAM_TEST_SEED=" + std::to_string(seed) +
           " replays it)";
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pellam-store-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A store on a fresh file with two private contexts.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto c = Coordinator::open(dir.file("Test.sqlite"), mailModel());
        ASSERT_TRUE(c.ok()) << c.error().description;
        coordinator = *c;
        ctx = Context::create(ConcurrencyType::PrivateQueue, coordinator, "a");
        other = Context::create(ConcurrencyType::PrivateQueue, coordinator, "b");
    }

    // Runs inside ctx (the usual way private contexts are used).
    void in(const std::shared_ptr<Context>& c, const std::function<void()>& fn) { c->performAndWait(fn); }

    static ObjectPtr insert(Context& c, const std::string& entity) {
        auto o = c.insert(entity);
        EXPECT_TRUE(o.ok());
        return o.ok() ? *o : nullptr;
    }
    // A message with its mid and time received, as most fetch tests want one.
    static ObjectPtr insertMessage(Context& c, const std::string& mid, double received) {
        auto m = insert(c, "Message");
        if (!m) return nullptr;
        must(m->setString("mid", mid));
        must(m->setDouble("received", received));
        return m;
    }
    static void must(const Result<void>& r) { EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().description); }
    static void saveOK(Context& c) {
        auto r = c.save();
        ASSERT_TRUE(r.ok()) << r.error().description;
    }
    static std::vector<ObjectPtr> all(Context& c, const std::string& entity,
                                      std::vector<SortDescriptor> sort = {}) {
        FetchRequest req(entity);
        req.sortDescriptors = std::move(sort);
        auto r = c.fetch(req);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().description);
        return r.ok() ? *r : std::vector<ObjectPtr>{};
    }
    static std::vector<std::string> strings(const std::vector<ObjectPtr>& objects, const std::string& key) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->stringValue(key).value_or("<none>"));
        return out;
    }

    TempDir dir;
    std::shared_ptr<Coordinator> coordinator;
    std::shared_ptr<Context> ctx, other;
};

}  // namespace pellam::store::test
