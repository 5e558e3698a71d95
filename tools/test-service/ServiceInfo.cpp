/*
 * Builds the text that lets an outside client reach the running doubles: it joins their CA files
 * into one bundle on disk, then writes one setting a line. The main service's values come from its
 * client configuration, the query service's from its servicesJson(), the rest from `others`.
 */
#include "ServiceInfo.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "QueryService.h"
#include "TestService.h"

namespace pellam::testservice {

std::string serviceInfo(const TestService& service, const QueryService& query,
                        const std::vector<nlohmann::json>& others) {
    const auto& config = service.clientConfiguration();
    // One file a client can trust for every double.
    const std::filesystem::path bundle = query.caFile().parent_path() / "ca-bundle.pem";
    {
        // The inner scope closes the bundle, and so flushes it, before the function returns its
        // path.
        std::ofstream out(bundle, std::ios::binary | std::ios::trunc);
        out << std::ifstream(config.caFile, std::ios::binary).rdbuf() << "\n"
            << std::ifstream(query.caFile(), std::ios::binary).rdbuf();
        for (const auto& other : others)
            out << "\n"
                << std::ifstream(other.at("extraCAFile").get<std::string>(), std::ios::binary).rdbuf();
        // Inserting a stream buffer that yields no characters sets the failbit, so a CA file that
        // is missing or empty is caught here as well as a failed write.
        if (!out) throw std::runtime_error("cannot write " + bundle.string());
    }
    std::ostringstream info;
    info << "port " << config.port << "\n"
         << "ca " << bundle.string() << "\n";
    for (const auto& r : config.resolve) info << "resolve " << r << "\n";
    for (const auto& c : config.connectTo) info << "connect-to " << c << "\n";
    info << "captcha-url " << config.captchaUrl << "\n"
         << "forgot-password-url " << config.forgotPasswordUrl << "\n";
    const auto queryHosts = query.servicesJson();
    info << "query-host " << queryHosts["queryServiceHost"].get<std::string>() << "\n";
    for (const auto& c : queryHosts["connectTo"]) info << "connect-to " << c.get<std::string>() << "\n";
    for (const auto& other : others)
        for (const auto& c : other.at("connectTo")) info << "connect-to " << c.get<std::string>() << "\n";
    return info.str();
}

}  // namespace pellam::testservice
