/*
 * Gives a receive ring its memory in two calls. allocate_memory checks the request, adopts the
 * application's blocks or allocates its own, and gives a key to each block that has none.
 * create_memory_layout then settles where headers and payloads lie, either directly in one block
 * or through a pattern key laid over the blocks. Both work on entries_, where a header block comes
 * before the payload block and the pattern follows them, and on a RingLayout whose geometry and
 * strides must be planned beforehand. After the second call queue_entry() names the range and key
 * for the receive queue.
 */
#include "rx/ring_memory.h"

#include "core/log.h"
#include "device/host_memory.h"
#include "device/platform_services.h"
#include "device/queue_needs.h"
#include "platform/memory.h"
#include "util/saturate.h"

#include <bit>

namespace kestrova {
namespace {

// The alignment must not be zero. With 64, address 0x1040 passes, while 0x1048 leaves a remainder
// of 8 and is refused.
bool validate_user_mem(const void* address, size_t alignment)
{
    if (reinterpret_cast<uintptr_t>(address) % alignment == 0)
        return true;
    KV_LOG(error, "address {} given by user must be aligned to {} bytes", address, alignment);
    return false;
}

// Stride size and byte count are the same, so the parts of successive packets lie next to each
// other in the block, without gaps.
pattern_entry into_block(const MemoryEntry& block, uint16_t size)
{
    return {block.lkey, reinterpret_cast<uintptr_t>(block.address), block.length, size, size};
}

// Shaped like into_block, but aimed at the device's reserved key, so these bytes of a packet take
// no room in the ring's blocks.
pattern_entry discarded(const ReservedKey& key, uint16_t size)
{
    return {key.lkey, key.address, key.length, size, size};
}

/// Whether the strides are scattered through a pattern key, instead of lying in one block as they are.
bool needs_pattern(const Device& device, const RingLayout& layout)
{
    // Raw packets keep their network header, and a placement ring never receives one, so only UDP
    // payload on a striding ring has to drop it.
    const bool drops_network_header = !layout.is_dpp() && layout.rx_type == KVX_UDP_PAYLOAD;
    return device.is_hds_supported() && (drops_network_header || layout.header_stride != 0);
}

/// What the queues that the stream makes at its first flow take: its completion queue, and a striding queue's
/// ring. A placement queue has no ring.
platform::MemoryNeed queue_need(const RingLayout& layout)
{
    // Mirrors the sizes that create_cq_rq and create_dpp_cq_rq ask for; a change there must be
    // made here too, or the weighing no longer matches what is taken.
    const uint32_t strides = layout.geometry.strides();
    if (layout.is_dpp())
        return completion_queue_need(strides);
    // A striding ring's completion queue is rounded up to a power of two: 3000 strides are weighed
    // as 4096 entries.
    return completion_queue_need(std::bit_ceil(strides)) + striding_queue_need(layout.geometry.wqe_count);
}

/// Whether a block can be adopted as the application gave it, or else be allocated.
kvx_status_t check_block(const kvx_in_memblock& block, bool keyed, const RingLayout& layout)
{
    constexpr const char* name = "allocate_mem_block";
    if (block.ptr) {
        // A placement ring needs the block to start on a page, a striding ring only on a cache
        // line.
        if (!validate_user_mem(block.ptr, layout.is_dpp() ? platform::page_size() : get_cacheline_size())) {
            KV_LOG_AS(name, error, "user provided not aligned payload address {}", block.ptr);
            return KVX_ERR_PARAM_3;
        }
        return KVX_OK;
    }
    // allocate_mem_block allocates whenever the address is null, so without this refusal the
    // application's key would be silently replaced by a new one.
    if (keyed) {
        KV_LOG_AS(name, error, "memory key {:#x} was given without the address of its memory", block.mkey);
        return KVX_ERR_PARAM_3;
    }
    return KVX_OK;
}

/// Whether a packet fits the device's stride, where a pattern key is to spread it over the blocks.
kvx_status_t check_pattern_stride(const RingLayout& layout)
{
    // The sum is kept in 32 bits, so three 16-bit lengths cannot wrap. On a placement ring whose
    // stride was capped at 65535, a header of 100 and data of 65500 bytes make 65600 and are
    // refused here.
    const uint32_t packet_size = layout.network_header_length + layout.header_stride + layout.data_stride;
    if (packet_size <= layout.device_stride)
        return KVX_OK;
    KV_LOG_AS("create_umr_layout", error,
              "headers and payload of {} bytes exceed the largest stride of {} bytes", packet_size,
              layout.device_stride);
    return KVX_ERR_PARAM_3;
}

/// KVX_ERR_OUT_OF_MEMORY, with an error line, unless the host can give what the library would allocate: the
/// blocks that have neither an address nor a key, and what the stream's queues, threads and records take.
kvx_status_t check_room(const kvx_in_buffer_attr& attr, const RingLayout& layout, bool reports_packets,
                        uint64_t header_size, uint64_t payload_size)
{
    // Counts only what the library must allocate: a block that is absent, has an address or comes
    // with a key weighs 0.
    const auto own = [](const kvx_in_memblock* block, uint64_t size, uint64_t key_flag, uint64_t flags) {
        return block && !block->ptr && !(flags & key_flag) ? size : 0;
    };
    const uint64_t headers = own(attr.hdr, header_size, KVX_IN_BUFFER_ATTR_HDR_MKEY, attr.attr_flags);
    const uint64_t payloads = own(attr.data, payload_size, KVX_IN_BUFFER_ATTR_DATA_MKEY, attr.attr_flags);
    // With packet info, an entry for each stride and one more.
    const uint64_t info =
        reports_packets ? (uint64_t{layout.geometry.strides()} + 1) * sizeof(kvx_in_packet_info) : 0;
    // Kept apart from the blocks so that the error line can tell the two shares from each other.
    const platform::MemoryNeed beside =
        queue_need(layout) + platform::resident_and_mapped(info) + stream_running_need();
    // The two sizes are added in 128 bits and then saturated, so that huge requests end up as a
    // huge need and cannot wrap round to a small one that would pass.
    const platform::MemoryNeed need =
        platform::resident_and_mapped(saturate<uint64_t>(uint128{headers} + payloads)) + beside;
    // Read once, so both checks and their messages speak of the same state of the host.
    const platform::AvailableMemory host = host_memory();
    if (!platform::has_memory_for(need, host)) {
        KV_LOG(error,
               "a receive stream of {} packets needs {} bytes of memory ({} for headers, {} for payloads, {} "
               "for its queues, threads and records), more than the {} that the host has available",
               attr.num_of_elems, need.resident, headers, payloads, beside.resident,
               platform::bytes_to_give(host));
        return KVX_ERR_OUT_OF_MEMORY;
    }
    // Memory may suffice while address space does not, because the queues and threads map more
    // than they keep resident. Hence the second check, on need.mapped.
    if (!platform::has_address_space_for(need, host)) {
        KV_LOG(error,
               "a receive stream of {} packets needs {} bytes of address space (its {} bytes of memory, and "
               "the room that its queues and threads map beside), more than the {} that the process's limit "
               "of address space leaves",
               attr.num_of_elems, need.mapped, need.resident, host.address_space.value_or(0));
        return KVX_ERR_OUT_OF_MEMORY;
    }
    KV_LOG(debug, "a receive stream of {} packets takes {} bytes of memory and maps {}", attr.num_of_elems,
           need.resident, need.mapped);
    return KVX_OK;
}

} // namespace

// attr.data must not be null, while attr.hdr may be. Addresses of blocks allocated here are
// written back into attr. Keys and allocators gathered before a failure stay with this object
// until it is destroyed.
kvx_status_t RingMemory::allocate_memory(Device& device, const in_addr& local_ip, kvx_in_buffer_attr& attr,
                                         RingLayout& layout, bool reports_packets)
{
    if (attr.data->max_size < attr.data->min_size || (attr.hdr && attr.hdr->max_size < attr.hdr->min_size)) {
        KV_LOG(error, "invalid max min sizes");
        return KVX_ERR_PARAM_3;
    }
    uint64_t payload_size = 0;
    uint64_t header_size = 0;
    if (const auto status = calc_buffer_size(layout.rx_type, local_ip, attr, &payload_size, &header_size,
                                             layout.network_header_length, layout.is_dpp())) {
        KV_LOG(error, "cannot calculate needed amount of memory");
        return status;
    }
    // A header block with a max_size of 0 counts as none and passes even on a device that cannot
    // split headers from data.
    if (attr.hdr && attr.hdr->max_size != 0 && !device.is_hds_supported()) {
        KV_LOG(warning, "Currently you cannot use different addresses for user header and payload");
        return KVX_ERR_NOT_SUPPORTED;
    }

    // A stream that cannot be made is refused before it is weighed, and the weighing comes before the
    // first block.
    const bool has_header_block = layout.header_stride != 0;
    const bool header_keyed = attr.attr_flags & KVX_IN_BUFFER_ATTR_HDR_MKEY;
    const bool data_keyed = attr.attr_flags & KVX_IN_BUFFER_ATTR_DATA_MKEY;
    // The test is on the planned stride, not on attr.hdr: an eCPRI ring has a header stride of 0
    // even if a header size was given, and then gets no header block.
    if (has_header_block) {
        if (const auto status = check_block(*attr.hdr, header_keyed, layout))
            return status;
    }
    if (const auto status = check_block(*attr.data, data_keyed, layout))
        return status;
    // create_umr_layout makes the same check, but only after the blocks exist. Here a packet that
    // is too large costs no allocation.
    if (needs_pattern(device, layout)) {
        if (const auto status = check_pattern_stride(layout))
            return status;
    }
    if (const auto status =
            check_room(attr, layout, reports_packets, has_header_block ? header_size : 0, payload_size))
        return status;

    if (has_header_block) {
        if (const auto status = allocate_mem_block(*attr.hdr, header_size, header_keyed, entries_[0], layout))
            return status;
    }
    // Without a header block the payload takes entry 0; create_umr_layout picks the entry by the
    // same rule, so the two must agree.
    MemoryEntry& payload = entries_[has_header_block ? 1 : 0];
    if (const auto status = allocate_mem_block(*attr.data, payload_size, data_keyed, payload, layout))
        return status;

    // A placement queue counts from the start of its key. With a header block that key is the pattern.
    return register_blocks(device, layout.is_dpp() && device.is_hds_supported() && !has_header_block);
}

kvx_status_t RingMemory::allocate_mem_block(kvx_in_memblock& block, uint64_t size, bool keyed,
                                            MemoryEntry& entry, RingLayout& layout)
{
    // An adopted block is recorded with the computed size, so the application's memory must span
    // at least that much.
    if (block.ptr) {
        entry = {static_cast<uint8_t*>(block.ptr), size, keyed, keyed ? block.mkey : 0};
        return KVX_OK;
    }

    uint64_t actual_size = 0;
    // The allocator is kept in allocators_ for the life of this object, and the block with it.
    uint8_t* const address = allocators_.emplace_back(init_large_pages())->simpleNewAlloc(size, actual_size);
    if (!address) {
        KV_LOG(error, "failed allocating a receive buffer of {} bytes", size);
        return KVX_ERR_OUT_OF_MEMORY;
    }
    // The entry is left unkeyed, which makes register_blocks create a key for it.
    entry = {address, size};
    block.ptr = address;
    layout.allocated_bytes += actual_size;
    return KVX_OK;
}

// Goes over the whole array, where a null address marks an unused entry. It must run before the
// pattern is built, because the pattern refers to each block by its lkey.
kvx_status_t RingMemory::register_blocks(Device& device, bool zero_based)
{
    constexpr const char* name = "allocate_memory";
    for (MemoryEntry& entry : entries_) {
        void* const address = entry.address;
        if (!address)
            continue;
        if (entry.keyed) {
            KV_LOG_AS(name, debug, "use pre-registered addr {} size {} with lkey {:#x}", address,
                      entry.length, entry.lkey);
            continue;
        }
        MemRegistration key;
        if (const auto status = device.create_direct_mkey(address, entry.length, zero_based, key)) {
            KV_LOG_AS(name, critical, "failed registering {}memory addr {} size {} ret {}",
                      zero_based ? "zero based " : "", address, entry.length, status);
            return status;
        }
        KV_LOG_AS(name, debug, "registered addr {} size {} with lkey {:#x}", address, entry.length,
                  key->lkey);
        entry.keyed = true;
        // The lkey has to be copied before the registration is moved away in the next step.
        entry.lkey = key->lkey;
        registrations_.push_back(std::move(key));
    }
    return KVX_OK;
}

// Call it once for a layout, after allocate_memory. Both ways rewrite the strides, so for raw
// packets a second call would add the network header to the header stride again.
kvx_status_t RingMemory::create_memory_layout(Device& device, RingLayout& layout)
{
    if (!needs_pattern(device, layout))
        return create_non_umr_layout(layout);
    KV_LOG(debug, "using KLM");
    return create_umr_layout(device, layout);
}

// The strides lie in memory just as the device writes them, so the data stride becomes the device
// stride. With a device stride of 2048, payload_at(3) is 6144 bytes after payload_start.
// header_start stays null, so header_at answers null.
kvx_status_t RingMemory::create_non_umr_layout(RingLayout& layout)
{
    KV_LOG(debug, "using non-KLM direct memory mapping");
    layout.payload_start = entries_[0].address + layout.header_stride;
    layout.data_stride = layout.device_stride;
    layout.header_stride = 0;
    queue_entry_index_ = 0;
    KV_LOG(debug, "header start {} payload start {} hdr_stride_sz {}",
           static_cast<void*>(layout.header_start), static_cast<void*>(layout.payload_start),
           layout.header_stride);
    return KVX_OK;
}

// Describes one device stride as a row of pieces, in the order of the bytes on the wire. For UDP
// payload with a network header of 42, a header of 20, data of 1400 and a stride of 2048 bytes,
// the pieces are 42 discarded, 20 to the header block, 1400 to the payload block and 586
// discarded.
kvx_status_t RingMemory::create_umr_layout(Device& device, RingLayout& layout)
{
    const bool has_header_block = layout.header_stride != 0;
    const MemoryEntry& payload = entries_[has_header_block ? 1 : 0];
    const ReservedKey scratch = device.reserved_key();
    // Checked before the blocks were allocated; the padding below relies on it.
    if (const auto status = check_pattern_stride(layout))
        return status;
    // Must be computed before header_stride takes in the network header below, or that header
    // would be counted twice.
    const uint32_t packet_size = layout.network_header_length + layout.header_stride + layout.data_stride;
    const auto padding = static_cast<uint16_t>(layout.device_stride - packet_size);

    std::vector<pattern_entry> pattern;
    // A raw packet's network header goes to the header block with the rest: 42 and 20 bytes give a
    // header stride of 62.
    if (layout.rx_type == KVX_RAW_PACKET)
        layout.header_stride += layout.network_header_length;
    else if (!layout.is_dpp())
        pattern.push_back(discarded(scratch, layout.network_header_length));
    if (has_header_block) {
        layout.header_start = entries_[0].address;
        pattern.push_back(into_block(entries_[0], layout.header_stride));
    }
    layout.payload_start = payload.address;
    pattern.push_back(into_block(payload, layout.data_stride));
    // The pieces have to add up to the device stride, so the remainder goes to the reserved key.
    // An exact fit needs no such piece.
    if (padding != 0)
        pattern.push_back(discarded(scratch, padding));
    for (size_t i = 0; i < pattern.size(); ++i)
        KV_LOG(debug, "mems[{}] key {:#x} stride_size {} byte_count {}", i, pattern[i].key,
               pattern[i].stride_size, pattern[i].byte_count);

    const uint32_t strides = layout.geometry.strides();
    const kvx_status_t status =
        device.create_pattern_mkey(pattern, entries_[0].address, strides, layout.is_dpp(), pattern_key_);
    // The pattern's entry follows the blocks it covers. Its length counts whole device strides,
    // discarded bytes included, so it can exceed the memory of the blocks.
    queue_entry_index_ = has_header_block ? 2 : 1;
    entries_[queue_entry_index_] = {entries_[0].address, uint64_t{strides} * layout.device_stride, true,
                                    pattern_key_->lkey};
    for (size_t i = 0; i < entries_.size(); ++i)
        KV_LOG(debug, "m_memory[{}] key {:#x} len {} addr {}", i, entries_[i].lkey, entries_[i].length,
               static_cast<void*>(entries_[i].address));
    return status;
}

} // namespace kestrova
