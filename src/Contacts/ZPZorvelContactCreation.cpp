/*
 * Inserts service-contact records through insertRecord, which is given the entity name and a
 * function that fills in the new record; linking records to an account or to each other is left to
 * the caller.
 */
#include "Contacts/ZPZorvelContactCreation.h"

#include "DataModel/PellamModel.h"
#include "DataModel/RecordInsertion.h"
#include "platform/foundation/Log.h"

namespace pellam {

std::shared_ptr<ZPZorvelContact> zp_createZorvelContact(const std::optional<std::string>& displayName,
                                                        std::optional<std::int64_t> contactID,
                                                        const ContextPtr& context) {
    // The fill function captures the arguments by reference, which works because insertRecord
    // waits for the context's block and has finished with it on return.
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
