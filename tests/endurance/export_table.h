// A call of every exported function with arguments that it would accept, and the ways to spoil each.
#pragma once

#include <kestrova/kestrova.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::test {

/// What the calls point to. It holds no owner, so that a copy can put it back after a call.
struct Records {
    kvx_stream_id media_id = 0;
    kvx_stream_id dynamic_id = 1;
    kvx_stream_id generic_id = 2;
    kvx_stream_id input_id = 0x800;

    sockaddr_in address{};
    kvn_device_iface iface{};
    kvn_device_list* list = nullptr;
    const kvn_device* device = nullptr;
    kvx_device_caps caps{KVX_CAP_PTP_CLOCK};
    kvn_device_config config{KVX_DEV_CONFIG_ECPRI_CONFIG};
    kvx_device_config legacy_config{};
    kvx_init_config init{};
    kvn_version version{KVX_VERSION_MAJOR, KVX_VERSION_MINOR, KVX_VERSION_PATCH};
    uint64_t every_cpu = ~uint64_t{0};

    kvx_clock_config clock{KESTROVA_SYSTEM_CLOCK};
    kvn_user_clock_params user_clock{};
    kvn_ptp_clock_params ptp_clock{};

    char memory[256]{};
    kvn_mem_region region{};
    kvn_mem_registry registry{};
    kvn_event_channel_params channel{};
    kvn_notification_params notification{};

    kvx_mem_block block{};
    kvx_buffer_attr buffer{};
    kvx_qos_attr qos{};
    kvx_out_stream_params media_params{};
    kvn_output_media_mem_block media_block{};
    kvn_output_media_stream_params media{};
    kvn_output_media_context context{};
    kvn_output_media_chunk_handle media_chunk{};

    kvn_output_gen_rate rate{};
    kvx_out_gen_stream_params generic_params{};
    kvn_output_gen_stream_params generic{};
    GenIovec piece{};
    GenPacket packet{};
    GenChunk packets{};
    kvn_output_gen_chunk_handle generic_chunk{};

    kvx_in_memblock payload{};
    kvx_in_buffer_attr input_attr{};
    kvn_input_stream_params input{};
    kvx_in_flow_attr flow{};
    kvx_in_flow_attr_ex ecpri_flow{};
    kvn_input_chunk_handle input_chunk{};

    // Places for results.
    kvx_stream_id id = -1;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    size_t size = 0;
    void* pointer = nullptr;
    uint16_t* sizes = nullptr;
    const kvx_supported_device* devices = nullptr;
    HANDLE handle = nullptr;
    OVERLAPPED overlapped{};
    kvx_in_completion completion{};
};

/// A status, a count or an address; 0 from a function that returns nothing.
using Answer = uint64_t;

/// The answer with verification off, and with it on.
struct Refusal {
    Answer off;
    Answer on = off;
};

struct Parameter {
    enum class Kind { plain, pointer, id, id_of_either_direction };

    Kind kind = Kind::plain;
    /// To a null pointer or a wrong id.
    Refusal refusal{};
};

/// The parameter at `position` is null, or this id.
struct Spoilt {
    size_t position = SIZE_MAX;
    kvx_stream_id id = 0;
};

struct Export {
    std::string name;
    std::vector<Parameter> parameters;
    std::function<Answer(Spoilt)> call;
    /// From a library that is not started; nothing where it does not matter.
    std::optional<Answer> when_not_started;
};

/// The calls pass what `records` holds now, and pointers into it.
std::vector<Export> every_export(Records& records);

} // namespace kestrova::test
