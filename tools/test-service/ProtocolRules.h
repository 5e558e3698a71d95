// How the double settles what the client's protocol leaves open. A real
// service may answer each of these questions either way; the client must be
// right under every setting, so the suites run the engine under several.
//
// Rules are named `name=value` (e.g. "deletions=issued"); a list of them,
// separated by commas, is what the command line (`--rules`), the control op
// `{"op": "rules", "rules": "..."}` and the PELLAM_SERVICE_RULES environment
// variable of the test suites take. Names and values are listed by
// ProtocolRules::describe().
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pellam::testservice {

struct ProtocolRules {
    // Which mids of the client's state CheckMail/ListMessages list as deleted.
    enum class Deletions {
        AllMissing,  // every state mid the folder does not hold, including mids never issued
        Issued,      // only mids the service issued that the folder no longer holds
        Window,      // state mids missing from the requested id window [startMid, startMid + numMid)
    };
    Deletions deletions = Deletions::AllMissing;

    // What SearchMessages searches.
    enum class SearchScope {
        Folder,  // the folder "fid" names (every folder when it names none)
        All,     // every folder, whatever "fid" says
    };
    SearchScope searchScope = SearchScope::Folder;

    // The folder a search reply names in its folder table.
    enum class SearchReplyFolder {
        SearchFolder,  // "%40S%40Search"
        Searched,      // the folder that was searched ("fid")
    };
    SearchReplyFolder searchReplyFolder = SearchReplyFolder::SearchFolder;

    // Whether FlagMessage, DeleteMessage and GetMessage accept the search
    // folder's id for a message that lives in another folder.
    bool searchFolderAsSource = false;

    // Whether each refresh (a new cookie request with the sign-in token)
    // retires the account's earlier Q/T pairs.
    bool retireCookiesOnRefresh = false;

    // Whether the cookie reply's body carries Q and T lines besides the
    // Set-Cookie headers.
    bool cookiesInBody = true;

    // Where list and search replies put their parts.
    enum class ReplyPaths {
        MsgList,  // data.msgList.{folder, minfos, flagBits, mids}
        Data,     // data.{folder, minfos, flagBits, mids}
    };
    ReplyPaths replyPaths = ReplyPaths::MsgList;

    // Whether the reply's flag bits are the service's own positions rather
    // than the ones the client asked for in "flagBits".
    bool serviceFlagBits = false;

    // Whether an upload id is used up by the send or save that attaches it.
    bool singleUseUploads = false;

    // Whether the controller refuses a request without "appid", with a method
    // other than GET or POST, or a POST whose body is not a form.
    bool strictController = false;

    // Today's defaults: the kindest reading of each question.
    static ProtocolRules lenient();
    // The hardest plausible reading of each question.
    static ProtocolRules strictest();

    // Applies "name=value,name=value"; unknown names or values throw
    // std::invalid_argument naming them.
    void apply(const std::string& list);
    static ProtocolRules parse(const std::string& list, ProtocolRules base);
    static ProtocolRules parse(const std::string& list) { return parse(list, lenient()); }
    // The rules named by an environment variable (PELLAM_SERVICE_RULES by
    // default) over `base`; `base` when it is unset or empty. The value
    // "strictest" or "lenient" names those sets, and may lead a list.
    static ProtocolRules fromEnvironment(ProtocolRules base, const char* variable = "PELLAM_SERVICE_RULES");

    // The rules the engine and end-to-end suites run their services under:
    // the strictest, unless PELLAM_SERVICE_RULES says otherwise (the e2e
    // matrix runs the suite again under other settings).
    static ProtocolRules forSuites();

    // "name=value,..." for every rule; parse(toString()) gives the same rules.
    std::string toString() const;
    nlohmann::json toJson() const;
    // The names, their values and what each means, for usage texts.
    static std::string describe();

    bool operator==(const ProtocolRules&) const = default;
};

}  // namespace pellam::testservice
