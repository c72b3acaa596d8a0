// The objects that live on a port, the references between them, and the table that numbers them.
//
// A class of objects derives from Object and names its kind in `static constexpr Kind object_kind`. Its
// constructor checks the request and links the object into the data path, and its destructor unlinks it; both
// run under the port's lock. A destructor neither throws nor allocates.
#pragma once

#include "adapter/refusal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace nibx {

enum class Kind : uint8_t {
    protection_domain,
    transport_domain,
    doorbell_page,
    user_memory,
    memory_key,
    completion_queue,
    pacing,
    tis,
    send_queue,
    receive_queue,
    tir,
    parse_graph_node,
    flow_table,
    flow_group,
    flow_rule,
    modify_header,
    packet_reformat,
    root_rule,
};

constexpr size_t kind_count = static_cast<size_t>(Kind::root_rule) + 1;

const char* name_of(Kind kind);

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    Kind kind() const { return kind_; }

    /// What commands call the object. 0 during its construction.
    uint32_t number() const { return number_; }

    /// Whether a Ref holds it, so that it cannot be destroyed.
    bool is_in_use() const { return users_ != 0; }

protected:
    explicit Object(Kind kind) : kind_{kind} {}

private:
    friend class ObjectTable;
    template <typename T>
    friend class Ref;

    Kind kind_;
    uint32_t number_ = 0;
    uint32_t users_ = 0;
};

/// One object's hold on another.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T& object) : object_{&object} { ++object_->users_; }
    Ref(Ref&& other) noexcept : object_{std::exchange(other.object_, nullptr)} {}

    Ref& operator=(Ref&& other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    ~Ref()
    {
        if (object_ != nullptr)
            --object_->users_;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

/// Owns a port's objects. The contexts of a port share it, so that one may use another's protection domain.
class ObjectTable {
public:
    /// Numbers the object and keeps it.
    Object& add(std::unique_ptr<Object> object);

    /// Refuses an object that is in use.
    void destroy(Object& object);

    /// Null when there is none. An array look-up, cheap enough for every packet.
    template <typename T>
    T* find(uint32_t number) const
    {
        const auto& slots = shelves_[static_cast<size_t>(T::object_kind)].slots;
        const uint32_t slot = number - first_number(T::object_kind);
        return slot < slots.size() ? static_cast<T*>(slots[slot].get()) : nullptr;
    }

    /// Refuses a number that names nothing.
    template <typename T>
    T& get(uint32_t number) const
    {
        T* object = find<T>(number);
        if (object == nullptr)
            throw Refusal{Status::bad_resource, absence_of(T::object_kind)};
        return *object;
    }

    template <typename T>
    Ref<T> hold(uint32_t number) const
    {
        return Ref<T>{get<T>(number)};
    }

    size_t count(Kind kind) const { return shelves_[static_cast<size_t>(kind)].occupied; }

private:
    struct Shelf {
        std::vector<std::unique_ptr<Object>> slots;
        size_t occupied = 0;
        size_t last_taken = 0;
    };

    /// Every kind starts elsewhere, so that a number of the wrong kind is not right by chance.
    static constexpr uint32_t first_number(Kind kind) { return (static_cast<uint32_t>(kind) + 1) << 8; }

    static const char* absence_of(Kind kind);

    std::array<Shelf, kind_count> shelves_;
};

} // namespace nibx
