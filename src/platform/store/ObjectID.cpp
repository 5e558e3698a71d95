/*
 * Gives record identities a printable form and an order for sorted containers; entities compare by
 * address, so their order can change between runs, while the keys within one entity sort
 * numerically.
 */
#include "platform/store/ObjectID.h"

namespace pellam::store {

const std::string& ObjectID::entityName() const {
    static const std::string none;
    return entity_ ? entity_->name : none;
}

std::string ObjectID::description() const {
    if (!entity_) return "<null>";
    return "<" + entity_->name + " p" + std::to_string(pk_) + ">";
}

bool ObjectID::operator<(const ObjectID& o) const {
    if (entity_ != o.entity_) return std::less<const EntityDesc*>()(entity_, o.entity_);
    return pk_ < o.pk_;
}

std::ostream& operator<<(std::ostream& os, const ObjectID& id) {
    return os << id.description();
}

}  // namespace pellam::store
