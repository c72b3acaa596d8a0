#include "control_plane/pattern_mkey.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/trace.h"
#include "platform/memory.h"
#include "util/bits.h"

namespace qlam {
namespace {

namespace create_mkey {
constexpr Field local_write{16, 11, 11};
constexpr Field local_read{16, 10, 10};
constexpr Field access_mode{16, 9, 8};
constexpr Field queue_pair{20, 31, 8};
constexpr Field variant{20, 7, 0};
constexpr Field pd{28, 23, 0};
constexpr Field64 start_address{32};
constexpr Field64 length{40};
constexpr Field translation_units{68};
constexpr Field actual_translation_units{96};

/// The translation: the head of the repeat block and then its entries, one unit each.
constexpr size_t translation = 272;
constexpr size_t unit_size = 16;

constexpr uint32_t key_list_mode = 2;
constexpr uint32_t any_queue_pair = 0xffffff;
} // namespace create_mkey

namespace repeat_block {
constexpr Field bytes_per_cycle = Field{0}.at(create_mkey::translation);
constexpr Field operation = Field{4}.at(create_mkey::translation);
constexpr Field repeat_count = Field{8}.at(create_mkey::translation);
constexpr Field entry_count = Field{12, 15, 0}.at(create_mkey::translation);

constexpr uint32_t repeat_operation = 0x400;
} // namespace repeat_block

namespace block_entry {
constexpr Field stride{0, 31, 16};
constexpr Field byte_count{0, 15, 0};
constexpr Field key{4};
constexpr Field64 address{8};
} // namespace block_entry

/// The low byte of a key number runs from 0 to 254.
constexpr uint32_t variant_count = 255;

} // namespace

pattern_mkey::pattern_mkey(adapter& owner, void* address, uint32_t flags, size_t repeat_count,
                           std::span<const pattern_mkey_attr> entries)
    : indirect_mkey{owner.get_ctx()},
      adapter_{owner},
      entries_{entries},
      address_{address},
      repeat_count_{repeat_count},
      flags_{flags}
{
    QLAM_TRACE("stride_num %zd bbs_num %zd", repeat_count, entries.size());
    for (const pattern_mkey_attr& entry : entries)
        bytes_per_cycle_ += entry.byte_count;

    if (!try_allocating([&] { member_keys_.reserve(entries.size()); })) {
        QLAM_WARN("memory allocation failed for m_keys_arr!");
        return;
    }
    for (const pattern_mkey_attr& entry : entries)
        member_keys_.push_back(entry.key);
}

status pattern_mkey::create()
{
    const size_t translation_units = kestrova::align_up(entries_.size() + 1, 4);
    const size_t repeat_block_size = (translation_units + 1) * create_mkey::unit_size;
    LongCommand command;
    Reply<> reply;
    if (!command.start(Opcode::create_mkey, create_mkey::translation + repeat_block_size))
        return status::no_memory;
    QLAM_TRACE("create this: %p inlen:%zd outl %zd", this, command.size(), reply.size());
    QLAM_TRACE("create: %p repeat_block_sz: %zd aligned_sz:%zd addr: %p", this, repeat_block_size,
               translation_units, address_);

    const uint32_t count = g_mkey_cnt++;
    const uint32_t variant = count % variant_count;
    QLAM_TRACE("create mkey_cnt %u", count);
    if (adapter_.get_pd() == 0)
        return status::create_failed;

    write_context(command, variant, translation_units);
    if (const status ret = write_repeat_block(command); ret != status::ok)
        return ret;
    if (const status ret = obj::create(command, reply); ret != status::ok)
        return ret;

    key_ = object_id() << 8 | variant;
    QLAM_TRACE("mkey_cnt: %d mkey_idx: 0x%x", count, key_);
    return status::ok;
}

void pattern_mkey::write_context(LongCommand& command, uint32_t variant, size_t translation_units) const
{
    uintptr_t start = reinterpret_cast<uintptr_t>(address_);
    if (flags_ & MKEY_ZERO_BASED)
        start %= kestrova::platform::page_size();

    command.set(create_mkey::access_mode, create_mkey::key_list_mode);
    command.set(create_mkey::local_write, true);
    command.set(create_mkey::local_read, true);
    command.set(create_mkey::queue_pair, create_mkey::any_queue_pair);
    command.set(create_mkey::variant, variant);
    command.set(create_mkey::pd, adapter_.get_pd());
    command.set(create_mkey::start_address, start);
    command.set(create_mkey::length, repeat_count_ * bytes_per_cycle_);
    command.set(create_mkey::translation_units, translation_units);
    command.set(create_mkey::actual_translation_units, translation_units);
}

status pattern_mkey::write_repeat_block(LongCommand& command) const
{
    command.set(repeat_block::bytes_per_cycle, bytes_per_cycle_);
    command.set(repeat_block::operation, repeat_block::repeat_operation);
    command.set(repeat_block::repeat_count, repeat_count_);
    command.set(repeat_block::entry_count, entries_.size());
    QLAM_TRACE("bytecnt/cyc %zd repeatcnt %zd num_entries %zd", bytes_per_cycle_, repeat_count_,
               entries_.size());

    size_t at = create_mkey::translation;
    for (const pattern_mkey_attr& entry : entries_) {
        uint32_t key = 0;
        void* address = nullptr;
        if (const status ret = entry.key ? locate(*entry.key, key, address) : status::invalid_param;
            ret != status::ok)
            return ret;
        QLAM_TRACE("id 0x%x stride_sz %zd len %zd addr %p", key, entry.stride, entry.byte_count, address);

        at += create_mkey::unit_size;
        command.set(block_entry::stride.at(at), entry.stride);
        command.set(block_entry::byte_count.at(at), entry.byte_count);
        command.set(block_entry::key.at(at), key);
        command.set(block_entry::address.at(at), reinterpret_cast<uintptr_t>(address));
    }
    return status::ok;
}

status pattern_mkey::get_id(uint32_t& id) const
{
    id = key_;
    return status::ok;
}

status pattern_mkey::get_address(void*& address) const
{
    return read_address(address_, address);
}

status pattern_mkey::get_length(size_t& length) const
{
    return read_length(repeat_count_ * bytes_per_cycle_, length);
}

status pattern_mkey::get_flags(uint32_t& flags) const
{
    flags = flags_;
    return status::ok;
}

status pattern_mkey::get_entry_count(size_t& count) const
{
    count = entries_.size();
    return status::ok;
}

status pattern_mkey::get_member_keys(std::span<mkey* const>& keys) const
{
    keys = member_keys_;
    return keys.size() == entries_.size() ? status::ok : status::no_memory;
}

} // namespace qlam
