// The memory keys of a Device: the application's and the rings'.
#include "device/device.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/pattern_mkey.h"
#include "core/log.h"
#include "device/qlam_status.h"

namespace kestrova {

// The order of the fields matters, because they die in reverse. The key goes first, then the
// members that it refers to, and last the application's keys behind those members. An entry for a
// single block of memory fills only `key`.
struct Device::mkey_entry {
    /// Of a pattern key: its members in order, and the application's keys that some of them are parts of.
    std::vector<std::shared_ptr<qlam::mkey>> parents;
    // Some of these own a key made for this pattern alone, and others share a ring key's whole
    // entry.
    std::vector<std::shared_ptr<qlam::mkey>> members;
    std::unique_ptr<qlam::mkey> key;
};

namespace {

uint32_t key_flags(bool zero_based)
{
    return zero_based ? qlam::MKEY_ZERO_BASED : qlam::MKEY_NONE;
}

// Allocation and creation fail separately, as no_memory and create_failed. `out` is written only
// once the key exists on the adapter, so a failure leaves it as it was.
qlam::status make_pattern_key(qlam::adapter& adapter, void* address, uint64_t repeat_count, bool zero_based,
                              std::span<const qlam::pattern_mkey_attr> descriptors,
                              std::unique_ptr<qlam::mkey>& out)
{
    auto key = qlam::try_make_unique<qlam::pattern_mkey>(adapter, address, key_flags(zero_based),
                                                         repeat_count, descriptors);
    if (!key)
        return qlam::status::no_memory;
    if (key->create() != qlam::status::ok)
        return qlam::status::create_failed;
    out = std::move(key);
    return qlam::status::ok;
}

} // namespace

// Opens the device first if it is not open yet, so an application may register memory before it
// makes any stream. The key stays in user_mkeys_ until it is deregistered, and `lkey` is written
// only after it has got there.
kvx_status_t Device::reg_user_mem(void* address, uint64_t length, bool zero_based, uint32_t& lkey)
{
    // The branch is taken for a nonzero status only, so it relies on KVX_OK being zero. An open
    // device gives KVX_OK without calling init.
    if (const kvx_status_t status = is_open() ? KVX_OK : init(true)) {
        KV_LOG(error, "device wasn't opened");
        return status;
    }

    std::unique_ptr<qlam::direct_mkey> key;
    if (const auto status = adapter_->create_direct_mkey(address, length, key_flags(zero_based), key);
        status != qlam::status::ok) {
        KV_LOG(error, "direct_mkey failed {}", status);
        return qlam_status_to_kvx_status(status);
    }
    uint32_t number = 0;
    if (const auto status = key->get_id(number); status != qlam::status::ok) {
        KV_LOG(error, "get_id failed {} lkey {:#x}", status, number);
        return qlam_status_to_kvx_status(status);
    }
    std::shared_ptr<qlam::mkey> kept;
    // Turning a unique_ptr into a shared_ptr allocates a control block. If that fails, `kept`
    // stays null and `key` still owns the registration, which ends when the function returns.
    qlam::try_allocating([&] { kept = std::move(key); });
    if (const Insertion insertion = kept ? user_mkeys_.insert(number, kept) : Insertion::no_memory;
        insertion != Insertion::done) {
        KV_LOG(error, "failed adding mkey {:#x} to map", number);
        return insertion == Insertion::no_memory ? KVX_ERR_OUT_OF_MEMORY : KVX_ERR_MEMORY_REGISTRATION;
    }
    lkey = number;
    KV_LOG(info, "registered user memory {} sz {} with id {:#x}", address, length, number);
    return KVX_OK;
}

// Gives up the map's reference only. A pattern key built over this memory holds another in its
// `parents`, so the registration lasts until that pattern is gone too.
kvx_status_t Device::dereg_user_mem(uint32_t lkey)
{
    if (user_mkeys_.take(lkey))
        return KVX_OK;
    KV_LOG(error, "failed finding mkey object with key {}", lkey);
    return KVX_ERR_PARAM_1;
}

kvx_status_t Device::dereg_all_user_mem()
{
    user_mkeys_.clear();
    return KVX_OK;
}

// Works like reg_user_mem, but for memory of the rings: the key goes into mkeys_, and the caller
// gets an owner that deregisters it, not a bare number.
kvx_status_t Device::create_direct_mkey(void* address, uint64_t length, bool zero_based, MemRegistration& key)
{
    std::unique_ptr<qlam::direct_mkey> direct;
    if (const auto status = adapter_->create_direct_mkey(address, length, key_flags(zero_based), direct);
        status != qlam::status::ok) {
        KV_LOG(error, "{}direct_mkey failed: {}", zero_based ? "zero based " : "", status);
        return qlam_status_to_kvx_status(status);
    }
    uint32_t lkey = 0;
    if (const auto status = direct->get_id(lkey); status != qlam::status::ok) {
        KV_LOG(error, "get_id failed {} lkey {:#x}", status, lkey);
        return qlam_status_to_kvx_status(status);
    }
    // From here the entry owns the key. If the insertion fails, the entry dies on return and takes
    // the key with it.
    const auto entry = qlam::try_make_shared<mkey_entry>(mkey_entry{.key = std::move(direct)});
    if (!entry || mkeys_.insert(lkey, entry) != Insertion::done) {
        KV_LOG(error, "failed adding mkey {:#x} to map", lkey);
        return KVX_ERR_OUT_OF_MEMORY;
    }
    KV_LOG(debug, "map sz = {} lkey {:#x}", mkeys_.size(), lkey);
    key = own_key(lkey);
    return KVX_OK;
}

// Joins several pieces of memory under one key. The entry is allocated first because the build
// step fills its members and parents, and the descriptors then point at those members. An early
// return drops the entry with all that it has gathered.
kvx_status_t Device::create_pattern_mkey(std::span<const pattern_entry> entries, void* address,
                                         uint64_t repeat_count, bool zero_based, MemRegistration& key)
{
    const auto pattern = qlam::try_make_shared<mkey_entry>();
    if (!pattern)
        return KVX_ERR_OUT_OF_MEMORY;
    std::vector<qlam::pattern_mkey_attr> descriptors;
    // If the vectors run out of memory inside the lambda, the assignment never happens and this
    // value is the result.
    kvx_status_t built = KVX_ERR_OUT_OF_MEMORY;
    qlam::try_allocating([&] { built = build_pattern_mkey_attributes(entries, descriptors, *pattern); });
    if (built != KVX_OK)
        return built;

    if (const auto status =
            make_pattern_key(*adapter_, address, repeat_count, zero_based, descriptors, pattern->key);
        status != qlam::status::ok) {
        KV_LOG(error, "pattern mkey failed {} size {}", status, descriptors.size());
        return qlam_status_to_kvx_status(status);
    }
    uint32_t lkey = 0;
    if (const auto status = pattern->key->get_id(lkey); status != qlam::status::ok) {
        KV_LOG(error, "get_id failed {} lkey {}", status, lkey);
        return qlam_status_to_kvx_status(status);
    }
    if (mkeys_.insert(lkey, pattern) != Insertion::done) {
        KV_LOG(error, "failed adding mkey {} to map", lkey);
        return KVX_ERR_OUT_OF_MEMORY;
    }
    KV_LOG(debug, "pattern mkey lkey {:#x}", lkey);
    key = own_key(lkey);
    return KVX_OK;
}

// Looks each key up among the rings' keys, then among the application's, and otherwise takes it as
// registered elsewhere. With one entry of each kind, the pattern ends up with three members, three
// descriptors and one parent.
kvx_status_t Device::build_pattern_mkey_attributes(std::span<const pattern_entry> entries,
                                                   std::vector<qlam::pattern_mkey_attr>& descriptors,
                                                   mkey_entry& pattern)
{
    for (const pattern_entry& entry : entries) {
        void* const address = reinterpret_cast<void*>(entry.address);
        if (const auto ring_key = mkeys_.find(entry.key)) {
            // Shares ownership of the whole ring entry while pointing at the key inside it. If the
            // ring's owner then calls dereg_mem, the key leaves the map but lives on until this
            // pattern dies. The address and length of the request are not used here, since the
            // ring key is taken whole.
            pattern.members.emplace_back(ring_key, ring_key->key.get());
        } else if (const auto user_key = user_mkeys_.find(entry.key)) {
            // The pattern needs only a part of the application's memory, so it gets a key of its
            // own for that range. The part refers to the application's key, which is why that one
            // is kept as a parent.
            std::unique_ptr<qlam::ref_mkey> part;
            if (const auto status = adapter_->create_ref_mkey(user_key.get(), address, entry.length, part);
                status != qlam::status::ok) {
                KV_LOG(error, "ref_mkey failed with {} for lkey {:#x}", status, entry.key);
                return qlam_status_to_kvx_status(status);
            }
            pattern.parents.push_back(user_key);
            pattern.members.push_back(std::move(part));
        } else {
            // The number is in neither map, so there is no object here to share. Whoever
            // registered that memory has to keep it registered while the pattern is in use.
            std::unique_ptr<qlam::extern_mkey> outside;
            if (const auto status = adapter_->create_extern_mkey(address, entry.length, entry.key, outside);
                status != qlam::status::ok) {
                KV_LOG(error, "extern_mkey failed with {} for lkey {:#x}", status, entry.key);
                return qlam_status_to_kvx_status(status);
            }
            pattern.members.push_back(std::move(outside));
        }
        // Takes the member that was just added, so descriptors and members stay in the same order.
        // The pointer is to the key itself and not to a slot of the vector, so it survives the
        // vector's growth.
        descriptors.push_back({pattern.members.back().get(), entry.stride_size, entry.byte_count});
    }
    return KVX_OK;
}

// Covers the device's own reserved buffer. No owner is handed out for this key, so it stays in
// mkeys_ when the rings' keys are released.
kvx_status_t Device::create_reserved_mkey()
{
    std::unique_ptr<qlam::reserved_mkey> key;
    if (const auto status =
            adapter_->create_reserved_mkey(reserved_buffer_.data(), reserved_buffer_.size(), key);
        status != qlam::status::ok) {
        KV_LOG(error, "reserved_mkey failed {}", status);
        return qlam_status_to_kvx_status(status);
    }
    uint32_t lkey = 0;
    if (const auto status = key->get_id(lkey); status != qlam::status::ok) {
        KV_LOG(error, "get_id failed {} lkey {}", status, lkey);
        return qlam_status_to_kvx_status(status);
    }
    void* address = nullptr;
    if (const auto status = key->get_address(address); status != qlam::status::ok) {
        KV_LOG(error, "get_address failed {} lkey {}", status, lkey);
        return qlam_status_to_kvx_status(status);
    }

    // Every opening but the first finds the key there, and keeps it.
    if (!mkeys_.find(lkey)) {
        // Only here is the new key moved away. If the map already has this number, the new object
        // is destroyed on return and the earlier entry remains.
        const auto entry = qlam::try_make_shared<mkey_entry>(mkey_entry{.key = std::move(key)});
        if (!entry || mkeys_.insert(lkey, entry) != Insertion::done) {
            KV_LOG(error, "failed adding reserved mkey {} to map", lkey);
            return KVX_ERR_OUT_OF_MEMORY;
        }
    }
    // Set last, so a failed call leaves the earlier values in place.
    reserved_key_ = {lkey, reinterpret_cast<uint64_t>(address),
                     static_cast<uint32_t>(reserved_buffer_.size())};
    return KVX_OK;
}

// This is what an owner made by own_key calls on release. The key itself may outlive the call if a
// pattern shares its entry.
kvx_status_t Device::dereg_mem(uint32_t lkey)
{
    if (mkeys_.take(lkey))
        return KVX_OK;
    KV_LOG(error, "failed finding mkey object with key {}", lkey);
    return KVX_ERR_PARAM_1;
}

// Call it only once the key is in mkeys_, because release looks it up there by number. The device
// must already be held by a shared_ptr, which shared_from_this needs. The lambda captures nothing,
// so that it converts to the plain function pointer that DeviceObject stores.
MemRegistration Device::own_key(uint32_t lkey)
{
    return {shared_from_this(), {lkey}, [](Device& device, const KeyRecord& key) {
                return device.dereg_mem(key.lkey);
            }};
}

} // namespace kestrova
