// A generic output stream for tests: made and driven through either exported family.
#pragma once

#include "rig/family.h"
#include "rig/rig.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::test {

struct GenericOptions {
    Family family = Family::versioned;
    sockaddr_in local = socket_address("127.0.0.1", 4000);
    std::optional<sockaddr_in> remote = socket_address("239.1.2.3", 5004);
    size_t packets_per_chunk = 4;
    std::optional<kvn_output_gen_rate> rate;
    std::optional<kvx_qos_attr> qos;
    std::optional<uint8_t> ecn;
};

struct GenericPacket {
    std::string payload;
    /// Empty for none.
    std::string header;
};

/// The options as each family describes them. The legacy record points into `options`.
kvx_out_gen_stream_params legacy_record(const GenericOptions& options);
kvn_output_gen_stream_params versioned_description(const GenericOptions& options);

/// Writes `id` if the create does.
kvx_status_t create_generic_stream(const GenericOptions& options, kvx_stream_id& id);

class GenericStream {
public:
    /// For a rig with manual timing. A refused step fails the test.
    explicit GenericStream(Rig& rig, const GenericOptions& options = {});
    GenericStream(const GenericStream&) = delete;
    GenericStream& operator=(const GenericStream&) = delete;
    /// Lets a second pass for what is in flight.
    ~GenericStream();

    kvx_stream_id id() const { return id_; }
    kvn_output_gen_chunk_handle* handle() { return &handle_; }

    /// A copy of `bytes` in registered memory, which holds 4 MiB of them in all.
    kvn_mem_region place(std::string_view bytes);

    /// Sends the packets as one chunk, and answers the first status that is not KVX_OK.
    kvx_status_t send(const std::vector<GenericPacket>& packets, uint64_t time = 0,
                      std::optional<sockaddr_in> destination = std::nullopt);

    /// Versioned family: adds a packet to the chunk that the handle holds.
    kvx_status_t append(const GenericPacket& packet);

private:
    std::vector<kvn_mem_region> place_pieces(const GenericPacket& packet);
    kvx_status_t send_legacy(const std::vector<GenericPacket>& packets, uint64_t time, const sockaddr_in* to);
    kvx_status_t send_versioned(const std::vector<GenericPacket>& packets, uint64_t time,
                                const sockaddr_in* to);

    Rig& rig_;
    Family family_;
    in_addr device_;
    std::vector<char> memory_;
    size_t used_ = 0;
    uint32_t key_ = KVN_MKEY_INVALID;
    kvx_stream_id id_ = -1;
    kvn_output_gen_chunk_handle handle_{};
};

} // namespace kestrova::test
