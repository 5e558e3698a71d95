// Opening the store file: a new file, an older schema version, and files
// that are not a store at all.
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "StoreTestSupport.h"

namespace pellam::store::test {
namespace {

std::string pragma(const std::string& path, const std::string& name) {
    sqlite3* db = nullptr;
    std::string out;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("PRAGMA " + name).c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The text belongs to the statement and is gone once it is finalized; out holds a copy by
    // then.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::string readAll(const std::string& path) {
    // A directory or a missing path reads as empty, before and after alike.
    if (!std::filesystem::is_regular_file(path)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Coordinator, NewFileIsAWalStoreOfTheModelsVersion) {
    TempDir dir;
    auto c = Coordinator::open(dir.file("New.sqlite"), mailModel());
    ASSERT_TRUE(c.ok()) << c.error().description;
    // WAL mode is recorded in the file, so a second connection sees it too.
    EXPECT_EQ(pragma(dir.file("New.sqlite"), "journal_mode"), "wal");
    EXPECT_EQ(pragma(dir.file("New.sqlite"), "user_version"), "3");
}

TEST(Coordinator, AFileHasOneCoordinatorAndSoOneWriterInTheProcess) {
    TempDir dir;
    auto first = Coordinator::open(dir.file("One.sqlite"), mailModel());
    ASSERT_TRUE(first.ok());
    // The same file spelled another way: it must be recognised by what the path leads to, not by
    // its text.
    auto again = Coordinator::open(dir.path().string() + "/./One.sqlite", mailModel());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
    // While first is alive, a model of another version is refused for its file.
    EXPECT_FALSE(Coordinator::open(dir.file("One.sqlite"), mailModel(1)).ok());
}

TEST(Coordinator, MigrationFromAnOlderVersionKeepsTheDataAndAddsWhatIsNew) {
    TempDir dir;
    const std::string path = dir.file("Old.sqlite");
    ObjectID folderID, messageID;
    {
        // The coordinator and context live in this block only; were they still around, opening the
        // file with version 2 would be refused.
        auto c = Coordinator::open(path, mailModel(1));
        ASSERT_TRUE(c.ok());
        auto ctx = Context::create(ConcurrencyType::PrivateQueue, *c);
        ctx->performAndWait([&] {
            auto f = *ctx->insert("Folder");
            auto m = *ctx->insert("Message");
            EXPECT_TRUE(f->setString("fid", "Inbox").ok());
            EXPECT_TRUE(m->setToOne("folder", f).ok());
            EXPECT_TRUE(m->setBool("isRead", false).ok());
            ASSERT_TRUE(ctx->save().ok());
            folderID = f->objectID();
            messageID = m->objectID();
        });
    }
    EXPECT_EQ(pragma(path, "user_version"), "1");

    auto c = Coordinator::open(path, mailModel(2));
    ASSERT_TRUE(c.ok()) << c.error().description;
    EXPECT_EQ(pragma(path, "user_version"), "2");
    auto ctx = Context::create(ConcurrencyType::PrivateQueue, *c);
    ctx->performAndWait([&] {
        // Identifiers are entity and key: the same records under the new model.
        auto f = ctx->existingObjectWithID(ObjectID(mailModel(2).find("Folder"), folderID.primaryKey()));
        auto m = ctx->existingObjectWithID(ObjectID(mailModel(2).find("Message"), messageID.primaryKey()));
        ASSERT_TRUE(f && m);
        EXPECT_EQ(f->stringValue("fid"), "Inbox");
        EXPECT_EQ(f->integerValue("sortKey"), 7);          // a new attribute reads its default
        EXPECT_EQ(m->value("snippet"), Value(NoValue{}));  // one without a default holds no value
        EXPECT_EQ(m->value("isRead"), Value(false));
        EXPECT_EQ(m->toOne("folder"), f);
        auto note = ctx->insert("Note");  // a new entity
        ASSERT_TRUE(note.ok());
        EXPECT_TRUE((*note)->setToOne("folder", f).ok());
        EXPECT_TRUE(m->setString("snippet", "hello").ok());
        ASSERT_TRUE(ctx->save().ok());
    });
    // The older model still opens the newer file and reads what it knows.
    c->reset();
    // c->reset() above empties the shared pointer inside the result. The context goes as well, so
    // that nothing keeps the version 2 coordinator alive when version 1 opens the file.
    ctx.reset();
    auto older = Coordinator::open(path, mailModel(1));
    ASSERT_TRUE(older.ok()) << older.error().description;
    // Opening with the older model must not take the file back to version 1.
    EXPECT_EQ(pragma(path, "user_version"), "2");
}

TEST(Coordinator, AFileThatIsNoStoreIsAnErrorAndStaysUntouched) {
    TempDir dir;
    // A store whose first page was overwritten.
    const std::string damaged = dir.file("Damaged.sqlite");
    {
        auto c = Coordinator::open(damaged, mailModel());
        ASSERT_TRUE(c.ok());
    }
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // The SQLite header fills the first 100 bytes and stays whole, so the file still looks
        // like a database; bytes 100 to 999, where the first page's content begins, become junk.
        f.seekp(100);
        std::string junk(900, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const std::string garbage = dir.file("Garbage.sqlite");
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the cases run.
    std::ofstream(garbage)
        << "This is a text file, not a database at all, and it is long enough to have a header.";
    const std::string foreign = dir.file("Foreign.sqlite");
    {
        sqlite3* db = nullptr;
        sqlite3_open(foreign.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me')", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    std::filesystem::create_directory(dir.path() / "Folder.sqlite");

    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"damaged store", damaged},
        {"not a database", garbage},
        {"another application's database", foreign},
        {"a directory", dir.file("Folder.sqlite")},
        {"a folder that does not exist", dir.file("missing/Store.sqlite")},
    };
    for (const auto& c : cases) {
        // Taken before the attempt, to show up anything that opening writes before it finds out
        // that the file is no store.
        std::string before = readAll(c.path);
        auto opened = Coordinator::open(c.path, mailModel());
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error().domain, "PellamStore") << c.what;
        EXPECT_FALSE(opened.error().description.empty()) << c.what;
        EXPECT_EQ(readAll(c.path), before) << c.what << ": the file was changed";
    }
    // The failed open must not leave the missing parent folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

}  // namespace
}  // namespace pellam::store::test
