// Sends an account's Outbox through the folder processor, as the application
// would, and exits once it is empty; with "seed", writes an Outbox of
// numbered messages first; with "send-and-save", asks for an Outbox pass,
// hands one more message to the Outbox saver, writes the file "saved" into
// the application home once the saver has called back, and waits to be
// killed. The application home comes from PELLAM_HOME and the session's
// cookies from PELLAM_TEST_Q and PELLAM_TEST_T; with PELLAM_TEST_FULL_DISK_AT=N
// the store's disk is full from its Nth write after the start of "send" on.
//
//   outbox_crash_child seed <email> <count>
//   outbox_crash_child send <email>
//   outbox_crash_child send-and-save <email> <subject>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <spdlog/spdlog.h>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailSaver.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "support/CrashChild.h"
#include "support/CrashChildOutbox.h"
#include "support/DiskFaults.h"

using namespace pellam;

namespace {

int seed(const std::string& email, int count) {
    auto context = zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    if (!context) return 3;
    bool saved = false;
    context->performAndWait([&] {
        auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account->setEmail(email);
        if (!account->zp_insertKnownSystemFolders()) return;
        auto outbox = account->zp_folderWithID(kOutboxFolderID);
        for (int i = 0; i < count; ++i) {
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            m->setSender(ZPRecipient::zp_createRecipientWithEmail(email, std::string(), context));
            m->addToObject(
                ZPRecipient::zp_createRecipientWithEmail(std::string("sam@pellam.test"), "Sam", context));
            char subject[32];
            std::snprintf(subject, sizeof subject, "crash %02d", i);
            m->setSubject(std::string(subject));
            m->setBody("body");
            m->setFid(kOutboxFolderID);
            m->setReceived(1000.0 + i);
            m->setSent(false);
            m->setRetrieved(false);
            m->setMsgType(1);
            m->setMid(m->zp_md5());
            outbox->addMessagesObject(m);
        }
        saved = context->save().ok();
    });
    return saved ? 0 : 4;
}

store::ObjectID accountWithEmail(const ContextPtr& context, const std::string& email) {
    store::ObjectID accountID;
    context->performAndWait([&] {
        if (auto account = ZPAccount::zp_fetchAccountWithEmailAddress(email, context))
            accountID = account->objectID();
    });
    return accountID;
}

int send(const std::string& email) {
    auto context = zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    if (!context) return 3;
    const auto accountID = accountWithEmail(context, email);
    if (!accountID) return 5;
    // Armed once the store is open: a store that cannot be opened is another
    // matter.
    if (const auto fullAt = test::childEnvironment("PELLAM_TEST_FULL_DISK_AT"); !fullAt.empty())
        test::DiskFaults::failStore(test::DiskFaults::Op::Write, std::stoi(fullAt), SQLITE_FULL, true);
    return test::sendOutboxUntilEmpty(context, accountID) ? 0 : 6;
}

int sendAndSave(const std::string& email, const std::string& subject) {
    auto context = zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    if (!context) return 3;
    const auto accountID = accountWithEmail(context, email);
    if (!accountID) return 5;
    mailprocessing::ZPFolderProcessor::sharedInstance().processMessagesInOutboxForAccountObjectID(accountID);

    mailprocessing::ZPComposedMail mail;
    mail.accountObjectID = accountID;
    mail.messageType = kZPMessageTypeNew;
    mail.fromEmail = email;
    mail.toRecipientInfos = {ZPRecipientInfo(std::string("Sam"), "sam@pellam.test")};
    mail.subject = subject;
    mail.body = "body";
    mail.callback = [](const Result<store::ObjectID>& id) {
        if (id) std::ofstream(AppHome::root() / "saved") << id->description() << "\n";
    };
    mailprocessing::ZPOutboxSaver::create(std::move(mail))->saveMail();
    // The test kills this process.
    dispatch::PlainLoop::runUntil([] { return false; }, std::chrono::minutes(2));
    return 7;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    spdlog::set_level(spdlog::level::warn);
    dispatch::bindMainThread();
    // Before the store opens, so that its disk can fill.
    test::DiskFaults::install();

    test::installParentSession();

    const std::string mode = argv[1], email = argv[2];
    if (mode == "seed" && argc > 3) return seed(email, std::atoi(argv[3]));
    if (mode == "send") return send(email);
    if (mode == "send-and-save" && argc > 3) return sendAndSave(email, argv[3]);
    return 2;
}
