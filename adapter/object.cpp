#include "adapter/object.h"

namespace nibx {
namespace {

struct KindTexts {
    const char* name;
    const char* absence;
};

constexpr std::array<KindTexts, kind_count> kind_texts{{
    {"protection domain", "no such protection domain"},
    {"transport domain", "no such transport domain"},
    {"doorbell page", "no such doorbell page"},
    {"user memory", "no such user memory"},
    {"memory key", "no such memory key"},
    {"completion queue", "no such completion queue"},
    {"pacing context", "no such pacing context"},
    {"TIS", "no such TIS"},
    {"send queue", "no such send queue"},
    {"receive queue", "no such receive queue"},
    {"TIR", "no such TIR"},
    {"parse-graph node", "no such parse-graph node"},
    {"flow table", "no such flow table"},
    {"flow group", "no such flow group"},
    {"flow rule", "no such flow rule"},
    {"header modification", "no such header modification"},
    {"packet reformat", "no such packet reformat"},
    {"root rule", "no such root rule"},
}};

/// As wide as the field in which commands name the kind.
constexpr uint32_t last_number(Kind kind)
{
    return kind == Kind::pacing ? 0xFFFF : 0xFFFFFE;
}

} // namespace

const char* name_of(Kind kind)
{
    return kind_texts[static_cast<size_t>(kind)].name;
}

const char* ObjectTable::absence_of(Kind kind)
{
    return kind_texts[static_cast<size_t>(kind)].absence;
}

Object& ObjectTable::add(std::unique_ptr<Object> object)
{
    const Kind kind = object->kind();
    Shelf& shelf = shelves_[static_cast<size_t>(kind)];
    if (shelf.occupied == shelf.slots.size()) {
        require(first_number(kind) + shelf.slots.size() <= last_number(kind), Status::limit_exceeded,
                "too many objects of one kind");
        shelf.slots.emplace_back();
        shelf.last_taken = shelf.slots.size() - 1;
    }
    while (shelf.slots[shelf.last_taken] != nullptr)
        shelf.last_taken = (shelf.last_taken + 1) % shelf.slots.size();

    object->number_ = first_number(kind) + static_cast<uint32_t>(shelf.last_taken);
    ++shelf.occupied;
    return *(shelf.slots[shelf.last_taken] = std::move(object));
}

void ObjectTable::destroy(Object& object)
{
    require(!object.is_in_use(), Status::resource_busy, "the object is still in use");
    Shelf& shelf = shelves_[static_cast<size_t>(object.kind())];
    shelf.slots[object.number() - first_number(object.kind())].reset();
    --shelf.occupied;
}

} // namespace nibx
