// pellam-test-service: the loopback double of the maker's services, for the
// local run and for tools that drive a client from outside.
//
//   pellam-test-service [--port P] [--fixture F] [--certificates DIR]
//                       [--mail-host H] [--signin-host H] [--cookie-domain D]
//                       [--generate N] [--rules name=value,...]
//
// Prints "port <P>", "ca <path>", one "resolve <entry>" and one
// "connect-to <entry>" per host and "ready" on standard output once it
// accepts connections, then serves until it gets SIGINT or SIGTERM.
//
// The maker's unlock and password-recovery pages are served over plain HTTP
// on a port of their own: "captcha-url <url>" and "forgot-password-url <url>".
//
// Beside the mail services it serves the query double for the usage
// uploads, so a local run sends none to the maker: "query-host <host>"
// names its production host, its connect-to entries come with the others,
// and the "ca" file holds every double's authority. The vendor event host
// (events.pellam.test), the storage service of the end-of-life check
// (storage.pellam.test) and the update checker's release feed
// (updates.pellam.test) have doubles of their own too, and the mail
// service's certificate also names the maker's other hosts the local run
// sends to its port (the problem reports' feedback.pellam.test among them).
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "QueryService.h"
#include "ServiceInfo.h"
#include "StorageService.h"
#include "TestService.h"
#include "UpdateFeedService.h"
#include "VendorEventService.h"

namespace {

// The hosts the local run (pellam --service-info) sends to this port when no
// connect-to entry of another double comes first: each must find a
// certificate that names it, or the client fails in the handshake.
const std::vector<std::string> kLocalRunHosts = {
    "feedback.pellam.test", "zql.pellam.test",     "zql-staging.pellam.test", "zql-nightly.pellam.test",
    "events.pellam.test",   "storage.pellam.test", "updates.pellam.test"};
constexpr const char* kLocalRunVendorEventHost = "events.pellam.test";
constexpr const char* kLocalRunStorageHost = "storage.pellam.test";
constexpr const char* kLocalRunUpdateFeedHost = "updates.pellam.test";

int usage() {
    std::cerr << "usage: pellam-test-service [--port P] [--fixture F] [--certificates DIR] [--mail-host H]\n"
                 "                           [--signin-host H] [--cookie-domain D] [--generate N]\n"
                 "                           [--rules name=value,...]\n"
                 "rules (\"strictest\" or \"lenient\" may lead the list; lenient is the default):\n"
              << pellam::testservice::ProtocolRules::describe();
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    pellam::testservice::Options options;
    options.otherHosts = kLocalRunHosts;
    std::size_t generate = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            options.port = std::atoi(value.c_str());
        else if (arg == "--fixture")
            options.fixture = value;
        else if (arg == "--certificates")
            options.certificateFolder = value;
        else if (arg == "--mail-host")
            options.mailHost = value;
        else if (arg == "--signin-host")
            options.signInHost = value;
        else if (arg == "--cookie-domain")
            options.cookieDomain = value;
        else if (arg == "--rules") {
            try {
                options.rules.apply(value);
            } catch (const std::invalid_argument& e) {
                std::cerr << "pellam-test-service: " << e.what() << "\n";
                return usage();
            }
        } else if (arg == "--generate")
            generate = static_cast<std::size_t>(std::atoll(value.c_str()));
        else
            return usage();
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, so only the sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        pellam::testservice::TestService service(options);
        if (generate) {
            service.withMailbox([&](pellam::testservice::Mailbox& mailbox) {
                pellam::testservice::GeneratorOptions g;
                g.messages = generate;
                pellam::testservice::generateMessages(mailbox, *mailbox.accounts().front(), g);
                return 0;
            });
        }
        service.start();
        pellam::testservice::QueryServiceOptions queryOptions;
        if (!options.certificateFolder.empty())
            queryOptions.certificateFolder = options.certificateFolder / "query";
        pellam::testservice::QueryService query(queryOptions);
        query.start();
        pellam::testservice::VendorEventServiceOptions eventOptions;
        eventOptions.host = kLocalRunVendorEventHost;
        pellam::testservice::StorageServiceOptions storageOptions;
        storageOptions.host = kLocalRunStorageHost;
        pellam::testservice::UpdateFeedServiceOptions feedOptions;
        feedOptions.host = kLocalRunUpdateFeedHost;
        if (!options.certificateFolder.empty()) {
            eventOptions.certificateFolder = options.certificateFolder / "events";
            storageOptions.certificateFolder = options.certificateFolder / "storage";
            feedOptions.certificateFolder = options.certificateFolder / "updates";
        }
        pellam::testservice::VendorEventService events(eventOptions);
        events.start();
        pellam::testservice::StorageService storage(storageOptions);
        storage.start();
        pellam::testservice::UpdateFeedService feed(feedOptions);
        feed.start();
        std::cout << pellam::testservice::serviceInfo(
            service, query, {events.servicesJson(), storage.servicesJson(), feed.servicesJson()});
        std::cout << "ready" << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        feed.stop();
        storage.stop();
        events.stop();
        query.stop();
        service.stop();
    } catch (const std::exception& e) {
        std::cerr << "pellam-test-service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
