/*
 * Keeps a mail store in memory and fills it from JSON fixtures or a seeded generator. A folder
 * holds its messages in an ordered map for listing, plus an index from mid to that map's key, and
 * the two have to change together. Fixture and generated messages both pass through deliver(),
 * which fills in missing ids from one shared counter before the folder stores them. Loading goes
 * account, folders, messages, generator, because the later steps look up what the earlier ones
 * made.
 */
#include "Mailbox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "Text.h"

namespace pellam::testservice {

const char* const kSystemFolders[][2] = {
    {"Inbox", "Inbox"}, {"Draft", "Draft"}, {"Sent", "Sent"}, {"%40B%40Bulk", "Bulk"}, {"Trash", "Trash"},
};

std::size_t Message::size() const {
    std::size_t n = subject.size() + body.size();
    for (const auto& a : attachments) n += a.data.size();
    return n;
}

std::string Message::snippet() const {
    std::string text = body.substr(0, 160);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The bits add up: a read message with one attachment gives 4 + 16 = 20.
std::uint32_t stateBits(const Message& m) {
    return (m.replied ? 1u : 0u) | (m.flagged ? 2u : 0u) | (m.read ? 4u : 0u) | (m.forwarded ? 8u : 0u) |
           (m.attachments.empty() ? 0u : 16u);
}

std::size_t Folder::unread() const {
    std::size_t n = 0;
    for (const auto& [key, m] : ordered_) n += m.read ? 0 : 1;
    return n;
}

std::size_t Folder::size() const {
    std::size_t n = 0;
    for (const auto& [key, m] : ordered_) n += m.size();
    return n;
}

// Goes from mid to key to message. The pointer stays good until the message is removed, as map
// nodes do not move. Changing received through it does not reorder the folder, since add() fixed
// the key, and changing mid would leave the index with the old one.
Message* Folder::find(const std::string& mid) {
    auto it = byMid_.find(mid);
    return it == byMid_.end() ? nullptr : &ordered_.at(it->second);
}

const Message* Folder::find(const std::string& mid) const {
    auto it = byMid_.find(mid);
    return it == byMid_.end() ? nullptr : &ordered_.at(it->second);
}

// Negating the date makes the ascending map list the newest first, and for equal dates the higher
// seq sorts first. Adding dates 100, 200, 200 gives keys (-100, 0), (-200, 1), (-200, 2), listed
// as third, second, first.
Message& Folder::add(Message m) {
    if (byMid_.count(m.mid)) throw std::logic_error("duplicate mid " + m.mid + " in " + fid_);
    Key key{-m.received, nextSeq_++};
    // Has to come before the next line, which moves m and its mid away.
    byMid_.emplace(m.mid, key);
    return ordered_.emplace(key, std::move(m)).first->second;
}

std::optional<Message> Folder::remove(const std::string& mid) {
    auto it = byMid_.find(mid);
    if (it == byMid_.end()) return std::nullopt;
    // Taking the node out lets the message be moved to the caller, not copied. The key is read
    // through the index entry, so that entry may be erased only afterwards.
    auto node = ordered_.extract(it->second);
    byMid_.erase(it);
    return std::move(node.mapped());
}

void Folder::clear() {
    ordered_.clear();
    byMid_.clear();
}

// Positions past the end shorten the result: with 5 messages, start 3 and n 10 return the last
// two. The walk begins at the newest message, so its cost grows with start.
std::vector<const Message*> Folder::window(std::size_t start, std::size_t n) const {
    std::vector<const Message*> out;
    if (start >= ordered_.size()) return out;
    auto it = std::next(ordered_.begin(), static_cast<std::ptrdiff_t>(start));
    // Comparing the number collected with n avoids computing start + n, which could overflow for a
    // huge n.
    for (; it != ordered_.end() && out.size() < n; ++it) out.push_back(&it->second);
    return out;
}

Folder* Account::folder(const std::string& fid) {
    for (auto& f : folders)
        if (f->fid() == fid) return f.get();
    return nullptr;
}

// An fid already present wins: its folder comes back unchanged, and the given name and system flag
// are ignored.
Folder& Account::addFolder(const std::string& fid, const std::string& name, bool system) {
    if (Folder* f = folder(fid)) return *f;
    folders.push_back(std::make_unique<Folder>(fid, name, system));
    return *folders.back();
}

// False covers both an unknown fid and a system folder. On success the folder's messages go with
// it, while their mids still count as issued.
bool Account::removeFolder(const std::string& fid) {
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f->fid() == fid; });
    if (it == folders.end() || (*it)->system()) return false;
    folders.erase(it);
    return true;
}

