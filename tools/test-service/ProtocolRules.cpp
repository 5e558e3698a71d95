/*
 * Translates the fields of ProtocolRules to and from text through one table, rules(), whose
 * entries pair a name and its value words with a getter and a setter that work on a value's index.
 * apply() reads a comma-separated list and sets fields through that table; parse(),
 * fromEnvironment() and forSuites() are layers over it that differ in the set they start from.
 * toString(), toJson() and describe() walk the same table, so a new field needs an entry there
 * before it can be set by name or printed.
 */
#include "ProtocolRules.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace pellam::testservice {

namespace {

// One rule: its name, its values in order (the first is the lenient one) with
// what each means, and how it is read and written as a value's index.
struct Rule {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;
    // The index has to be below values.size(): toString() and toJson() look it up with at(), which
    // throws otherwise. apply() passes on only an index it found in `values`.
    std::function<std::size_t(const ProtocolRules&)> get;
    std::function<void(ProtocolRules&, std::size_t)> set;
};

// The enumerator's number doubles as the index into `values`, so the pairs must stand in the order
// the enum declares them. Deletions::Issued is 1 and so reads as the second pair, "issued";
// swapping two pairs would swap their meaning without a compile error.
template <typename E>
Rule enumRule(const char* name, E ProtocolRules::*member,
              std::vector<std::pair<const char*, const char*>> values) {
    return {name, std::move(values), [member](const ProtocolRules& r) { return std::size_t(r.*member); },
            [member](ProtocolRules& r, std::size_t i) { r.*member = E(i); }};
}

// Index 0 is "no" and 1 is "yes". apply() compares whole words, so "true" or "1" is refused as an
// unknown value.
Rule boolRule(const char* name, bool ProtocolRules::*member, const char* off, const char* on) {
    return {name,
            {{"no", off}, {"yes", on}},
            [member](const ProtocolRules& r) { return std::size_t(r.*member ? 1 : 0); },
            [member](ProtocolRules& r, std::size_t i) { r.*member = i == 1; }};
}

const std::vector<Rule>& rules() {
    using R = ProtocolRules;
    // Static because ruleNamed() hands out references into the table, which must outlive the call.
    static const std::vector<Rule> all = {
        enumRule("deletions", &R::deletions,
                 {{"all", "every state mid the folder lacks, issued or not"},
                  {"issued", "only mids the service issued and the folder lacks"},
                  {"window", "state mids missing from the requested id window"}}),
        enumRule("search-scope", &R::searchScope,
                 {{"folder", "a search covers the folder \"fid\" names"},
                  {"all", "a search covers every folder"}}),
        enumRule("search-reply-folder", &R::searchReplyFolder,
                 {{"search", "a search reply names %40S%40Search"},
                  {"searched", "a search reply names the folder searched"}}),
        boolRule("search-folder-as-source", &R::searchFolderAsSource,
                 "flag, delete and get refuse %40S%40Search as a message's folder",
                 "they take it for the folder the message is in"),
        boolRule("retire-cookies", &R::retireCookiesOnRefresh, "earlier Q/T pairs stay good",
                 "a refresh retires the account's earlier Q/T pairs"),
        boolRule("cookies-in-body", &R::cookiesInBody, "Q and T come only as Set-Cookie headers",
                 "the cookie reply's body carries Q and T lines too"),
        enumRule("reply-paths", &R::replyPaths,
                 {{"msglist", "list parts under data.msgList"}, {"data", "list parts right under data"}}),
        boolRule("service-flag-bits", &R::serviceFlagBits, "flags use the bits the client asked for",
                 "flags use the service's own bits, named in the reply"),
        boolRule("single-use-uploads", &R::singleUseUploads, "an upload id may be attached again",
                 "a send or save uses its upload ids up"),
        boolRule("strict-controller", &R::strictController, "the controller takes any request",
                 "it refuses a request without appid, with another method, or a POST that is not a form"),
    };
    return all;
}

const Rule& ruleNamed(const std::string& name) {
    for (const auto& r : rules())
        if (name == r.name) return r;
    throw std::invalid_argument("unknown service rule: " + name);
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    // Blank text gives an empty string, which apply() skips as an item; substr would throw on
    // npos.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

ProtocolRules ProtocolRules::lenient() {
    return ProtocolRules();
}

// Sets each field outright, so a changed default in the header does not reach this set.
// cookiesInBody is the flag that goes from true to false here.
ProtocolRules ProtocolRules::strictest() {
    ProtocolRules r;
    r.deletions = Deletions::Window;
    r.searchScope = SearchScope::Folder;
    r.searchReplyFolder = SearchReplyFolder::Searched;
    r.searchFolderAsSource = false;
    r.retireCookiesOnRefresh = true;
    r.cookiesInBody = false;
    r.replyPaths = ReplyPaths::Data;
    r.serviceFlagBits = true;
    r.singleUseUploads = true;
    r.strictController = true;
    return r;
}

// Items take effect from left to right, so the order matters: "strictest,deletions=all" ends
// strict except for deletions, while "deletions=all,strictest" loses the first item because a set
// name replaces the whole object.
void ProtocolRules::apply(const std::string& list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        // The last item has no comma, so its end is the list's size; start then becomes size + 1
        // and ends the loop. Empty items, as in "a=b,,c=d", are skipped.
        const auto end = std::min(list.find(',', start), list.size());
        const std::string item = trimmed(list.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        if (item == "strictest" || item == "lenient") {
            *this = item == "strictest" ? strictest() : lenient();
            continue;
        }
        const auto eq = item.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("a service rule needs name=value: " + item);
        const Rule& rule = ruleNamed(trimmed(item.substr(0, eq)));
        const std::string value = trimmed(item.substr(eq + 1));
        std::size_t index = 0;
        while (index < rule.values.size() && value != rule.values[index].first) ++index;
        if (index == rule.values.size())
            throw std::invalid_argument("unknown value " + value + " of service rule " + rule.name);
        rule.set(*this, index);
    }
}

// `base` is a copy, so a list that throws halfway leaves the caller's rules as they were.
ProtocolRules ProtocolRules::parse(const std::string& list, ProtocolRules base) {
    base.apply(list);
    return base;
}

ProtocolRules ProtocolRules::fromEnvironment(ProtocolRules base, const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return base;
    return parse(value, base);
}

ProtocolRules ProtocolRules::forSuites() {
    // The hardest reading is the default: a client right under it is right
    // under the kinder ones too, which the matrix checks anyway.
    return fromEnvironment(strictest());
}

std::string ProtocolRules::toString() const {
    std::string out;
    for (const auto& r : rules()) {
        if (!out.empty()) out += ",";
        out += std::string(r.name) + "=" + r.values.at(r.get(*this)).first;
    }
    return out;
}

nlohmann::json ProtocolRules::toJson() const {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& r : rules()) out[r.name] = r.values.at(r.get(*this)).first;
    return out;
}

std::string ProtocolRules::describe() {
    std::string out;
    for (const auto& r : rules()) {
        out += std::string("  ") + r.name + "\n";
        for (const auto& [value, meaning] : r.values)
            out += std::string("    ") + value + ": " + meaning + "\n";
    }
    return out;
}

}  // namespace pellam::testservice
