/*
 * Runs web-service calls against a loopback service and hands their callbacks' outcomes back to
 * the test's thread. SetUp starts the service, points the application's host settings at it, signs
 * in and installs an environment whose hooks count calls and answer from the fixture's own fields.
 * A test then calls invoke, which passes a DeliveryBox's callback to the call and blocks until the
 * box is filled. The hooks may run on several threads, so the counters are atomic and the cookies
 * sit behind cookieMutex_. TearDown takes these pieces away again in a fixed order.
 */
#include "support/NeritTestSupport.h"

#include <fstream>

#include "DataModel/ContextAccess.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::test {

using nlohmann::json;

// The callback holds a shared_ptr to its box, so a reply that comes after the waiter gave up still
// lands in live memory; the box must therefore be owned by a shared_ptr, as make() ensures. A
// second call overwrites the first delivery and raises count_ to 2, which is how a test can tell a
// duplicate. Off a dispatch queue the label is empty.
nerit::ZPNeritApiCallback DeliveryBox::callback() {
    return [self = shared_from_this()](const json& reply) {
        auto* box = self.get();
        auto* queue = dispatch::Queue::current();
        std::lock_guard lock(box->mutex_);
        ++box->count_;
        box->delivery_ = Delivery{reply, queue ? queue->label() : std::string()};
        box->changed_.notify_all();
    };
}

std::optional<Delivery> DeliveryBox::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate looks at the stored delivery, so one that came before the wait began is
    // returned at once. It is not consumed: a later wait gets it again.
    changed_.wait_for(lock, timeout, [&] { return delivery_.has_value(); });
    return delivery_;
}

int DeliveryBox::count() {
    std::lock_guard lock(mutex_);
    return count_;
}

void NeritServiceTest::SetUp() {
    home_ = std::make_unique<TempHome>();
    testservice::Options options;
    options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
    options.rules = testservice::ProtocolRules::forSuites();
    service_ = std::make_unique<testservice::TestService>(options);
    service_->start();

    const auto& config = service_->clientConfiguration();
    const std::string port = std::to_string(config.port);
    json hosts = {{"mailWebHost", config.mailHost},
                  {"signInHost", config.signInHost},
                  // Problem reports go to the service's report double, never out.
                  {"reportHost", config.reportHost},
                  {"cookieDomain", config.cookieDomain},
                  // Vendor events a screen sends (a row opened) stay on loopback too.
                  {"vendorEventHost", config.mailHost},
                  {"extraCAFile", config.caFile.string()},
                  // The thumbnail links the service gives name its port.
                  {"resolve", config.resolve},
                  {"connectTo",
                   {config.mailHost + ":443:127.0.0.1:" + port, config.signInHost + ":443:127.0.0.1:" + port,
                    config.reportHost + ":443:127.0.0.1:" + port}}};
    // The temporary stream closes, and so flushes, at the end of this statement, before reload
    // runs.
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
    net::ServiceHosts::reload();

    auto [q, t] = service_->signIn(kEmail, kPassword);
    setSessionCookies(nerit::ZPNeritCookies{q, t});

    nerit::ZPNeritEnvironment environment;
    environment.checkReachability = [this](std::function<void(bool)> answer) {
        ++reachabilityChecks_;
        // Read when the check is made, so changing reachable_ afterwards does not alter an answer
        // already queued.
        const bool reachable = reachable_;
        dispatch::Queue::global()->async([answer = std::move(answer), reachable] { answer(reachable); });
    };
    environment.networkActivityDidBegin = [this] {
        if (!dispatch::isMainThread()) activityOffMain_ = true;
        ++activityBegins_;
    };
    environment.networkActivityDidEnd = [this] {
        if (!dispatch::isMainThread()) activityOffMain_ = true;
        ++activityEnds_;
    };
    environment.sessionCookies = [this] { return sessionCookies(); };
    environment.refreshSessionCookies = [this]() -> std::optional<std::string> {
        // Counted before the failure switch, so failed refreshes count too; they leave the old
        // cookies in place.
        ++refreshes_;
        {
            auto* queue = dispatch::Queue::current();
            // The lock ends with this block, because setSessionCookies below takes the same
            // non-recursive mutex.
            std::lock_guard lock(cookieMutex_);
            refreshQueueLabel_ = queue ? queue->label() : std::string();
        }
        if (refreshFails_) return std::string("Error authenticating with token");
        auto [q2, t2] = service_->signIn(kEmail, kPassword);
        setSessionCookies(nerit::ZPNeritCookies{q2, t2});
        return std::nullopt;
    };
    environment.logoutCurrentUserAndShowLoginScreen = [this] {
        EXPECT_TRUE(dispatch::isMainThread());
        setSessionCookies(std::nullopt);
        // Raised after the cookies are cleared, so a test that sees the count go up finds no
        // session left.
        ++logouts_;
    };
    nerit::ZPNeritEnvironment::install(std::move(environment));
}

void NeritServiceTest::TearDown() {
    // The order of an engine world's end (support/EngineStore.h): the
    // service first, so a reply still held back fails now; what that set off
    // runs while the stand-ins are in place; then the stand-ins go.
    if (service_) service_->stop();
    dispatch::PlainLoop::drain();
    // The hooks capture this fixture and use service_, so they go before the service is destroyed.
    nerit::ZPNeritEnvironment::reset();
    // A store a test installed goes with its home.
    ZPStoreStack::resetSharedStack();
    service_.reset();
    net::ServiceHosts::reload();
    home_.reset();
}

std::optional<nerit::ZPNeritCookies> NeritServiceTest::sessionCookies() {
    std::lock_guard lock(cookieMutex_);
    return cookies_;
}

void NeritServiceTest::setSessionCookies(std::optional<nerit::ZPNeritCookies> cookies) {
    std::lock_guard lock(cookieMutex_);
    cookies_ = std::move(cookies);
}

std::vector<std::string> NeritServiceTest::serviceMids(const std::string& fid) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<std::string> mids;
        mailbox.account(kEmail)->folder(fid)->forEach(
            [&](const testservice::Message& m) { mids.push_back(m.mid); });
        return mids;
    });
}

Delivery NeritServiceTest::invoke(const std::string& action, const json& params,
                                  const std::shared_ptr<nerit::ZPNeritApiCall>& given) {
    auto call = given ? given : nerit::ZPNeritApiCall::createApiCall();
    auto box = DeliveryBox::make();
    call->invokeAction(action, params, box->callback());
    auto delivery = box->wait();
    // Blocks without running the main loop. The failure is non-fatal: the test carries on with an
    // empty delivery, whose reply is a JSON null.
    if (!delivery) {
        ADD_FAILURE() << "no reply to " << action;
        return {};
    }
    return *delivery;
}

bool NeritServiceTest::runMainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return dispatch::PlainLoop::runUntil(done, timeout);
}

}  // namespace pellam::test
