#include "Contacts/ZPZorvelContactCreation.h"

#include "DataModel/PellamModel.h"
#include "platform/foundation/Log.h"

namespace pellam {

namespace {

template <typename T>
std::shared_ptr<T> insertRecord(const ContextPtr& context, const char* entity,
                                const std::function<void(T&)>& fill) {
    if (!context) {
        LOG_ERROR("No {} record can be made: there is no store context", entity);
        return nullptr;
    }
    std::shared_ptr<T> record;
    context->performAndWait([&] {
        auto inserted = context->insert(entity);
        if (!inserted) {
            LOG_ERROR("Inserting a {} record failed: {}", entity, inserted.error().description);
            return;
        }
        record = recordCast<T>(*inserted);
        if (record) fill(*record);
    });
    return record;
}

}  // namespace

std::shared_ptr<ZPZorvelContact> zp_createZorvelContact(const std::optional<std::string>& displayName,
                                                        std::optional<std::int64_t> contactID,
                                                        const ContextPtr& context) {
    return insertRecord<ZPZorvelContact>(context, datamodel::kEntityZorvelContact,
                                         [&](ZPZorvelContact& contact) {
                                             contact.setDisplayName(displayName);
                                             contact.setContactID(contactID);
                                         });
}

std::shared_ptr<ZPZorvelContactEmail> zp_createZorvelContactEmail(const std::string& email,
                                                                  const ContextPtr& context) {
    return insertRecord<ZPZorvelContactEmail>(context, datamodel::kEntityZorvelContactEmail,
                                              [&](ZPZorvelContactEmail& record) { record.setEmail(email); });
}

}  // namespace pellam
