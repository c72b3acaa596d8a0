// Feeds arbitrary frames to a port that has a flow of every kind attached, and reads the chunks back as an
// application would. Each area is a heap block of its own, so the sanitizer sees any access beside it.
//
// An input is a row of frames, each behind two bytes: its options and its length. The streams live from one
// input to the next, so that their rings fill and wrap.
#include "adapter/checksum.h"
#include "adapter/test_handle.h"
#include "core/socket_address.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "util/bits.h"
#include "util/byte_order.h"
#include "util/process_wide.h"

#include <kestrova/kestrova.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <span>
#include <vector>

namespace {

using namespace kestrova;

/// Small enough for a frame of 255 bytes to overflow it.
constexpr uint16_t payload_size = 64;
constexpr uint16_t split_header_size = 92;
constexpr uint16_t ecpri_header_size = 16;

constexpr uint64_t split = KVX_IN_BUFFER_ATTR_BUFFER_RTP_SMPTE_2110_20_DYNAMIC_HDS;
constexpr uint64_t by_sequence = KVX_IN_BUFFER_ATTER_STREAM_RTP_SEQN_PLACEMENT_ORDER;
constexpr uint64_t by_extended_sequence = KVX_IN_BUFFER_ATTER_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER;
constexpr uint64_t by_symbol = KVX_IN_BUFFER_ATTER_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER;

struct StreamKind {
    uint32_t rx_type;
    uint64_t attr_flags;
    uint16_t header_size;
    /// Also the flow's tag. 0 for eCPRI, which has neither.
    uint16_t port;
};

constexpr StreamKind stream_kinds[]{
    {KVX_RAW_PACKET, 0, 0, 5000},
    {KVX_UDP_PAYLOAD, 0, 12, 5001},
    {KVX_UDP_PAYLOAD, by_sequence, 0, 5002},
    {KVX_UDP_PAYLOAD, split, split_header_size, 5003},
    {KVX_UDP_PAYLOAD, split | by_extended_sequence, split_header_size, 5004},
    {KVX_ECPRI_PLACEMENT, by_symbol, ecpri_header_size, 0},
};

void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::printf("not so: %s\n", what);
    std::fflush(stdout);
    std::abort();
}

in_addr loopback()
{
    return *parse_ipv4("127.0.0.1");
}

/// The header or the payload area of a stream.
struct Area {
    kvx_in_memblock block{};
    std::span<uint8_t> bytes;

    /// Whole pages, as a placement order requires. They stay until the process ends, as the streams do.
    void allocate(size_t size)
    {
        if (size == 0)
            return;
        const size_t page = platform::page_size();
        block.ptr = std::aligned_alloc(page, align_up(size, page));
        bytes = {static_cast<uint8_t*>(block.ptr), size};
    }

    /// What the application may read of the packet at `start`.
    std::span<const uint8_t> part(const void* start, size_t size) const
    {
        const auto offset = static_cast<size_t>(static_cast<const uint8_t*>(start) - bytes.data());
        require(offset < bytes.size() && offset % block.stride_size == 0, "a chunk starts at a stride");
        require(offset + block.stride_size <= bytes.size(), "a chunk ends within its area");
        return bytes.subspan(offset, std::min<size_t>(size, block.stride_size));
    }
};

class Stream {
public:
    explicit Stream(const StreamKind& kind) : kind_{kind}
    {
        create();
        require((is_ecpri() ? attach_ecpri_flow() : attach_udp_flow()) == KVX_OK, "the flow is attached");
    }

    /// One frame gives a stream one packet at most.
    void read_back()
    {
        kvx_in_completion chunk{};
        const kvx_status_t status = kvx_in_get_next_chunk(id_, 0, 16, 0, 0, &chunk);
        require(status == KVX_OK || status == KVX_ERR_COMPLETION_REJECTED, "no frame breaks a stream");
        require(chunk.packet_count <= 1, "no packet comes twice");
        if (chunk.packet_count != 0)
            check_packet(chunk, chunk.packet_info[0]);
    }

private:
    bool is_ecpri() const { return kind_.rx_type == KVX_ECPRI_PLACEMENT; }