const StoredAttachment* Account::attachment(const std::string& id) const {
    const StoredAttachment* found = nullptr;
    for (const auto& f : folders) {
        f->forEach([&](const Message& m) {
            // forEach cannot be stopped early, so later messages are skipped here and the newest
            // match in the folder is kept.
            if (found) return;
            for (const auto& a : m.attachments)
                if (a.id == id) found = &a;
        });
        if (found) return found;
    }
    return nullptr;
}

bool Account::ownsAddress(const std::string& address) const {
    auto same = [&](const std::string& other) { return lowercase(other) == lowercase(address); };
    if (same(email)) return true;
    if (std::any_of(aliases.begin(), aliases.end(), same)) return true;
    return std::any_of(sendingAddresses.begin(), sendingAddresses.end(),
                       [&](const SendingAddress& s) { return same(s.email); });
}

Account& Mailbox::addAccount(const std::string& email, const std::string& password) {
    if (account(email)) throw std::runtime_error("account " + email + " given twice");
    auto a = std::make_unique<Account>();
    a->email = email;
    a->password = password;
    for (const auto& f : kSystemFolders) a->addFolder(f[0], f[1], true);
    accounts_.push_back(std::move(a));
    return *accounts_.back();
}

Account* Mailbox::account(const std::string& email) {
    for (auto& a : accounts_)
        if (lowercase(a->email) == lowercase(email)) return a.get();
    return nullptr;
}

Account* Mailbox::accountForLogin(const std::string& login) {
    // Primary addresses of all accounts are tried first, so an address beats the same text used as
    // another account's alias.
    if (Account* a = account(login)) return a;
    for (auto& a : accounts_)
        for (const auto& alias : a->aliases)
            if (lowercase(alias) == lowercase(login)) return a.get();
    return nullptr;
}

std::vector<Account*> Mailbox::accounts() {
    std::vector<Account*> out;
    for (auto& a : accounts_) out.push_back(a.get());
    return out;
}

std::string Mailbox::newMid() {
    // Service ids carry characters that need escaping in a URL, as the real
    // ones do; clients must encode them where they build addresses.
    const auto n = static_cast<unsigned long long>(++counter_);
    char buf[48];
    // The counter makes the text differ each time; the tail is the low 16 bits of its product with
    // the constant. Counter values 1 and 2 give "1_1_AB+c/79b1" and "1_2_AB+c/f362". The longest
    // result has 32 characters, so the buffer does not cut it.
    std::snprintf(buf, sizeof buf, "1_%llu_AB+c/%04llx", n, (n * 2654435761u) & 0xffff);
    issuedMids_.insert(buf);
    return buf;
}

// Shares the counter with newMid(), so in an empty mailbox a first message with one attachment
// takes number 1 for its mid, then "i2" and "a3".
std::string Mailbox::newId(char kind) {
    std::string id(1, kind);
    id += std::to_string(++counter_);
    return id;
}

std::string Mailbox::newImid() {
    return newId('i');
}
std::string Mailbox::newAttachmentId() {
    return newId('a');
}
std::string Mailbox::newUploadId() {
    return newId('u') + randomHex(8);
}

// Ids already set are kept, so a message removed from one folder and delivered to another keeps
// its mid and attachment ids.
Message& Mailbox::deliver(Folder& folder, Message m) {
    if (m.mid.empty()) m.mid = newMid();
    issuedMids_.insert(m.mid);
    if (m.imid.empty()) m.imid = newImid();
    // Counts positions, also past attachments that bring their own pid: three attachments of which
    // the second has "7" end up with "2", "7" and "4".
    int pid = 2;
    for (auto& a : m.attachments) {
        if (a.id.empty()) a.id = newAttachmentId();
        if (a.pid.empty()) a.pid = std::to_string(pid);
        ++pid;
    }
    return folder.add(std::move(m));
}

// ---------------------------------------------------------------- fixtures

