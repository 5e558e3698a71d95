/*
 * Matching, applying changes and building errors for the keychains; an unset optional sets no
 * condition in a query and changes nothing in an update.
 */
#include "platform/keychain/Keychain.h"

namespace pellam::keychain {

bool Query::matches(const Item& item) const {
    // A given but empty value still counts as a condition and matches only an empty attribute.
    return (!service || *service == item.service) && (!account || *account == item.account) &&
           (!generic || *generic == item.generic);
}

void Changes::applyTo(Item& item) const {
    if (service) item.service = *service;
    if (account) item.account = *account;
    if (label) item.label = *label;
    if (description) item.description = *description;
    if (comment) item.comment = *comment;
    if (generic) item.generic = *generic;
    if (data) item.data = *data;
}

Error makeError(long code, std::string description) {
    return Error{kErrorDomain, code, std::move(description)};
}

}  // namespace pellam::keychain
