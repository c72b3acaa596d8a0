// A media output stream that sends numbered packets, and a tap that checks each of them as it leaves.
#pragma once

#include "rig/family.h"
#include "rig/rig.h"

#include <kestrova/kestrova.h>

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::test {

struct SdpPath {
    std::string source = "127.0.0.1";
    std::string destination = "239.1.2.3";
    uint16_t port = 5000;
};

/// What tells the media blocks of one kind of stream apart from the others.
struct SdpFormat {
    std::string media;
    std::string attributes;
};

SdpFormat raw_video(int height, const std::string& frame_rate, const std::string& more_parameters = "");
SdpFormat compressed_video(const std::string& frame_rate, const std::string& more_parameters = "");
/// ST 2022-6, or ST 2022-8 with a sender type.
SdpFormat sdi_video(const std::string& frame_rate, const std::string& sender_type = "");
SdpFormat audio(const std::string& encoding, const std::string& ptime);
SdpFormat ancillary();

/// One media block for each path; two are duplicates of each other. The TTL is 32.
std::string make_sdp(const SdpFormat& format, const std::vector<SdpPath>& paths = {{}});

enum class BlockMemory { application, library };

struct MediaBlock {
    size_t chunks = 8;
    BlockMemory memory = BlockMemory::application;
};

struct MediaConfig {
    std::string sdp = make_sdp(raw_video(1080, "50"));
    uint32_t packets_per_frame = 40;
    size_t packets_per_chunk = 10;
    std::vector<MediaBlock> blocks = {{}};
    /// Of the payloads, repeated over all slots; at least 8. Empty for a dynamic stream.
    std::vector<uint16_t> sizes = {200};
    uint16_t stride = 1280;
    /// 0 for none.
    uint16_t app_header_size = 0;
    /// Of the calls that take and commit its chunks.
    Family family = Family::legacy;
};

/// The records are ready for create() and may be changed before it. The stream is destroyed with this object,
/// after the manual clock has run until all is sent.
class MediaStream {
public:
    MediaStream(Rig& rig, const MediaConfig& config = {});
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;
    ~MediaStream();

    kvx_status_t create();
    kvx_status_t destroy();

    /// Takes a chunk and fills it with the next packets. A dynamic stream is given their sizes.
    kvx_status_t take(const std::vector<uint16_t>& dynamic_sizes = {});
    kvx_status_t commit(uint64_t send_time = 0, uint32_t flags = 0);

    /// Takes and commits a chunk, and lets time pass in steps of `patience` while there is no room.
    void send(uint64_t send_time = 0, uint32_t flags = 0);

    /// Sends whole fields, or frames, the first chunk of each with its time.
    void send_fields(uint64_t start, double period, size_t fields, size_t packets_per_field);

    /// Which chunk of the application's memory was taken last.
    size_t last_chunk() const;

    kvx_stream_id id = -1;
    /// The number of the next packet.
    uint32_t packets = 0;
    uint64_t patience = 2'000'000;
    kvn_output_media_chunk_handle handle{};

    std::vector<kvx_mem_block> blocks;
    kvx_buffer_attr buffer{};
    kvx_qos_attr qos{};
    kvx_out_stream_params params{};

private:
    struct Taken {
        void* data = nullptr;
        void* headers = nullptr;
        uint16_t* sizes = nullptr;
        uint16_t* header_sizes = nullptr;
    };

    kvx_status_t get_next_chunk(size_t dynamic_packets, Taken& chunk);

    Rig& rig_;
    const MediaConfig config_;
    std::vector<uint8_t> payloads_;
    std::vector<uint8_t> headers_;
    std::vector<uint16_t> sizes_;
    std::vector<uint16_t> header_sizes_;
    /// The payload sizes of each chunk begin at this place of sizes_.
    std::map<const void*, size_t> first_slots_;
    const void* last_data_ = nullptr;
};

struct SeenPacket {
    uint64_t time = 0;
    uint32_t number = 0;
    uint16_t udp_payload_size = 0;
    uint8_t tos = 0;
};

/// Sorts the frames that leave by their UDP destination port. It fails the test for a frame with a wrong
/// length, checksum or payload byte, or whose headers differ otherwise from the first one's to its port.
class MediaTap {
public:
    explicit MediaTap(Rig& rig);
    MediaTap(const MediaTap&) = delete;
    MediaTap& operator=(const MediaTap&) = delete;
    ~MediaTap();

    std::vector<SeenPacket> packets(uint16_t port = 5000) const;
    std::vector<uint8_t> first_headers(uint16_t port = 5000) const;

    /// Whether the packets from 0 to `count` - 1 have left, in order, and no others.
    testing::AssertionResult saw_all(uint32_t count, uint16_t port = 5000) const;

private:
    struct Flow {
        std::vector<uint8_t> first_headers;
        std::vector<SeenPacket> packets;
    };

    const char* check_and_keep(const nibx::SentFrame& frame);

    Rig& rig_;
    mutable std::mutex mutex_;
    std::map<uint16_t, Flow> flows_;
    bool failed_ = false;
};

} // namespace kestrova::test
