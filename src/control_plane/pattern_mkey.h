// A memory key whose address space is a repeating block of pieces of other keys. It lets the adapter scatter
// a packet's header and payload to different buffers, or gather them.
#pragma once

#include "control_plane/command.h"
#include "control_plane/mkey.h"

#include <atomic>
#include <vector>

namespace qlam {

/// Counts the pattern keys of the process. It gives each its low byte, so that a key number is not seen again
/// as soon as the adapter reuses an index.
inline std::atomic<uint32_t> g_mkey_cnt{0};

/// One piece of the repeating block.
struct pattern_mkey_attr {
    mkey* key = nullptr;   ///< The piece starts at this key's address. The key must outlive the pattern.
    size_t stride = 0;     ///< From one repetition's piece to the next; 16 bits.
    size_t byte_count = 0; ///< 16 bits.
};

class indirect_mkey : public mkey {
public:
    using mkey::mkey;
};

class pattern_mkey final : public indirect_mkey {
public:
    /// `entries` must stay valid until `create` has returned.
    pattern_mkey(adapter& owner, void* address, uint32_t flags, size_t repeat_count,
                 std::span<const pattern_mkey_attr> entries);

    status create();

    status get_id(uint32_t& id) const override;
    status get_address(void*& address) const override;
    status get_length(size_t& length) const override;
    status get_flags(uint32_t& flags) const override;
    status get_entry_count(size_t& count) const;
    status get_member_keys(std::span<mkey* const>& keys) const;

private:
    void write_context(LongCommand& command, uint32_t variant, size_t translation_units) const;
    status write_repeat_block(LongCommand& command) const;

    adapter& adapter_;
    std::span<const pattern_mkey_attr> entries_;
    std::vector<mkey*> member_keys_;
    void* address_;
    size_t repeat_count_;
    size_t bytes_per_cycle_ = 0;
    uint32_t flags_;
    uint32_t key_ = 0;
};

} // namespace qlam
