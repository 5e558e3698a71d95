// The maker's web pages around sign-in, as the double serves them: the
// unlock page of a locked account (a challenge word to type) and the
// password-recovery page. Solved, each goes where the real ones go: the
// unlock page to the mobile portal page, the recovery page to the home page,
// both by a redirect. The app watches for those two addresses.
//
// Plain request -> reply functions over the mailbox; the caller holds the
// service's lock around every call. TestService serves them over HTTP.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Mailbox.h"

namespace pellam::testservice {

// Sign-in status codes of a locked account: it must be unlocked by the
// challenge first.
inline constexpr int kStatusLockedAntibot = 1213;
inline constexpr int kStatusLockedAntibotAlternate = 1214;

struct PageReply {
    int status = 200;
    std::string body;       // HTML
    std::string location;   // a redirect's target, when status is 302
    std::string solvedFor;  // the account the page was solved for, when it was
};

class MakerPages {
  public:
    MakerPages(std::string mobilePortalUrl, std::string homePageUrl)
        : mobilePortalUrl_(std::move(mobilePortalUrl)), homePageUrl_(std::move(homePageUrl)) {}

    const std::string& mobilePortalUrl() const { return mobilePortalUrl_; }
    const std::string& homePageUrl() const { return homePageUrl_; }

    // GET /unlock: a form with a fresh challenge.
    PageReply unlockPage();
    // POST /unlock with "login", "answer" and "challenge": the right answer
    // for a challenge this double issued (each is good once) lifts the lock
    // of the account the login names and redirects to the portal page;
    // anything else shows the form again with a new challenge.
    PageReply solveUnlock(Mailbox& mailbox, const std::map<std::string, std::string>& form);

    // GET /forgot: a form that asks for the account, and a help link.
    PageReply forgotPage() const;
    // POST /forgot with "login": for an account of the double, the recovery
    // mail is counted as sent and the page redirects to the home page; for
    // any other name the form comes back with a message.
    PageReply sendRecovery(Mailbox& mailbox, const std::map<std::string, std::string>& form);
    // GET /help: a plain page the recovery page links to.
    PageReply helpPage() const;
    // GET /browse: a plain page that names the cookies its request carried
    // (names only, sorted, in #cookies) and those its own script can read
    // (#script-cookies), and links to the help page, to a file on this
    // machine, to an app, to two mail addresses (with a copy to a third, the
    // subject "Browse help" and the body "Line 1", "Line 2"), to a
    // telephone number and to the help page in a new window; a button adds
    // a frame of the help page: what an in-app browser of maker pages is
    // checked against.
    PageReply browsePage(const std::string& cookieHeader) const;

    // The accounts a recovery mail went to, in order.
    const std::vector<std::string>& recoveryMails() const { return recoveryMails_; }

  private:
    PageReply unlockForm(const std::string& notice);
    PageReply forgotForm(const std::string& notice) const;

    std::string mobilePortalUrl_;
    std::string homePageUrl_;
    std::map<std::string, std::string> challenges_;  // id -> word
    std::vector<std::string> recoveryMails_;
};

}  // namespace pellam::testservice
