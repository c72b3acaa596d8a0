/*
 * Cuts the memory blocks of a media stream into StaticChunks and settles the send layout of each
 * ring. The steps depend on their order: the blocks are checked, one own area is allocated for all
 * regions without an address, each block is placed and cut, and only then is a layout chosen,
 * because that choice looks at every chunk and block. Bad attributes and failed registrations end
 * in exceptions, whereas a failed layout only turns multi-packet entries off.
 */
#include "tx/media_chunks.h"

#include "core/exceptions.h"
#include "core/log.h"
#include "device/platform_services.h"
#include "util/bits.h"
#include "util/saturate.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <utility>

namespace kestrova {
namespace {

constexpr const char* log_name = "ChunkMgr";

using StreamKeys = std::array<uint32_t, max_streams>;

/// Where the slots of one block lie.
struct BlockMemory {
    SlotRun data;
    SlotRun app_headers;
    // Payload bytes of the whole block without padding, used both to register it and to tell
    // whether the next block follows directly.
    uint64_t data_bytes = 0;
    StreamKeys data_keys{};
};

/// Each region of the own area begins on a cache line of its own.
uint64_t own_region_bytes(uint64_t slots, const void* address, uint16_t stride)
{
    // A region takes own memory only if the application gave no address and the stride is not 0.
    if (address || stride == 0)
        return 0;
    const auto bytes = saturate<uint64_t>(uint128{slots} * stride);
    // Rounding up near the top of the range would wrap to a small size, so such a size stays at
    // the maximum. With 64-byte lines, 3 slots of 100 bytes take 320 bytes rather than 300.
    return bytes > UINT64_MAX - get_cacheline_size() ? UINT64_MAX : align_up(bytes, get_cacheline_size());
}

uint64_t block_slots(const kvx_buffer_attr& attributes, const kvx_mem_block& block)
{
    return saturate<uint64_t>(uint128{block.chunks_num} * attributes.chunk_size_in_strides);
}

// Moves the address by bytes and the sizes by elements: slot 8 at a stride of 1500 lies 12000
// bytes on, and its size is entry 8. A stride of 0 leaves the address as it is, and null sizes
// stay null.
SlotRun from_slot(const SlotRun& run, uint64_t slot)
{
    return {run.address + slot * run.stride, run.stride, run.sizes ? run.sizes + slot : nullptr};
}

// Good for a single `cut`: the result is moved out at the end, and the own area is handed out
// strictly forwards.
class ChunkCutter {
public:
    ChunkCutter(const kvx_buffer_attr& attributes, Rings rings)
        : attributes_{attributes},
          blocks_{attributes.mem_block_array, attributes.mem_block_array_len},
          rings_{rings}
    {}

    MediaChunks cut(MemAllocator& allocator)
    {
        // The stream checked the blocks against the queues that it asked for; the queues that it got may be
        // smaller.
        uint32_t limit = UINT16_MAX;
        // Every ring has to be able to take a whole chunk, so the smallest queue sets the limit.
        for (const auto& ring : rings_)
            limit = std::min(limit, ring->sender().get_max_packets());
        check_media_blocks(attributes_, limit);
        allocate_own_area(allocator);
        for (const kvx_mem_block& block : blocks_) {
            memory_.push_back(place_block(block));
            cut_block(block, memory_.back());
        }
        for (size_t stream = 0; stream < rings_.size(); ++stream)
            choose_layout(stream);
        return std::move(made_);
    }

private:
    uint64_t slots(const kvx_mem_block& block) const { return block_slots(attributes_, block); }

    uint8_t* place_region(const kvx_mem_block& block, void* address, uint16_t stride)
    {
        // Without a stride there is nothing to place, and the given address, null or not, is
        // returned.
        if (address || stride == 0)
            return static_cast<uint8_t*>(address);
        // Returns the current position and steps past the padded region. The size must come from
        // the same function that own_area_bytes sums, or the regions would run past the area.
        return std::exchange(own_area_next_,
                             own_area_next_ + own_region_bytes(slots(block), address, stride));
    }

    void allocate_own_area(MemAllocator& allocator);
    BlockMemory place_block(const kvx_mem_block& block);
    uint32_t data_key(const kvx_mem_block& block, size_t stream, uint64_t data_bytes);
    void cut_block(const kvx_mem_block& block, const BlockMemory& memory);
    std::optional<PayloadRegion> uniform_payloads(size_t stream) const;
    void choose_layout(size_t stream);

    const kvx_buffer_attr& attributes_;
    const std::span<const kvx_mem_block> blocks_;
    const Rings rings_;

