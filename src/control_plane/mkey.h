// Memory keys: the names under which the adapter knows ranges of memory, and checks every access to them.
#pragma once

#include "control_plane/obj.h"

namespace qlam {

enum mkey_flags : uint32_t {
    MKEY_NONE = 0,
    /// The key addresses its first byte by that byte's offset within its page, not by its virtual address.
    MKEY_ZERO_BASED = 1,
};

/// `get_id` gives the key's number. A key must be deleted before the memory that it covers.
class mkey : public obj {
public:
    using obj::obj;

    virtual status get_address(void*& address) const = 0;
    virtual status get_length(size_t& length) const = 0;
    virtual status get_flags(uint32_t& flags) const = 0;

protected:
    /// The getters' usual answers: a null address is `no_memory`, a length of 0 `out_of_range`.
    static status read_address(void* own, void*& address);
    static status read_length(size_t own, size_t& length);

    /// The number and the address of a key that this one builds on.
    static status locate(const mkey& other, uint32_t& key, void*& address);
};

/// Memory registered through the verbs interface.
class direct_mkey final : public mkey {
public:
    direct_mkey(adapter& owner, void* address, size_t length, uint32_t flags);
    ~direct_mkey() override;

    /// Registers the memory in the protection domain.
    status create(ibv_pd* verbs_pd);

    /// Deregisters the memory. After a failure it stays registered, and the next call tries again.
    status destroy() override;

    status get_id(uint32_t& id) const override;
    status get_address(void*& address) const override;
    status get_length(size_t& length) const override;
    status get_flags(uint32_t& flags) const override;

private:
    ibv_mr* register_region(ibv_pd* verbs_pd) const;

    void* address_;
    size_t length_;
    uint32_t flags_;
    ibv_mr* region_ = nullptr;
    uint32_t key_ = 0;
};

/// The adapter's reserved key: what is written through it is discarded. It needs no command.
class reserved_mkey final : public mkey {
public:
    static constexpr uint32_t number = 0x700;
    static constexpr uint32_t discard_type = 1;

    reserved_mkey(adapter& owner, void* address, size_t length);

    status get_id(uint32_t& id) const override;
    status get_address(void*& address) const override;
    status get_length(size_t& length) const override;
    status get_flags(uint32_t& flags) const override;
    status get_type(uint32_t& type) const;

private:
    void* address_;
    size_t length_;
};

/// A range under a key number that belongs to someone else. Its getters answer `create_failed` while that
/// number is 0.
class base_ref_mkey : public mkey {
public:
    status get_id(uint32_t& id) const override;
    status get_address(void*& address) const override;
    status get_length(size_t& length) const override;
    status get_flags(uint32_t& flags) const override;

protected:
    base_ref_mkey(adapter& owner, void* address, size_t length, uint32_t key);

    void* address_;
    size_t length_;
    uint32_t key_;
    uint32_t flags_ = MKEY_NONE;
};

/// A part of another key's range, with that key's number and flags. It does not keep its parent alive.
class ref_mkey final : public base_ref_mkey {
public:
    ref_mkey(adapter& owner, void* address, size_t length);

    /// `out_of_range` unless the range lies inside the parent's.
    status create(const mkey* parent);
};

/// Memory that was registered outside the library.
class extern_mkey final : public base_ref_mkey {
public:
    extern_mkey(adapter& owner, void* address, size_t length, uint32_t key);
};

} // namespace qlam
