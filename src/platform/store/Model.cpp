/*
 * Builds the data model in memory and works out which of its relationships own columns. Builder
 * calls append to the entity that Model::entity has just created, in call order, so a relationship
 * may name an entity that is declared later. finalize() then walks the finished declaration and
 * throws std::logic_error at the first fault it meets. The column functions at the end look up the
 * inverse by name on each call, and finalize() relies on the same storesForeignKey to decide which
 * to-ones an index or a kept count may name.
 */
#include "platform/store/Model.h"

#include <set>
#include <stdexcept>

namespace pellam::store {

const AttributeDesc* EntityDesc::attribute(const std::string& n) const {
    for (const auto& a : attributes)
        if (a.name == n) return &a;
    return nullptr;
}

const RelationshipDesc* EntityDesc::relationship(const std::string& n) const {
    for (const auto& r : relationships)
        if (r.name == n) return &r;
    return nullptr;
}

EntityBuilder& EntityBuilder::attribute(std::string name, AttributeType type, Value defaultValue) {
    e_.attributes.push_back(AttributeDesc{std::move(name), type, std::move(defaultValue), false});
    return *this;
}

// Works on the last attribute in the list, so relationships, indexes or counts declared in between
// do not change which attribute is marked.
EntityBuilder& EntityBuilder::indexed() {
    if (e_.attributes.empty()) throw std::logic_error("indexed() before any attribute of " + e_.name);
    e_.attributes.back().indexed = true;
    return *this;
}

EntityBuilder& EntityBuilder::index(std::string name, std::vector<IndexColumn> columns) {
    e_.indexes.push_back(IndexDesc{std::move(name), std::move(columns)});
    return *this;
}

EntityBuilder& EntityBuilder::keptCount(std::string name, std::vector<std::string> keys) {
    e_.keptCounts.push_back(KeptCountDesc{std::move(name), std::move(keys)});
    return *this;
}

EntityBuilder& EntityBuilder::toOne(std::string name, std::string destination, std::string inverse,
                                    DeleteRule rule) {
    // The two flags are toMany and ordered, filled in by position; the three relationship methods
    // differ only in these, so a field added in the middle of RelationshipDesc would shift them.
    e_.relationships.push_back(
        RelationshipDesc{std::move(name), std::move(destination), std::move(inverse), false, false, rule});
    return *this;
}

EntityBuilder& EntityBuilder::toMany(std::string name, std::string destination, std::string inverse,
                                     DeleteRule rule) {
    e_.relationships.push_back(
        RelationshipDesc{std::move(name), std::move(destination), std::move(inverse), true, false, rule});
    return *this;
}

EntityBuilder& EntityBuilder::orderedToMany(std::string name, std::string destination, std::string inverse,
                                            DeleteRule rule) {
    e_.relationships.push_back(
        RelationshipDesc{std::move(name), std::move(destination), std::move(inverse), true, true, rule});
    return *this;
}

Model::Model(std::string name, int version) : name_(std::move(name)), version_(version) {}

EntityBuilder Model::entity(std::string name) {
    if (find(name)) throw std::logic_error("entity declared twice: " + name);
    // Each description lives in its own allocation because the returned builder holds a reference
    // to it: the vector may grow with later entities while the address stays the same.
    entities_.push_back(std::make_unique<EntityDesc>());
    entities_.back()->name = std::move(name);
    return EntityBuilder(*entities_.back());
}

const EntityDesc* Model::find(const std::string& name) const {
    for (const auto& e : entities_)
        if (e->name == name) return e.get();
    return nullptr;
}

void Model::finalize() {
    for (const auto& e : entities_) {
        for (const auto& r : e->relationships) {
            const EntityDesc* dest = find(r.destination);
            if (!dest) throw std::logic_error(e->name + "." + r.name + ": no entity " + r.destination);
            const RelationshipDesc* inv = dest->relationship(r.inverse);
            // Both the name and the entity must lead back. If Message.chat names the inverse
            // Chat.messages, then Chat.messages has to name "chat" on "Message".
            if (!inv || inv->inverse != r.name || inv->destination != e->name)
                throw std::logic_error(e->name + "." + r.name + ": inverse " + r.destination + "." +
                                       r.inverse + " does not point back");
            // The layout puts the key on the to-one side, so with two to-many sides no table would
            // have a column for the link.
            if (r.toMany && inv->toMany)
                throw std::logic_error(e->name + "." + r.name + ": many-to-many is not supported");
            // Key paths look for an attribute first, so a relationship of the same name could
            // never be reached.
            if (e->attribute(r.name))
                throw std::logic_error(e->name + "." + r.name + ": both an attribute and a relationship");
        }
        // Runs after this entity's relationships have been checked; storesForeignKey answers true
        // for a missing inverse, which would otherwise pass here as a key column.
        auto column = [&](const std::string& key) {
            const RelationshipDesc* r = e->relationship(key);
            return e->attribute(key) || (r && !r->toMany && storesForeignKey(*this, *e, *r));
        };
        for (const auto& index : e->indexes) {
            if (index.columns.empty())
                throw std::logic_error(e->name + " index " + index.name + ": no columns");
            for (const auto& c : index.columns)
                if (!column(c.key))
                    throw std::logic_error(e->name + " index " + index.name + ": " + c.key +
                                           " is no attribute or to-one with a key column");
        }
        std::set<std::string> countNames;
        for (const auto& kept : e->keptCounts) {
            const std::string what = e->name + " kept count " + kept.name;
            if (!countNames.insert(kept.name).second) throw std::logic_error(what + ": declared twice");
            if (kept.keys.empty()) throw std::logic_error(what + ": no keys");
            std::set<std::string> seen;
            for (const auto& key : kept.keys) {
                if (!column(key))
                    throw std::logic_error(what + ": " + key +
                                           " is no attribute or to-one with a key column");
                if (!seen.insert(key).second) throw std::logic_error(what + ": " + key + " named twice");
            }
        }
    }
}

// Turns a"b into "a""b", the SQL form of a quote inside a quoted name.
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string foreignKeyColumn(const RelationshipDesc& toOne) {
    return toOne.name + "_pk";
}

std::string orderColumn(const RelationshipDesc& toOne) {
    return toOne.name + "_order";
}

// With one-to-one, both sides get the same answer from opposite directions: between Chat and
// Draft, "Chat" sorts first and holds the key. Inside one entity the relationship names decide, so
// of next and previous it is next. An inverse that cannot be found counts as stored.
bool storesForeignKey(const Model& model, const EntityDesc& entity, const RelationshipDesc& rel) {
    if (rel.toMany) return false;
    const EntityDesc* dest = model.find(rel.destination);
    const RelationshipDesc* inv = dest ? dest->relationship(rel.inverse) : nullptr;
    if (!inv || inv->toMany) return true;
    // One-to-one: exactly one side holds the key.
    return entity.name < rel.destination || (entity.name == rel.destination && rel.name < rel.inverse);
}

// Needs the inverse to be found, unlike storesForeignKey, and answers false without it.
bool storesOrder(const Model& model, const RelationshipDesc& toOne) {
    if (toOne.toMany) return false;
    const EntityDesc* dest = model.find(toOne.destination);
    const RelationshipDesc* inv = dest ? dest->relationship(toOne.inverse) : nullptr;
    return inv && inv->toMany && inv->ordered;
}

}  // namespace pellam::store
