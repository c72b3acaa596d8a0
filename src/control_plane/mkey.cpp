#include "control_plane/mkey.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/trace.h"
#include "platform/memory.h"

#include <cerrno>

namespace qlam {

status mkey::read_address(void* own, void*& address)
{
    address = own;
    return own ? status::ok : status::no_memory;
}

status mkey::read_length(size_t own, size_t& length)
{
    length = own;
    return own != 0 ? status::ok : status::out_of_range;
}

status mkey::locate(const mkey& other, uint32_t& key, void*& address)
{
    if (const status ret = other.get_id(key); ret != status::ok) {
        QLAM_TRACE("Can't get id for MKey %p ret = %d", &other, to_int(ret));
        return ret;
    }
    if (const status ret = other.get_address(address); ret != status::ok) {
        QLAM_TRACE("Can't get address for MKey %p ret = %d", &other, to_int(ret));
        return ret;
    }
    return status::ok;
}

// Direct keys

status adapter::create_direct_mkey(void* address, size_t length, uint32_t flags,
                                   std::unique_ptr<direct_mkey>& out)
{
    auto key = try_make_unique<direct_mkey>(*this, address, length, flags);
    QLAM_TRACE("dmk: %p", key.get());
    if (!key)
        return status::no_memory;
    if (const status ret = key->create(get_ibv_pd()); ret != status::ok)
        return ret;
    out = std::move(key);
    return status::ok;
}

direct_mkey::direct_mkey(adapter& owner, void* address, size_t length, uint32_t flags)
    : mkey{owner.get_ctx()}, address_{address}, length_{length}, flags_{flags}
{
    QLAM_TRACE("CTR dmk: adapter %p addr %p flags %u", &owner, address, flags);
}

direct_mkey::~direct_mkey()
{
    destroy();
}

status direct_mkey::create(ibv_pd* verbs_pd)
{
    if (!address_ || length_ == 0 || !verbs_pd)
        return status::umem_failed;

    region_ = register_region(verbs_pd);
    if (!region_) {
        QLAM_TRACE("direct_mkey::ibv_reg_mem failed: addr: %p len: %zd ibv_pd: %p ibv_mr: %p errno: %d",
                   address_, length_, verbs_pd, region_, errno);
        return status::umem_failed;
    }
    key_ = region_->lkey;
    QLAM_TRACE("direct_mkey::ibv_reg_mem: addr: %p len: %zd ibv_pd: %p ibv_mr: %p l_key: 0x%x", address_,
               length_, verbs_pd, region_, key_);
    return key_ != 0 ? status::ok : status::umem_failed;
}

ibv_mr* direct_mkey::register_region(ibv_pd* verbs_pd) const
{
    if (flags_ != MKEY_ZERO_BASED)
        return ibv_reg_mr(verbs_pd, address_, length_, NIBX_ACCESS_LOCAL_WRITE);

    constexpr uint32_t access = NIBX_ACCESS_LOCAL_WRITE | NIBX_ACCESS_ZERO_BASED;
    const size_t page_size = kestrova::platform::page_size();
    QLAM_TRACE("direct_mkey::access %x is zero based, m_address: %p page size %zu", access, address_,
               page_size);
    return ibv_reg_mr_iova2(verbs_pd, address_, length_, reinterpret_cast<uintptr_t>(address_) % page_size,
                            access);
}

status direct_mkey::destroy()
{
    if (!region_) {
        const status ret = obj::destroy();
        QLAM_TRACE("d_mkey::destroy idx 0x%x umem %p for %p status=%d", key_, region_, this, to_int(ret));
        return ret;
    }
    const int ret = ibv_dereg_mr(region_);
    QLAM_TRACE("d_mkey::dereg_mem idx 0x%x ibv_mr %p for %p status=%d, errno=%d", key_, region_, this, ret,
               errno);
    if (ret != 0)
        return status::no_memory;
    region_ = nullptr;
    return status::ok;
}

status direct_mkey::get_id(uint32_t& id) const
{
    id = key_;
    return status::ok;
}

status direct_mkey::get_address(void*& address) const
{
    return read_address(address_, address);
}

status direct_mkey::get_length(size_t& length) const
{
    return read_length(length_, length);
}

status direct_mkey::get_flags(uint32_t& flags) const
{
    flags = flags_;
    return status::ok;
}

// The reserved key

status adapter::create_reserved_mkey(void* address, size_t length, std::unique_ptr<reserved_mkey>& out)
{
    auto key = try_make_unique<reserved_mkey>(*this, address, length);
    QLAM_TRACE("rmk: %p", key.get());
    if (!key)
        return status::no_memory;
    out = std::move(key);
    return status::ok;
}

reserved_mkey::reserved_mkey(adapter& owner, void* address, size_t length)
    : mkey{owner.get_ctx()}, address_{address}, length_{length}
{
    QLAM_TRACE("RMKEY CTR ad: %p type %u flags: %u", &owner, discard_type, MKEY_NONE);
}

status reserved_mkey::get_id(uint32_t& id) const
{
    id = number;
    return status::ok;
}

status reserved_mkey::get_address(void*& address) const
{
    address = address_;
    return status::ok;
}

status reserved_mkey::get_length(size_t& length) const
{
    return read_length(length_, length);
}

status reserved_mkey::get_flags(uint32_t& flags) const
{
    flags = MKEY_NONE;
    return status::ok;
}

status reserved_mkey::get_type(uint32_t& type) const
{
    type = discard_type;
    return status::ok;
}

// Reference and external keys

status adapter::create_ref_mkey(const mkey* parent, void* address, size_t length,
                                std::unique_ptr<ref_mkey>& out)
{
    auto key = try_make_unique<ref_mkey>(*this, address, length);
    QLAM_TRACE("refmk: %p", key.get());
    if (!key)
        return status::no_memory;
    if (key->create(parent) != status::ok)
        return status::create_failed;
    out = std::move(key);
    return status::ok;
}

status adapter::create_extern_mkey(void* address, size_t length, uint32_t key,
                                   std::unique_ptr<extern_mkey>& out)
{
    auto wrapped = try_make_unique<extern_mkey>(*this, address, length, key);
    QLAM_TRACE("extern_mk: %p", wrapped.get());
    if (!wrapped)
        return status::no_memory;
    out = std::move(wrapped);
    return status::ok;
}

base_ref_mkey::base_ref_mkey(adapter& owner, void* address, size_t length, uint32_t key)
    : mkey{owner.get_ctx()}, address_{address}, length_{length}, key_{key}
{}

status base_ref_mkey::get_id(uint32_t& id) const
{
    id = key_;
    return key_ != 0 ? status::ok : status::create_failed;
}

status base_ref_mkey::get_address(void*& address) const
{
    address = address_;
    return key_ != 0 ? status::ok : status::create_failed;
}

status base_ref_mkey::get_length(size_t& length) const
{
    return key_ != 0 ? read_length(length_, length) : status::create_failed;
}

status base_ref_mkey::get_flags(uint32_t& flags) const
{
    flags = flags_;
    return key_ != 0 ? status::ok : status::create_failed;
}

ref_mkey::ref_mkey(adapter& owner, void* address, size_t length) : base_ref_mkey{owner, address, length, 0}
{
    QLAM_TRACE("REF KEY CTR ad: %p", &owner);
}

status ref_mkey::create(const mkey* parent)
{
    QLAM_TRACE("ref_mkey::create: parent: 0x%p addr: %p len: %zd", parent, address_, length_);
    if (!parent || !address_ || length_ == 0)
        return status::invalid_param;

    uint32_t key = 0;
    void* parent_address = nullptr;
    size_t parent_length = 0;
    if (const status ret = locate(*parent, key, parent_address); ret != status::ok)
        return ret;
    if (const status ret = parent->get_length(parent_length); ret != status::ok)
        return ret;
    if (const status ret = parent->get_flags(flags_); ret != status::ok) {
        QLAM_TRACE("Can't get flags for MKey %p ret = %d", parent, to_int(ret));
        return ret;
    }

    // An address below the parent's wraps to an offset beyond any length.
    const size_t offset = reinterpret_cast<uintptr_t>(address_) - reinterpret_cast<uintptr_t>(parent_address);
    if (offset > parent_length || length_ > parent_length - offset) {
        QLAM_TRACE("Address %p (size %zd) is not a subregion of %p (addr %p size %zd)", address_, length_,
                   parent, parent_address, parent_length);
        return status::out_of_range;
    }
    key_ = key;
    return status::ok;
}

extern_mkey::extern_mkey(adapter& owner, void* address, size_t length, uint32_t key)
    : base_ref_mkey{owner, address, length, key}
{
    QLAM_TRACE("EXTERN KEY CTR ad: %p", &owner);
}

} // namespace qlam
