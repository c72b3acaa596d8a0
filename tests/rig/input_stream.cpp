/*
 * Creates an input stream through the legacy or the versioned calls and gives its chunks back in
 * the legacy form, so that tests can check both alike. Creation asks the library for the sizes of
 * the areas, gets memory from provide() and then makes the stream. The block descriptions keep the
 * strides, by which packet() later finds a packet within a chunk. Memory that the test supplies
 * lies between guard pages, which the destructor checks once the stream is gone.
 */
#include "rig/input_stream.h"

#include <algorithm>

namespace kestrova::test {
namespace {

/// Untouched bytes on both sides of an area; a whole page keeps the area aligned.
constexpr size_t guard_size = 4096;

bool is_zero(const uint8_t* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](uint8_t byte) { return byte == 0; });
}

} // namespace

kvx_in_flow_attr flow_to(const sockaddr_in& destination, uint32_t tag, const char* source)
{
    return {.local_addr = destination, .remote_addr = socket_address(source, 0), .flow_id = tag};
}

// The smallest and largest sizes are equal, so each block has a fixed entry size. The create
// methods are separate void functions because ASSERT_EQ returns from its function and cannot be
// used in a constructor. After a failure there the object still exists, with id_ at -1 if no
// stream was made.
InputStream::InputStream(const InputOptions& options)
    : options_{options},
      nic_{socket_address(options.nic, 50'000)},
      header_{.min_size = options.header_size, .max_size = options.header_size},
      payload_{.min_size = options.payload_size, .max_size = options.payload_size}
{
    if (options.family == Family::legacy)
        create_legacy();
    else
        create_versioned();
}

InputStream::~InputStream()
{
    const bool legacy = options_.family == Family::legacy;
    // The stream goes first, so that it no longer uses the areas when they are deregistered and
    // their guards are read.
    EXPECT_EQ(legacy ? kvx_in_destroy_stream(id_) : kvn_input_destroy_stream_v1(id_), 0u);
    for (const Area& area : areas_) {
        if (area.key != KVN_MKEY_INVALID) {
            EXPECT_EQ(kvx_deregister_memory(area.key, nic_.sin_addr), 0u);
        }
        EXPECT_TRUE(is_zero(&area.pages[0], guard_size)) << "written before an area";
        EXPECT_TRUE(is_zero(&area.pages[guard_size + area.size], guard_size)) << "written behind an area";
    }
}

// Without an address the region leaves the memory to the library, and a size of 0 needs none.
kvn_mem_region InputStream::provide(size_t size)
{
    if (options_.memory == InputMemory::library || size == 0)
        return {.length = size, .mkey = KVN_MKEY_INVALID};
    // For 8192 bytes this takes 16384: the area starts at 4096 and the rear guard at 12288. The
    // destructor expects zeros in both guards, so the pages have to start out zeroed.
    Area& area = areas_.emplace_back(Area{platform::allocate_pages(size + 2 * guard_size), size});
    uint8_t* const start = &area.pages[guard_size];
    if (options_.memory == InputMemory::registered) {
        EXPECT_EQ(kvx_register_memory(start, size, nic_.sin_addr, &area.key), 0u);
    }
    return {.addr = start, .length = size, .mkey = area.key};
}

void InputStream::create_legacy()
{
    kvx_in_buffer_attr attr{.num_of_elems = options_.elements,
                            .data = &payload_,
                            .hdr = options_.header_size != 0 ? &header_ : nullptr,
                            .attr_flags = options_.attr_flags};
    // Both start at 0 because the query gets no place for a header size with eCPRI. header_bytes
    // then stays 0, and provide() hands out no header memory.
    size_t payload_bytes = 0;
    size_t header_bytes = 0;
    ASSERT_EQ(kvx_in_query_buffer_size(options_.rx_type, &nic_, &attr, &payload_bytes,
                                       options_.rx_type == KVX_ECPRI_PLACEMENT ? nullptr : &header_bytes),
              0u);
    // `attr` points at these same blocks, so the address and key written here reach the create
    // call. The key flag is set only for memory that was registered.
    const auto give = [&](kvx_in_memblock& block, size_t size, uint64_t key_flag) {
        const kvn_mem_region region = provide(size);
        block.ptr = region.addr;
        block.mkey = region.mkey;
        attr.attr_flags |= region.mkey != KVN_MKEY_INVALID ? key_flag : 0;
    };
    give(payload_, payload_bytes, KVX_IN_BUFFER_ATTR_DATA_MKEY);
    give(header_, header_bytes, KVX_IN_BUFFER_ATTR_HDR_MKEY);
    ASSERT_EQ(kvx_in_create_stream(options_.rx_type, &nic_, &attr, options_.timestamp_format,
                                   KVX_IN_FLAG_PACKET_INFO, &id_),
              0u);
}

void InputStream::create_versioned()
{
    // The header, if there is one, is sub-block 0 and the payload 1; otherwise the payload is 0.
    // next_chunk() relies on this order.
    std::vector<kvx_in_memblock*> blocks{&payload_};
    if (options_.header_size != 0)
        blocks.insert(blocks.begin(), &header_);

    kvn_input_stream_params stream;
    kvn_input_init_stream_v1(&stream, options_.rx_type);
    kvn_input_set_stream_nic_address_v1(&stream, &nic_);
    kvn_input_set_mem_capacity_in_packets_v1(&stream, options_.elements);
    kvn_input_set_timestamp_format_v1(&stream, options_.timestamp_format);
    kvn_input_enable_stream_option_v1(&stream, KVN_INPUT_SUB_BLOCK_PACKET_INFO);
    // A legacy flag's bit position serves as the option number: flags of 0x5 enable options 0 and
    // 2.
    for (uint32_t bit = 0; bit < 64; ++bit) {
        if (options_.attr_flags >> bit & 1)
            kvn_input_enable_stream_option_v1(&stream, bit);
    }
    kvn_input_set_mem_sub_block_count_v1(&stream, blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        kvn_input_set_entry_size_range_v1(&stream, i, blocks[i]->min_size, blocks[i]->max_size);

    // The layout call has to come first, as it yields the lengths read below. Each region is then
    // replaced by one with memory of that length, before the stream is created.
    ASSERT_EQ(kvn_input_determine_mem_layout_v1(&stream), 0u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        kvn_mem_region& region = *kvn_input_get_mem_block_buffer_v1(&stream, i);
        region = provide(region.length);
    }
    ASSERT_EQ(kvn_input_create_stream_v1(&stream, &id_), 0u);
    // Copied back so that packet() and the stride getters work as they do for a legacy stream.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i]->stride_size = kvn_input_get_stride_size_v1(&stream, i);
    kvn_input_init_chunk_handle_v1(&handle_, id_);
}

kvx_status_t InputStream::attach(const kvx_in_flow_attr& flow)
{
    if (options_.family == Family::legacy)
        return kvx_in_attach_flow(id_, &flow);
    kvn_input_flow described;
    kvn_input_init_flow_v1(&described);
    kvn_input_set_flow_local_addr_v1(&described, &flow.local_addr);
    kvn_input_set_flow_remote_addr_v1(&described, &flow.remote_addr);
    kvn_input_set_flow_tag_v1(&described, flow.flow_id);
    return kvn_input_attach_flow_v1(id_, &described);
}

// Unlike attach(), this needs no translation, as both calls take the flow in the legacy form.
kvx_status_t InputStream::detach(const kvx_in_flow_attr& flow)
{
    return options_.family == Family::legacy ? kvx_in_detach_flow(id_, &flow)
                                             : kvn_input_detach_flow_v1(id_, &flow);
}

InputChunk InputStream::next_chunk(size_t min, size_t max, int32_t timeout_us)
{
    InputChunk chunk{};
    if (options_.family == Family::legacy) {
        chunk.status = kvx_in_get_next_chunk(id_, min, max, timeout_us, 0, &chunk);
        return chunk;
    }

    // The versioned get call takes no limits or timeout, so they are set anew before each one.
    EXPECT_EQ(kvn_input_set_completion_moderation_v1(id_, min, max, timeout_us), 0u);
    chunk.status = kvn_input_get_next_chunk_v1(&handle_);
    const kvn_input_completion& completion = *kvn_input_get_chunk_completion_v1(&handle_);
    // A header stride other than 0 means that the header is sub-block 0, which decides the indexes
    // and the swap below.
    const bool header_first = header_stride() != 0;
    chunk.packet_count = completion.packet_count;
    chunk.first_sequence = completion.first_sequence;
    chunk.end_flags = completion.end_flags;
    chunk.first_timestamp = completion.first_timestamp;
    chunk.last_timestamp = completion.last_timestamp;
    chunk.payload_ptr = completion.addrs[header_first ? 1 : 0];
    chunk.header_ptr = completion.addrs[header_first ? 0 : 1];

    info_.clear();
    for (size_t i = 0; i < chunk.packet_count; ++i) {
        kvx_in_packet_info& info = info_.emplace_back(*kvn_input_get_packet_info_v1(&handle_, i));
        // The sizes arrive in sub-block order, the first in payload_size. With a 12-byte header
        // and a 200-byte payload they read 12 and 200, and the swap puts each in its own field.
        if (header_first)
            std::swap(info.payload_size, info.header_size);
    }
    // Taken after the loop, since growing info_ can move its elements. The next call refills
    // info_, so a chunk's packet info is good only until then.
    chunk.packet_info = info_.data();
    return chunk;
}

// `index` must be below the chunk's packet_count; it is not checked. With a stride of 256, packet
// 3 starts at byte 768. At most one stride is copied, so a reported size of 300 gives 256 bytes
// and does not run into the next packet.
Bytes InputStream::packet(const InputChunk& chunk, size_t index) const
{
    const kvx_in_packet_info& info = chunk.packet_info[index];
    Bytes bytes;
    const auto append = [&](const void* first, size_t stride, size_t size) {
        const uint8_t* const start = static_cast<const uint8_t*>(first) + index * stride;
        bytes.insert(bytes.end(), start, start + std::min(size, stride));
    };
    if (chunk.header_ptr)
        append(chunk.header_ptr, header_stride(), info.header_size);
    append(chunk.payload_ptr, payload_stride(), info.payload_size);
    return bytes;
}

} // namespace kestrova::test
