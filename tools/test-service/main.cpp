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
// and the "ca" file holds both authorities.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "QueryService.h"
#include "ServiceInfo.h"
#include "TestService.h"

namespace {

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
        std::cout << pellam::testservice::serviceInfo(service, query);
        std::cout << "ready" << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        query.stop();
        service.stop();
    } catch (const std::exception& e) {
        std::cerr << "pellam-test-service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