namespace {

// The fallback covers a missing key, a value that is not a string and a j that is no object, for
// which find() gives end(). A present but empty string is returned as it is.
std::string str(const nlohmann::json& j, const char* key, std::string fallback = {}) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

Address address(const nlohmann::json& j) {
    if (j.is_string()) return {j.get<std::string>(), ""};
    return {str(j, "email"), str(j, "name")};
}

std::vector<Address> addresses(const nlohmann::json& j, const char* key) {
    std::vector<Address> out;
    auto it = j.find(key);
    if (it != j.end() && it->is_array())
        for (const auto& e : *it) out.push_back(address(e));
    return out;
}

// Leaves id and pid empty for deliver() to fill. base64 takes precedence over text; with neither,
// an image gets the tiny PNG and another type no bytes.
StoredAttachment attachmentFrom(const nlohmann::json& j) {
    StoredAttachment a;
    a.name = str(j, "name", "attachment");
    a.type = str(j, "type", "application");
    a.subtype = str(j, "subtype", "octet-stream");
    if (j.contains("base64"))
        a.data = base64Decode(str(j, "base64"));
    else if (j.contains("text"))
        a.data = str(j, "text");
    else if (a.type == "image")
        a.data = tinyPng();
    return a;
}

Message messageFrom(const nlohmann::json& j) {
    Message m;
    m.mid = str(j, "mid");
    m.imid = str(j, "imid");
    m.from = address(j.value("from", nlohmann::json::object()));
    m.to = addresses(j, "to");
    m.cc = addresses(j, "cc");
    m.bcc = addresses(j, "bcc");
    m.replyTo = addresses(j, "replyTo");
    m.subject = str(j, "subject");
    m.body = str(j, "body");
    m.contentType = str(j, "contentType", "text/plain");
    m.apparentlyTo = str(j, "apparentlyTo");
    // Unlike str(), value() throws when the key holds a string. Undated messages share one date,
    // so the one listed last in the fixture comes first in its folder.
    m.received = j.value("received", 1.7e9);
    m.read = flag(j, "read");
    m.flagged = flag(j, "flagged");
    m.replied = flag(j, "replied");
    m.forwarded = flag(j, "forwarded");
    if (auto it = j.find("attachments"); it != j.end() && it->is_array())
        for (const auto& a : *it) m.attachments.push_back(attachmentFrom(a));
    return m;
}

}  // namespace

// Accounts are added as they are read, so an exception part way leaves the earlier ones, and the
// one in progress, in the mailbox.
void loadFixture(Mailbox& mailbox, const nlohmann::json& fixture) {
    if (!fixture.is_object() || !fixture.contains("accounts") || !fixture["accounts"].is_array())
        throw std::runtime_error("a fixture is an object with an \"accounts\" array");
    for (const auto& ja : fixture["accounts"]) {
        const std::string email = str(ja, "email");
        if (email.empty()) throw std::runtime_error("a fixture account needs an \"email\"");
        Account& a = mailbox.addAccount(email, str(ja, "password"));
        if (auto it = ja.find("aliases"); it != ja.end() && it->is_array())
            for (const auto& alias : *it) a.aliases.push_back(alias.get<std::string>());
        a.login = str(ja, "login", email.substr(0, email.find('@')));
        a.firstName = str(ja, "firstName");
        a.lastName = str(ja, "lastName");
        a.displayName = str(ja, "displayName", (a.firstName + " " + a.lastName));
        a.farm = str(ja, "farm", "f1");
        a.attachmentServer = str(ja, "attachmentServer", "attach.pellam.test");
        a.intl = str(ja, "intl", "us");
        a.hasBrellix = flag(ja, "hasBrellix");
        if (auto it = ja.find("locked"); it != ja.end() && it->is_number_integer())
            a.lockedStatus = it->get<int>();
        // An empty array counts as given and leaves the account without sending addresses; a
        // missing or non-array value brings in the primary address.
        if (auto it = ja.find("sendingAddresses"); it != ja.end() && it->is_array())
            for (const auto& s : *it)
                a.sendingAddresses.push_back({str(s, "email"), str(s, "name"), str(s, "replyTo")});
        else
            a.sendingAddresses.push_back({email, a.displayName, ""});
        if (auto it = ja.find("contacts"); it != ja.end() && it->is_array()) a.contacts = *it;
        if (ja.contains("profileImageBase64"))
            a.profileImage = base64Decode(str(ja, "profileImageBase64"));
        else if (!flag(ja, "noProfileImage"))
            a.profileImage = tinyPng();
        if (auto it = ja.find("folders"); it != ja.end() && it->is_array())
            for (const auto& f : *it) {
                const std::string name = str(f, "name");
                a.addFolder(str(f, "fid", percentEncode(name)), name, flag(f, "system"));
            }
        if (auto it = ja.find("messages"); it != ja.end() && it->is_array())
            for (const auto& jm : *it) {
                const std::string fid = str(jm, "folder", "Inbox");
                // Looked up by fid, not by name: mail for the Bulk folder has to say
                // "%40B%40Bulk".
                Folder* f = a.folder(fid);
                if (!f) throw std::runtime_error("fixture message in unknown folder " + fid);
                mailbox.deliver(*f, messageFrom(jm));
            }
        if (auto it = ja.find("generate"); it != ja.end() && it->is_object()) {
            GeneratorOptions g;
            g.messages = it->value("messages", g.messages);
            g.folder = it->value("folder", g.folder);
            g.seed = it->value("seed", g.seed);
            g.attachmentEvery = it->value("attachmentEvery", g.attachmentEvery);
            generateMessages(mailbox, a, g);
        }
    }
}