    uint8_t* own_area_next_ = nullptr;
    StreamKeys own_area_keys_{};
    std::vector<BlockMemory> memory_;
    MediaChunks made_;
};

void ChunkCutter::allocate_own_area(MemAllocator& allocator)
{
    const uint64_t size = own_area_bytes(attributes_);
    // With all addresses given, nothing is allocated and the own keys stay 0.
    if (size == 0)
        return;

    uint8_t* const area = allocator.simpleNewAlloc(size, made_.allocated_bytes);
    if (!area)
        throw std::bad_alloc{};
    // Each ring registers the entire area once, so all own regions of a stream share one key.
    for (size_t stream = 0; stream < rings_.size(); ++stream) {
        if (rings_[stream]->reg_mem(area, made_.allocated_bytes, own_area_keys_[stream]) != KVX_OK) {
            KV_LOG_AS(log_name, error, "registration of mem_block {} sz {} failed", static_cast<void*>(area),
                      size);
            throw std::invalid_argument{"registration failed"};
        }
    }
    own_area_next_ = area;
}

BlockMemory ChunkCutter::place_block(const kvx_mem_block& block)
{
    const uint16_t header_stride = attributes_.app_hdr_stride_size;
    const uint16_t data_stride = attributes_.data_stride_size;
    // The first block decides for the whole stream whether sizes come with each commit.
    const uint16_t* const data_sizes = blocks_.front().data_size_arr ? block.data_size_arr : nullptr;

    BlockMemory memory;
    // Headers are placed ahead of the payloads in each block. Without a header stride, the own
    // payload regions of successive blocks are separated by nothing but padding.
    memory.app_headers = {place_region(block, block.app_hdr_ptr, header_stride), header_stride,
                          block.app_hdr_size_arr};
    memory.data = {place_region(block, block.data_ptr, data_stride), data_stride, data_sizes};
    memory.data_bytes = slots(block) * data_stride;
    for (size_t stream = 0; stream < rings_.size(); ++stream)
        memory.data_keys[stream] = data_key(block, stream, memory.data_bytes);
    return memory;
}

uint32_t ChunkCutter::data_key(const kvx_mem_block& block, size_t stream, uint64_t data_bytes)
{
    if (!block.data_ptr)
        return own_area_keys_[stream];
    // The application's key counts only when the flag is set and the key is not the invalid
    // marker; otherwise the block is registered here, for this ring.
    if ((attributes_.attr_flags & KVX_OUT_BUFFER_ATTR_DATA_MKEY) &&
        block.data_mkey[stream] != KVN_MKEY_INVALID)
        return block.data_mkey[stream];

    uint32_t key = 0;
    if (rings_[stream]->reg_mem(block.data_ptr, data_bytes, key) != KVX_OK) {
        KV_LOG_AS(log_name, error, "registration of chunk {} sz {} failed", block.data_ptr, data_bytes);
        throw std::invalid_argument{"registration failed"};
    }
    return key;
}

void ChunkCutter::cut_block(const kvx_mem_block& block, const BlockMemory& memory)
{
    // The narrowing loses nothing, as check_media_blocks has held the value to 16 bits.
    const auto capacity = static_cast<uint32_t>(attributes_.chunk_size_in_strides);
    for (uint64_t position = 0; position < block.chunks_num; ++position) {
        const SlotRun data = from_slot(memory.data, position * capacity);
        std::array<HeaderRun, max_streams> headers;
        for (size_t stream = 0; stream < rings_.size(); ++stream)
            headers[stream] = rings_[stream]->get_net_addr(capacity);
        // The index is the number of chunks made so far, so it runs on across blocks: after a
        // first block of 4 chunks, the second begins at 4. ChunkMgr relies on this unbroken
        // numbering to bring chunks round in order. Just as many header runs and keys are passed
        // as there are rings.
        made_.chunks.push_back(std::make_unique<StaticChunk>(
            static_cast<uint32_t>(made_.chunks.size()), capacity, data,
            from_slot(memory.app_headers, position * capacity), std::span{headers}.first(rings_.size()),
            std::span{memory.data_keys}.first(rings_.size())));
    }
}

/// A pattern key knows one packet size and one run of payload slots. Nothing where the stream has more.
std::optional<PayloadRegion> ChunkCutter::uniform_payloads(size_t stream) const
{
    const uint32_t packet_size = rings_[stream]->rate().timing().packet_size;
    const auto eligible = [&](const auto& chunk) {
        return chunk->multi_packet_eligible(stream, packet_size);
    };
    // The size is tested first, so a packet too long for 16 bits rules the layout out without a
    // look at the chunks.
    if (packet_size > UINT16_MAX || !std::all_of(made_.chunks.begin(), made_.chunks.end(), eligible))
        return std::nullopt;

    PayloadRegion region{.address = memory_.front().data.address,
                         .stride = attributes_.data_stride_size,
                         .lkey = memory_.front().data_keys[stream]};
    for (size_t block = 0; block < blocks_.size(); ++block) {
        const BlockMemory& memory = memory_[block];
        // Padding breaks the run. Blocks of 1024 slots of 1280 bytes fill whole 64-byte lines and
        // join up, but one of 3 slots of 100 bytes ends at 300 while the next begins at 320.
        const bool continues =
            memory.data.address == region.address + region.length && memory.data_keys[stream] == region.lkey;
        // The first block may be the application's memory, but a later one with its own address
        // ends the attempt, even if it happens to be adjacent.
        if (block != 0 && (blocks_[block].data_ptr || !continues))
            return std::nullopt;
        region.length += memory.data_bytes;
    }
    // A key of 0 is taken as no key, and gives no layout.
    return region.lkey != 0 ? std::optional{region} : std::nullopt;
}

void ChunkCutter::choose_layout(size_t stream)
{
    RingTX& ring = *rings_[stream];
    if (const std::optional<PayloadRegion> payloads = uniform_payloads(stream)) {
        const kvx_status_t status = ring.create_umr_layout(*payloads);
        if (status == KVX_OK)
            return;
        KV_LOG_AS(log_name, error, "TX UMR Layout failed! = {}", status);
    }
    // Reached both when the payloads are not uniform and when the ring could not create the
    // layout; the stream carries on in either case.
    ring.disable_mp_wqe();
    KV_LOG_AS(log_name, debug, "MP_WQE disabled for ring {}", stream);
}

} // namespace

void check_media_blocks(const kvx_buffer_attr& attributes, uint32_t max_packets)
{
    const std::span<const kvx_mem_block> blocks{attributes.mem_block_array, attributes.mem_block_array_len};
    const uint64_t chunk_size = attributes.chunk_size_in_strides;
    if (blocks.empty() || chunk_size == 0 || attributes.data_stride_size == 0) {
        KV_LOG_AS(log_name, error,
                  "chunk_size_in_stride {} payload_stride_size {} and mem_block_array_len {} must be bigger "
                  "than 0 ",
                  chunk_size, attributes.data_stride_size, blocks.size());
        throw std::invalid_argument{"kvx_buffer_attr invalid"};
    }
    // The limit is capped at 16 bits whatever the caller passes.
    if (const uint32_t limit = std::min<uint32_t>(max_packets, UINT16_MAX); chunk_size > limit) {
        KV_LOG_AS(log_name, error, "m_chunk_size_in_stride {} cannot be more than {}", chunk_size, limit);
        throw std::invalid_argument{"m_chunk_size_in_stride to big"};
    }

    // The first block decides for the whole stream whether sizes come with each commit.
    const bool has_sizes = blocks.front().data_size_arr != nullptr;
    for (size_t index = 0; index < blocks.size(); ++index) {
        const kvx_mem_block& block = blocks[index];
        if (block.chunks_num == 0) {
            KV_LOG_AS(log_name, error, "chunks num 0 is invalid");
            throw std::invalid_argument{"chunks_num invalid"};
        }
        // If the first block has no sizes, the arrays of later blocks are ignored; if it has them,
        // a later block without an array is passed over here.
        const uint16_t* const sizes = has_sizes ? block.data_size_arr : nullptr;
        for (uint64_t position = 0; sizes && position < block.chunks_num; ++position) {
            // Reads one entry a chunk, its first: with 8 slots a chunk, position 2 looks at entry
            // 16.
            const uint16_t* const first = sizes + position * chunk_size;
            if (*first == 0) {
                KV_LOG_AS(log_name, error,
                          "failed setting chunk {} in mem block {} starting size of {} is zero", position,
                          index, static_cast<const void*>(first));
                throw ParamException{"packet size is 0"};
            }
        }
    }
}

uint64_t own_area_bytes(const kvx_buffer_attr& attributes)
{
    uint128 size = 0;
    for (const kvx_mem_block& block : std::span{attributes.mem_block_array, attributes.mem_block_array_len}) {
        const uint64_t slots = block_slots(attributes, block);
        size += own_region_bytes(slots, block.app_hdr_ptr, attributes.app_hdr_stride_size);
        size += own_region_bytes(slots, block.data_ptr, attributes.data_stride_size);
        // Clamping after each block keeps the running sum far from the 128-bit end and makes the
        // final cast exact.
        size = std::min<uint128>(size, UINT64_MAX);
    }
    return static_cast<uint64_t>(size);
}

MediaChunks make_media_chunks(const kvx_buffer_attr& attributes, Rings rings, MemAllocator& allocator)
{
    return ChunkCutter{attributes, rings}.cut(allocator);
}

} // namespace kestrova