    void create()
    {
        const sockaddr_in nic = make_socket_address(loopback(), 0);
        header_.block = {.min_size = kind_.header_size, .max_size = kind_.header_size};
        payload_.block = {.min_size = payload_size, .max_size = payload_size};
        kvx_in_buffer_attr attr{.num_of_elems = 1024,
                                .data = &payload_.block,
                                .hdr = kind_.header_size != 0 ? &header_.block : nullptr,
                                .attr_flags = kind_.attr_flags};
        size_t payload_bytes = 0;
        size_t header_bytes = 0;
        require(kvx_in_query_buffer_size(kind_.rx_type, &nic, &attr, &payload_bytes,
                                         is_ecpri() ? nullptr : &header_bytes) == KVX_OK,
                "the stream has a size");
        payload_.allocate(payload_bytes);
        header_.allocate(header_bytes);
        require(kvx_in_create_stream(kind_.rx_type, &nic, &attr, KVX_TS_RAW_TICKS, KVX_IN_FLAG_PACKET_INFO,
                                     &id_) == KVX_OK,
                "the stream is made");
    }

    kvx_status_t attach_udp_flow() const
    {
        const kvx_in_flow_attr flow{make_socket_address(loopback(), kind_.port), make_socket_address({}, 0),
                                    kind_.port};
        return kvx_in_attach_flow(id_, &flow);
    }

    kvx_status_t attach_ecpri_flow() const
    {
        const kvx_in_flow_attr_ex flow{
            .l2_value = {.src_mac = 0x02'00'00'00'00'01, .dst_mac = 0x02'00'00'00'00'02, .vlan_id = 5},
            .app_layer_type = KVX_APP_LAYER_ECPRI,
            .ecpri_value = KVX_ECPRI_MATCH(1, 0, 0, 1)};
        return kvx_in_attach_flow_ex(id_, &flow);
    }

    void check_packet(const kvx_in_completion& chunk, const kvx_in_packet_info& info)
    {
        require(info.flow_tag == kind_.port, "a packet has the tag of its flow");
        require(info.payload_size <= UINT8_MAX + split_header_size, "a size is that of a frame");
        const auto payload = payload_.part(chunk.payload_ptr, info.payload_size);
        latest_.assign(payload.begin(), payload.end());
        if (!chunk.header_ptr)
            return;

        const auto header = header_.part(chunk.header_ptr, info.header_size);
        latest_.insert(latest_.begin(), header.begin(), header.end());
        if ((kind_.attr_flags & split) && !header.empty())
            require((header[0] & 0x10) == 0, "no packet with a header extension is split");
    }

    StreamKind kind_;
    Area header_;
    Area payload_;
    kvx_stream_id id_ = -1;
    std::vector<uint8_t> latest_;
};

struct Port {
    Port()
    {
        platform::set_env("NIBX_INTERFACES", "");
        platform::set_env("KESTROVA_DISABLE_STDOUT_LOG", "1");
        platform::set_env("KESTROVA_DISABLE_FILE_LOG", "1");
        const kvx_init_config init{};
        require(kvx_init(&init) == KVX_OK, "the library starts");
        for (const uint64_t flags : {KVX_DEV_CONFIG_RTP_SMPTE_2110_20_DYNAMIC_HDS_CONFIG |
                                         KVX_DEV_CONFIG_RTP_CSRC_FIELDS_DYNAMIC_HDS_CONFIG,
                                     KVX_DEV_CONFIG_ECPRI_CONFIG}) {
            const kvx_device_config config{flags, loopback()};
            require(kvx_set_device_config(&config) == KVX_OK, "the device is configured");
        }
        for (const StreamKind& kind : stream_kinds)
            streams.emplace_back(kind);
    }

    nibx::TestHandle adapter;
    std::list<Stream> streams;
};

/// Gives an untagged frame the lengths and checksums of a good datagram, which mutation alone hardly finds.
void make_consistent(std::span<uint8_t> frame)
{
    constexpr size_t ip = 14;
    constexpr size_t udp = ip + 20;
    if (frame.size() < udp + 8)
        return;
    store_big_endian<uint16_t>(&frame[ip + 2], static_cast<uint16_t>(frame.size() - ip));
    store_big_endian<uint16_t>(&frame[udp + 4], static_cast<uint16_t>(frame.size() - udp));
    nibx::fill_checksums(frame, {.ipv4 = true, .udp = true});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr uint8_t consistent = 0x1;

    Port& port = process_wide<Port>();
    for (std::span input{data, size}; input.size() >= 2;) {
        const size_t length = std::min<size_t>(input[1], input.size() - 2);
        std::vector<uint8_t> frame(input.begin() + 2, input.begin() + 2 + length);
        if (input[0] & consistent)
            make_consistent(frame);
        input = input.subspan(2 + length);

        port.adapter.inject(frame);
        for (Stream& stream : port.streams)
            stream.read_back();
    }
    return 0;
}