void loadFixtureFile(Mailbox& mailbox, const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read fixture " + path);
    // With exceptions turned off, a syntax error yields a discarded value, which is tested below
    // so that the error can name the path.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) throw std::runtime_error("fixture " + path + " is not JSON");
    loadFixture(mailbox, j);
}

// ---------------------------------------------------------------- generator

void generateMessages(Mailbox& mailbox, Account& account, const GeneratorOptions& options) {
    static const char* const kFirst[] = {"Ada", "Brook", "Cyril", "Dana", "Emil", "Farah", "Gus", "Hana"};
    static const char* const kLast[] = {"Moss", "Ito", "Okafor", "Lind", "Varga", "Perez", "Chen", "Roy"};
    static const char* const kTopics[] = {"Quarterly report", "Lunch on Friday", "Invoice",    "Trip photos",
                                          "Build failed",     "Meeting notes",   "Re: budget", "Welcome"};
    // The C++ standard fixes this engine's output, and % is used instead of a library
    // distribution, so a seed gives the same draws on any platform. Each message takes four draws
    // in a fixed order; adding or moving one changes the mail that existing seeds produce.
    std::mt19937 rng(options.seed);
    std::vector<Folder*> targets;
    if (options.folder == "*") {
        // System folders cannot be removed, so an account from addAccount has targets here and the
        // modulo below does not divide by zero.
        for (auto& f : account.folders) targets.push_back(f.get());
    } else {
        Folder* f = account.folder(options.folder);
        if (!f) throw std::runtime_error("generator: unknown folder " + options.folder);
        targets.push_back(f);
    }
    const Address owner{account.email, account.displayName};
    for (std::size_t i = 0; i < options.messages; ++i) {
        Message m;
        const auto first = kFirst[rng() % 8];
        const auto last = kLast[rng() % 8];
        m.from = {lowercase(std::string(first) + "." + last) + "@example.test",
                  std::string(first) + " " + last};
        m.to = {owner};
        m.subject = std::string(kTopics[rng() % 8]) + " #" + std::to_string(i);
        m.body = "Hello,\nthis is message " + std::to_string(i) + " of the generated mailbox.\n" + first;
        m.received = options.newest - 60.0 * static_cast<double>(i);
        const auto bits = rng();
        // Separate bits of one draw decide the states: bit 0 set means read, bits 1 to 4 clear
        // mean flagged (one in 16), bits 5 and 6 clear mean replied (one in four). A draw of 33 is
        // read and flagged but not replied, as 33 & 96 is 32.
        m.read = bits & 1;
        m.flagged = (bits & 30) == 0;
        m.replied = (bits & 96) == 0;
        // Zero is tested first because % by zero is undefined. With 3, messages 0, 3 and 6 get a
        // photo.
        if (options.attachmentEvery && i % options.attachmentEvery == 0)
            m.attachments.push_back(
                {"", "", "photo" + std::to_string(i) + ".png", "image", "png", tinyPng()});
        mailbox.deliver(*targets[i % targets.size()], std::move(m));
    }
}

const std::string& tinyPng() {
    // Decoded on the first call and kept, so later calls return the same string.
    static const std::string png = base64Decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
    return png;
}

}  // namespace pellam::testservice
