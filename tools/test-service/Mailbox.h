// The mail the test service holds: accounts with folders, messages, sending
// addresses, contacts and uploaded files, all in memory. The service's request
// handlers read and change it under the service's lock; tests may seed it
// directly before the client talks to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellam::testservice {

struct Address {
    std::string email;
    std::string name;
};

struct StoredAttachment {
    std::string id;   // the service's own id, stable across moves; names the download
    std::string pid;  // part id inside its message
    std::string name;
    std::string type;     // "image"
    std::string subtype;  // "png"
    std::string data;     // the bytes
};

struct Message {
    std::string mid;
    std::string imid;
    Address from;
    std::vector<Address> to, cc, bcc, replyTo;
    std::string subject;
    std::string body;
    std::string contentType = "text/plain";
    std::string apparentlyTo;
    double received = 0;  // seconds since 1970
    bool read = false;
    bool flagged = false;
    bool replied = false;
    bool forwarded = false;
    std::vector<StoredAttachment> attachments;

    std::size_t size() const;
    std::string snippet() const;
};

// State bits as the client describes what it holds: replied 1, flagged 2,
// read 4, forwarded 8, attachment 16.
std::uint32_t stateBits(const Message& m);

// A folder keeps its messages newest first; `seq` breaks ties of equal dates so
// that the order is stable.
class Folder {
  public:
    Folder(std::string fid, std::string name, bool system)
        : fid_(std::move(fid)), name_(std::move(name)), system_(system) {}

    const std::string& fid() const { return fid_; }
    const std::string& name() const { return name_; }
    bool system() const { return system_; }

    std::size_t count() const { return byMid_.size(); }
    std::size_t unread() const;
    std::size_t size() const;

    Message* find(const std::string& mid);
    const Message* find(const std::string& mid) const;
    // Adds a message; its mid must be new to the folder.
    Message& add(Message m);
    std::optional<Message> remove(const std::string& mid);
    void clear();

    // Newest first.
    template <typename F>
    void forEach(F&& f) const {
        for (const auto& [key, m] : ordered_) f(m);
    }
    // The messages at newest-first positions [start, start + n).
    std::vector<const Message*> window(std::size_t start, std::size_t n) const;

  private:
    struct Key {
        double negReceived;
        std::uint64_t seq;
        bool operator<(const Key& o) const {
            return negReceived != o.negReceived ? negReceived < o.negReceived : seq > o.seq;
        }
    };
    std::string fid_;
    std::string name_;
    bool system_;
    std::uint64_t nextSeq_ = 0;
    std::map<Key, Message> ordered_;
    std::unordered_map<std::string, Key> byMid_;
};

struct SendingAddress {
    std::string email;
    std::string name;
    std::string replyTo;
};

struct Upload {
    std::string name;
    std::string contentType;  // "image/png"
    std::string data;
    // Attached by an accepted send or save under single-use uploads: no
    // request may name it any more. Kept so tests can still see the file.
    bool usedUp = false;
};

struct Account {
    std::string email;  // primary address
    std::string password;
    std::vector<std::string> aliases;  // other names the user may sign in with
    std::string login;                 // "l"
    std::string firstName, lastName, displayName;
    std::string farm, attachmentServer, intl;
    bool hasBrellix = false;
    // A sign-in status (1213 or 1214) the account answers with, whatever
    // the password, until the unlock page is solved; 0 when not locked.
    int lockedStatus = 0;
    std::vector<SendingAddress> sendingAddresses;
    nlohmann::json contacts = nlohmann::json::array();  // served as the service spells them
    std::optional<std::string> profileImage;            // image bytes (PNG)
    // Folders in the order the service lists them.
    std::vector<std::unique_ptr<Folder>> folders;
    std::map<std::string, Upload> uploads;
    std::vector<nlohmann::json> pushSubscriptions;  // the parameters of each active subscription

    Folder* folder(const std::string& fid);
    Folder& addFolder(const std::string& fid, const std::string& name, bool system);
    bool removeFolder(const std::string& fid);
    // Finds the message wherever it is; attachments are looked up by their id.
    const StoredAttachment* attachment(const std::string& id) const;
    bool ownsAddress(const std::string& email) const;
};

// The service's system folders, made for every account.
extern const char* const kSystemFolders[][2];

class Mailbox {
  public:
    Mailbox() = default;
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // An account with the service's system folders.
    Account& addAccount(const std::string& email, const std::string& password);
    Account* account(const std::string& email);
    // By primary address or alias, case-insensitively.
    Account* accountForLogin(const std::string& login);
    std::vector<Account*> accounts();

    // New ids are unique in the whole mailbox.
    std::string newMid();
    // Whether the mailbox ever handed out this mid (new or given by a
    // fixture), whether or not a folder still holds it.
    bool issued(const std::string& mid) const { return issuedMids_.count(mid) != 0; }
    std::string newImid();
    std::string newAttachmentId();
    std::string newUploadId();

    // Gives the message new mid/imid (when empty) and attachment ids, then
    // stores it in the folder.
    Message& deliver(Folder& folder, Message m);

  private:
    std::string newId(char kind);

    std::vector<std::unique_ptr<Account>> accounts_;
    std::uint64_t counter_ = 0;
    std::unordered_set<std::string> issuedMids_;
};

// Seeds from a fixture document (the format is in fixtures/README.md).
// Throws std::runtime_error on a document that cannot be read.
void loadFixture(Mailbox& mailbox, const nlohmann::json& fixture);
void loadFixtureFile(Mailbox& mailbox, const std::string& path);

struct GeneratorOptions {
    std::size_t messages = 100000;
    std::string folder = "Inbox";  // "*" spreads the messages over every folder
    std::uint32_t seed = 1;
    double newest = 1.7e9;            // the newest message's date; older ones go back a minute each
    std::size_t attachmentEvery = 0;  // one message in N has a small attachment; 0 none
};
// Adds generated messages (deterministic for a seed) to an account.
void generateMessages(Mailbox& mailbox, Account& account, const GeneratorOptions& options);

// Bytes of a tiny valid PNG image, for attachments and profile images.
const std::string& tinyPng();

}  // namespace pellam::testservice
