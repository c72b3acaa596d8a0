#include "endurance/export_table.h"

#include <type_traits>
#include <utility>

namespace kestrova::test {
namespace {

/// A pointer that may be null.
constexpr Refusal optional{KVX_OK};

struct Id {
    kvx_stream_id value;
    Parameter::Kind kind = Parameter::Kind::id;
};

/// Unless it names its refusal, a status counts its position from 351, and any other answer is 0.
template <typename T>
struct Argument {
    Argument(T good)
        : value{good}, kind{std::is_pointer_v<T> ? Parameter::Kind::pointer : Parameter::Kind::plain}
    {}
    Argument(T good, Refusal answer) : Argument{good} { refusal = answer; }
    Argument(Id id) : value{id.value}, kind{id.kind} {}
    Argument(Id id, Refusal answer) : value{id.value}, kind{id.kind}, refusal{answer} {}

    T at(size_t position, Spoilt spoilt) const
    {
        if constexpr (std::is_same_v<T, kvx_stream_id>)
            return position == spoilt.position ? spoilt.id : value;
        else
            return position == spoilt.position ? T{} : value;
    }

    T value;
    Parameter::Kind kind;
    std::optional<Refusal> refusal;
};

template <typename Result, typename... Types>
Answer answer_of(Result (*function)(Types...), Types... arguments)
{
    if constexpr (std::is_void_v<Result>)
        return function(arguments...), 0;
    else if constexpr (std::is_pointer_v<Result>)
        return reinterpret_cast<uintptr_t>(function(arguments...));
    else
        return function(arguments...);
}

template <typename Result, typename... Types, size_t... positions>
Export make_export(const char* name, Result (*function)(Types...), std::index_sequence<positions...>,
                   Argument<Types>... arguments)
{
    constexpr bool gives_status = std::is_same_v<Result, kvx_status_t>;
    return {name,
            {Parameter{arguments.kind,
                       arguments.refusal.value_or(Refusal{gives_status ? 351 + positions : 0})}...},
            [=]([[maybe_unused]] Spoilt spoilt) {
                return answer_of(function, arguments.at(positions, spoilt)...);
            },
            gives_status ? std::optional<Answer>{26} : std::nullopt};
}

template <typename Result, typename... Types>
Export& add(std::vector<Export>& table, const char* name, Result (*function)(Types...),
            std::type_identity_t<Argument<Types>>... arguments)
{
    return table.emplace_back(make_export(name, function, std::index_sequence_for<Types...>{}, arguments...));
}

} // namespace

#define ADD(function, ...) add(table, #function, function __VA_OPT__(, ) __VA_ARGS__)

std::vector<Export> every_export(Records& r)
{
    const in_addr ip = r.address.sin_addr;
    const Id media{r.media_id};
    const Id dynamic{r.dynamic_id};
    const Id generic{r.generic_id};
    const Id input{r.input_id};
    const Id either{r.input_id, Parameter::Kind::id_of_either_direction};
    std::vector<Export> table;

    // Library
    ADD(kvx_init, &r.init).when_not_started = KVX_OK;
    ADD(kvx_cleanup);
    ADD(kvx_get_version, &r.u32, &r.u32, &r.u32).when_not_started = KVX_OK;
    ADD(kvx_get_version_string);
    ADD(_kvn_init, &r.version).when_not_started = KVX_OK;
    ADD(kvn_set_cpu_affinity_v1, &r.every_cpu, 64).when_not_started = KVX_OK;
    ADD(kvn_enable_system_signal_handling_v1).when_not_started = KVX_OK;
    ADD(kvn_cleanup_v1);
    ADD(kvn_get_version_numbers_v1);
    ADD(kvn_get_version_string_v1);

    // Clocks
    ADD(kvx_set_clock, {&r.clock, {29, 351}});
    ADD(kvx_get_time, KVX_TIME_PTP, &r.u64);
    ADD(kvn_init_user_clock_v1, &r.user_clock);
    ADD(kvn_set_user_clock_handler_v1, &r.user_clock, r.user_clock.clock_handler);
    ADD(kvn_set_user_clock_context_v1, &r.user_clock, r.memory);
    ADD(kvn_use_user_clock_v1, {&r.user_clock, {350}});
    ADD(kvn_init_ptp_clock_v1, &r.ptp_clock);
    ADD(kvn_set_ptp_clock_device_v1, &r.ptp_clock, &r.address.sin_addr);
    ADD(kvn_use_ptp_clock_v1, &r.ptp_clock);
    ADD(kvn_get_time_v1, KVX_TIME_PTP, &r.u64);

    // Devices
    ADD(kvx_get_supported_devices_list, &r.devices, &r.size);
    ADD(kvx_free_supported_devices_list, r.device);
    ADD(kvx_device_get_caps, ip, KVX_CAP_PTP_CLOCK, &r.caps);
    ADD(kvx_set_device_config, &r.legacy_config);
    ADD(kvx_unset_device_config, &r.legacy_config);
    ADD(kvx_varn_set_pd, ip, r.memory);
    ADD(kvn_get_device_list_v1, &r.list).when_not_started = 0;
    ADD(kvn_get_device_count_v1, r.list);
    ADD(kvn_get_device_v1, r.list, 0);
    ADD(kvn_get_device_interface_name_v1, r.device);
    ADD(kvn_get_device_ip_count_v1, r.device);
    ADD(kvn_get_device_ip_address_v1, r.device, 0);
    ADD(kvn_get_device_mac_address_v1, r.device);
    ADD(kvn_get_device_id_v1, {r.device, {UINT32_MAX}}).when_not_started = std::nullopt;
    ADD(kvn_get_device_serial_number_v1, r.device);
    // Behind all that reads the list.
    ADD(kvn_free_device_list_v1, r.list);
    ADD(kvn_retrieve_device_iface_v1, &r.iface, &r.address);
    ADD(kvn_enquire_device_capabilities_v1, &r.iface, &r.caps);
    ADD(kvn_apply_device_config_v1, &r.iface, &r.config);
    ADD(kvn_revert_device_config_v1, &r.iface, &r.config);

    // Memory and notification
    ADD(kvx_register_memory, {r.memory, {350}}, sizeof r.memory, ip, {&r.u32, {353}});
    ADD(kvx_register_memory_ex, {r.memory, {350}}, sizeof r.memory, ip, 0, {&r.u32, {353}});
    ADD(kvx_deregister_memory, r.region.mkey, ip);
    ADD(kvn_init_mem_registry_v1, &r.registry, &r.iface);
    ADD(kvn_set_mem_registry_option_v1, &r.registry, KVN_MEM_REGISTRY_ZERO_BASED);
    ADD(kvn_register_memory_v1, &r.region, &r.registry);
    ADD(kvn_deregister_memory_v1, &r.region, &r.iface);
    ADD(kvx_get_event_channel, either, &r.handle);
    ADD(kvx_request_notification, either, &r.overlapped);
    ADD(kvn_init_event_channel_v1, &r.channel, either);
    ADD(kvn_set_event_channel_handle_v1, &r.channel, &r.handle);
    ADD(kvn_establish_event_channel_v1, &r.channel);
    ADD(kvn_init_notification_v1, &r.notification, either);
    ADD(kvn_set_notification_overlapped_v1, &r.notification, &r.overlapped);
    ADD(kvn_request_notification_v1, &r.notification);

    // Output streams of either kind
    ADD(kvx_out_query_chunk_num, media, &r.size);
    ADD(kvx_out_modify_common_stream_qos_dscp, media, 0);
    ADD(kvx_out_modify_common_stream_ecn, media, 0);
    ADD(kvx_out_destroy_stream, media);
    ADD(kvn_output_get_chunk_count_v1, media, &r.size);
    ADD(kvn_output_update_dscp_v1, media, 0);
    ADD(kvn_output_update_ecn_v1, media, 0);

    // Media output
    ADD(kvx_out_create_stream, r.media_params.sdp_chr, &r.buffer, &r.qos, 40, 0, &r.id);
    ADD(kvx_out_create_stream_ex, &r.media_params, &r.id);
    ADD(kvx_out_query_address, media, 0, {&r.address, optional}, {&r.address, optional});
    ADD(kvx_out_get_next_chunk, media, &r.pointer, {&r.pointer, optional});
    ADD(kvx_out_get_next_chunk_dynamic, dynamic, &r.pointer, {&r.pointer, optional}, 1, &r.sizes,
        {&r.sizes, optional});
    ADD(kvx_out_commit, media, 0, 0);
    ADD(kvx_out_cancel_unsent_chunks, media);
    ADD(kvx_out_skip_chunks, media, 1);
    ADD(kvn_output_media_init_mem_blocks_v1, &r.media_block, 1);
    ADD(kvn_output_media_set_chunk_count_v1, &r.media_block, 8);
    ADD(kvn_output_media_set_sub_block_count_v1, &r.media_block, 1);
    ADD(kvn_output_media_get_sub_block_v1, &r.media_block, 0);
    ADD(kvn_output_media_get_dup_sub_block_v1, &r.media_block, 0);
    ADD(kvn_output_media_set_packet_layout_v1, &r.media_block, 0, &r.u16);
    ADD(kvn_output_media_init_v1, {&r.media, optional}).when_not_started = KVX_OK;
    ADD(kvn_output_media_set_sdp_v1, &r.media, r.media_params.sdp_chr);
    ADD(kvn_output_media_set_idx_in_sdp_v1, &r.media, 0);
    ADD(kvn_output_media_set_packets_per_frame_v1, &r.media, 40);
    ADD(kvn_output_media_set_source_ports_v1, &r.media, &r.u16, 1);
    ADD(kvn_output_media_set_dscp_v1, &r.media, 0);
    ADD(kvn_output_media_set_pcp_v1, &r.media, 0);
    ADD(kvn_output_media_set_ecn_v1, &r.media, 0);
    ADD(kvn_output_media_set_packets_per_chunk_v1, &r.media, 10);
    ADD(kvn_output_media_set_chunk_packet_count_v1, &r.media, 10);
    ADD(kvn_output_media_set_stride_size_v1, &r.media, 0, 1280);
    ADD(kvn_output_media_assign_mem_blocks_v1, &r.media, &r.media_block, 1);
    ADD(kvn_output_media_create_stream_v1, &r.media, &r.id);
    ADD(kvn_output_media_destroy_stream_v1, media);
    ADD(kvn_output_media_init_context_v1, &r.context, media);
    ADD(kvn_output_media_set_context_block_v1, &r.context, 0);
    ADD(kvn_output_media_get_local_address_v1, &r.context, &r.address);
    ADD(kvn_output_media_get_remote_address_v1, &r.context, &r.address);
    ADD(kvn_output_media_init_chunk_handle_v1, &r.media_chunk, media);
    ADD(kvn_output_media_get_next_chunk_v1, &r.media_chunk);
    ADD(kvn_output_media_commit_chunk_v1, &r.media_chunk, 0);
    ADD(kvn_output_media_cancel_unsent_chunks_v1, &r.media_chunk).when_not_started =
        r.media_chunk.session ? 26 : 351;
    ADD(kvn_output_media_skip_chunks_v1, &r.media_chunk, 1).when_not_started =
        r.media_chunk.session ? 26 : 351;

    // Generic output
    ADD(kvx_out_create_gen_stream, &r.generic_params, &r.id);
    ADD(kvx_out_modify_gen_stream_rate, generic, {&r.rate, optional});
    ADD(kvx_out_commit_chunk, {generic, {21}}, 0, &r.packets, 0);
    ADD(kvx_out_commit_chunk_to, {generic, {21}}, 0, &r.packets, 0,
        {reinterpret_cast<sockaddr*>(&r.address), optional});
    ADD(kvn_output_gen_init_rate_v1, &r.rate, 1'000'000).when_not_started = KVX_OK;
    ADD(kvn_output_gen_set_rate_max_burst_v1, &r.rate, 1);
    ADD(kvn_output_gen_set_rate_typical_packet_size_v1, &r.rate, 200);
    ADD(kvn_output_gen_init_stream_v1, &r.generic).when_not_started = KVX_OK;
    ADD(kvn_output_gen_set_local_addr_v1, &r.generic, &r.address);
    ADD(kvn_output_gen_set_remote_addr_v1, &r.generic, &r.address);
    ADD(kvn_output_gen_set_rate_v1, &r.generic, &r.rate);
    ADD(kvn_output_gen_set_dscp_v1, &r.generic, 0);
    ADD(kvn_output_gen_set_pcp_v1, &r.generic, 0);
    ADD(kvn_output_gen_set_ecn_v1, &r.generic, 0);
    ADD(kvn_output_gen_set_packets_per_chunk_v1, &r.generic, 4);
    ADD(kvn_output_gen_set_max_sub_blocks_v1, &r.generic, 1);
    ADD(kvn_output_gen_create_stream_v1, &r.generic, &r.id);
    ADD(kvn_output_gen_update_rate_v1, generic, {&r.rate, optional});
    ADD(kvn_output_gen_destroy_stream_v1, generic);
    ADD(kvn_output_gen_init_chunk_handle_v1, &r.generic_chunk, generic);
    ADD(kvn_output_gen_get_next_chunk_v1, &r.generic_chunk);
    ADD(kvn_output_gen_set_chunk_remote_addr_v1, &r.generic_chunk, &r.address);
    ADD(kvn_output_gen_append_packet_to_chunk_v1, &r.generic_chunk, &r.region, 1);
    ADD(kvn_output_gen_commit_chunk_v1, &r.generic_chunk, 0);

    // Input
    ADD(kvx_in_query_buffer_size, KVX_UDP_PAYLOAD, &r.address, &r.input_attr, &r.size, {&r.size, optional});
    ADD(kvx_in_create_stream, KVX_UDP_PAYLOAD, &r.address, &r.input_attr, KVX_TS_RAW_TICKS, 0, &r.id);
    ADD(kvx_in_destroy_stream, input);
    ADD(kvx_in_attach_flow, input, &r.flow);
    ADD(kvx_in_detach_flow, input, &r.flow);
    ADD(kvx_in_attach_flow_ex, input, &r.ecpri_flow);
    ADD(kvx_in_detach_flow_ex, input, &r.ecpri_flow);
    ADD(kvx_in_get_next_chunk, input, 0, 1, 0, 0, &r.completion);
    ADD(kvn_input_init_stream_v1, {&r.input, optional}, KVX_UDP_PAYLOAD).when_not_started = KVX_OK;
    ADD(kvn_input_set_stream_nic_address_v1, &r.input, &r.address);
    ADD(kvn_input_set_mem_capacity_in_packets_v1, &r.input, 1024);
    ADD(kvn_input_set_mem_sub_block_count_v1, &r.input, 1);
    ADD(kvn_input_set_entry_size_range_v1, &r.input, 0, 200, 200);
    ADD(kvn_input_enable_stream_option_v1, &r.input, KVN_INPUT_PACKET_INFO);
    ADD(kvn_input_set_timestamp_format_v1, &r.input, KVX_TS_RAW_TICKS);
    ADD(kvn_input_determine_mem_layout_v1, {&r.input, {350}});
    ADD(kvn_input_get_mem_capacity_in_packets_v1, {&r.input, {0}}).when_not_started = std::nullopt;
    ADD(kvn_input_get_mem_block_buffer_v1, &r.input, 0);
    ADD(kvn_input_get_stride_size_v1, &r.input, 0);
    ADD(kvn_input_create_stream_v1, &r.input, {&r.id, {356, 350}});
    ADD(kvn_input_destroy_stream_v1, input);
    ADD(kvn_input_init_flow_v1, &r.flow);
    ADD(kvn_input_set_flow_local_addr_v1, &r.flow, &r.address);
    ADD(kvn_input_set_flow_remote_addr_v1, &r.flow, &r.address);
    ADD(kvn_input_set_flow_tag_v1, &r.flow, 1);
    ADD(kvn_input_attach_flow_v1, input, {&r.flow, {352, 351}});
    ADD(kvn_input_detach_flow_v1, input, {&r.flow, {352, 351}});
    ADD(kvn_input_set_completion_moderation_v1, input, 0, 1, 0);
    ADD(kvn_input_init_chunk_handle_v1, &r.input_chunk, input);
    ADD(kvn_input_get_next_chunk_v1, &r.input_chunk);
    ADD(kvn_input_get_chunk_completion_v1, &r.input_chunk).when_not_started = 0;
    ADD(kvn_input_get_packet_info_v1, &r.input_chunk, 0).when_not_started = 0;
    return table;
}

} // namespace kestrova::test
