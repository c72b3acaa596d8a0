// Every exported function, misused in every way that the library can know of.
#include "endurance/export_table.h"
#include "rig/generic_stream.h"
#include "rig/input_stream.h"
#include "rig/media_stream.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <iostream>
#include <set>

namespace kestrova::test {
namespace {

/// The build reads them from the shared library.
const std::set<std::string> exported_names{
#include "exported_names.inc"
};

TEST(Exports, TheSharedLibraryHasExactlyThoseOfTheTable)
{
    Records records;
    std::vector<std::string> names;
    for (const Export& function : every_export(records))
        names.push_back(function.name);
    EXPECT_THAT(names, testing::UnorderedElementsAreArray(exported_names));

    const auto count = [](std::string_view prefix, std::string_view suffix) {
        return std::count_if(exported_names.begin(), exported_names.end(), [&](const std::string& name) {
            return name.starts_with(prefix) && name.ends_with(suffix);
        });
    };
    EXPECT_EQ(exported_names.size(), 155u);
    EXPECT_EQ(count("kvx_", ""), 41);
    EXPECT_EQ(count("kvn_", "_v1"), 113);
    EXPECT_TRUE(exported_names.contains("_kvn_init"));
}

/// An open stream of each kind, and records that describe them or more of the same.
class OpenStreams {
public:
    OpenStreams(Rig& rig, Records& r)
        : media_{rig}, dynamic_{rig, dynamic_config()}, generic_{rig}, filling_{rig}
    {
        r.address = socket_address("127.0.0.1", 6000);
        describe_device(r);
        describe_media(r);
        describe_generic(r);
        describe_input(r);
        r.user_clock = {&ManualClock::read, &rig.clock};
        r.channel = {r.input_id, &r.handle};
        r.notification = {r.input_id, &r.overlapped};
    }

private:
    static MediaConfig dynamic_config()
    {
        return {.sdp = make_sdp(ancillary(), {{.port = 5002}}), .sizes = {}};
    }

    static void describe_device(Records& r)
    {
        r.iface = {r.address.sin_addr};
        r.legacy_config = {r.config.flags, r.address.sin_addr};
        r.ptp_clock = {r.address.sin_addr};
        kvn_init_mem_registry_v1(&r.registry, &r.iface);
        EXPECT_EQ(kvn_get_device_list_v1(&r.list), 1u);
        r.device = kvn_get_device_v1(r.list, 0);
    }

    void describe_media(Records& r)
    {
        EXPECT_EQ(media_.create(), KVX_OK);
        EXPECT_EQ(dynamic_.create(), KVX_OK);
        r.media_id = media_.id;
        r.dynamic_id = dynamic_.id;
        r.media_chunk = media_.handle;
        kvn_output_media_init_context_v1(&r.context, media_.id);

        r.block = media_.blocks[0];
        r.buffer = media_.buffer;
        r.buffer.mem_block_array = &r.block;
        r.media_params = media_.params;
        r.media_params.buffer_attr = &r.buffer;
        r.media_block = {8, 1, {{nullptr, 0, KVN_MKEY_INVALID, KVN_MKEY_INVALID, r.block.data_size_arr}}};
        r.media = {.media = {r.media_params.sdp_chr},
                   .packets_per_frame = 40,
                   .packets_per_chunk = 10,
                   .stride_size = {1280}};
        kvn_output_media_assign_mem_blocks_v1(&r.media, &r.media_block, 1);
    }

    void describe_generic(Records& r)
    {
        r.generic_id = generic_.id();
        r.generic_params = legacy_record(generic_options_);
        r.generic = versioned_description(generic_options_);
        r.region = generic_.place("payload");
        r.piece = {reinterpret_cast<uintptr_t>(r.region.addr), 7, r.region.mkey};
        r.packet = {&r.piece, 1};
        r.packets = {&r.packet, 1};
        kvn_output_gen_init_chunk_handle_v1(&r.generic_chunk, filling_.id());
        EXPECT_EQ(kvn_output_gen_get_next_chunk_v1(&r.generic_chunk), KVX_OK);
    }

    void describe_input(Records& r)
    {
        r.input_id = input_.id();
        r.flow = flow_to(socket_address("239.1.2.9", 6000));
        EXPECT_EQ(input_.attach(r.flow), KVX_OK);
        kvn_input_init_chunk_handle_v1(&r.input_chunk, r.input_id);
        r.payload = {.min_size = 200, .max_size = 200};
        r.input_attr = {.num_of_elems = 1024, .data = &r.payload};
        kvn_input_init_stream_v1(&r.input, KVX_UDP_PAYLOAD);
        kvn_input_set_stream_nic_address_v1(&r.input, &r.address);
        kvn_input_set_mem_capacity_in_packets_v1(&r.input, 1024);
        kvn_input_set_mem_sub_block_count_v1(&r.input, 1);
        kvn_input_set_entry_size_range_v1(&r.input, 0, 200, 200);
    }

    GenericOptions generic_options_;
    MediaStream media_;
    MediaStream dynamic_;
    GenericStream generic_;
    /// The versioned handle holds a chunk of this one.
    GenericStream filling_;
    InputStream input_;
};

/// The parameter is whether verification is on.
class Misuse : public testing::TestWithParam<bool> {
protected:
    ~Misuse() override { std::cerr.rdbuf(error_stream_); }

    Answer call(const Export& function, Spoilt spoilt = {})
    {
        const Records before = r;
        const Answer answer = function.call(spoilt);
        r = before;
        return answer;
    }

    Answer answer_for(Refusal refusal) const { return GetParam() ? refusal.on : refusal.off; }

    void expect_every_answer_of_a_library_that_is_not_started()
    {
        for (const Export& function : every_export(r)) {
            const Answer answer = call(function);
            EXPECT_EQ(answer, function.when_not_started.value_or(answer)) << function.name;
            for (size_t position = 0; position < function.parameters.size(); ++position) {
                if (function.parameters[position].kind == Parameter::Kind::pointer)
                    call(function, {position});
            }
            // Two of them have started it.
            kvx_cleanup();
        }
    }

    Rig rig{{.env = {{"KESTROVA_ENABLE_API_VERIFICATION", GetParam() ? "1" : "0"}}, .start = false}};
    Records r;

private:
    /// The reports of null parameters would run to pages.
    std::stringbuf reports_;
    std::streambuf* error_stream_ = std::cerr.rdbuf(&reports_);
};

TEST_P(Misuse, EveryExportAnswersBeforeStartUpAndAfterCleanUp)
{
    expect_every_answer_of_a_library_that_is_not_started();

    // This time the handles and the ids are those of streams that have gone, and the device list is freed.
    ASSERT_EQ(rig.start(), KVX_OK);
    std::make_unique<OpenStreams>(rig, r).reset();
    ASSERT_EQ(kvx_cleanup(), KVX_OK);
    expect_every_answer_of_a_library_that_is_not_started();
}

TEST_P(Misuse, EveryExportRefusesEachNullPointerAndEachWrongId)
{
    ASSERT_EQ(rig.start(), KVX_OK);
    const OpenStreams streams{rig, r};
    const kvx_stream_id gone_output = GenericStream{rig}.id();
    const kvx_stream_id gone_input = InputStream{}.id();

    for (const Export& function : every_export(r)) {
        for (size_t position = 0; position < function.parameters.size(); ++position) {
            const auto [kind, refusal] = function.parameters[position];
            std::vector<kvx_stream_id> ids{0};
            if (kind == Parameter::Kind::plain)
                continue;
            if (kind != Parameter::Kind::pointer)
                ids = {gone_output, gone_input, -1, 1999, 2000, 0x7FF, 0xFFF, 0x1000, INT32_MIN, INT32_MAX};
            if (kind == Parameter::Kind::id) {
                const bool is_for_input =
                    function.name.find("_in_") == 3 || function.name.find("_input_") == 3;
                ids.push_back(is_for_input ? r.media_id : r.input_id);
            }
            for (const kvx_stream_id id : ids)
                EXPECT_EQ(call(function, {position, id}), answer_for(refusal))
                    << function.name << ", parameter " << position + 1 << " is " << id;
        }
    }
    kvn_free_device_list_v1(r.list);
}

struct SpoiltRecord {
    const char* what;
    void (*spoil)(Records&);
    std::vector<std::string> refused_by;
};

#define SPOIL(statement) #statement, [](Records & r) { statement; }

const std::vector<std::string> media_creates{"kvx_out_create_stream", "kvx_out_create_stream_ex"};
const std::vector<std::string> generic_commits{"kvx_out_commit_chunk", "kvx_out_commit_chunk_to"};

const SpoiltRecord spoilt_records[]{
    {SPOIL(r.user_clock.clock_handler = nullptr), {"kvn_use_user_clock_v1"}},
    {SPOIL(r.region.addr = nullptr), {"kvn_register_memory_v1"}},
    {SPOIL(r.registry.device = nullptr), {"kvn_register_memory_v1"}},
    {SPOIL(r.channel.handle = nullptr), {"kvn_establish_event_channel_v1"}},
    {SPOIL(r.channel.id = -1), {"kvn_establish_event_channel_v1"}},
    {SPOIL(r.notification.overlapped = nullptr), {"kvn_request_notification_v1"}},
    {SPOIL(r.notification.id = -1), {"kvn_request_notification_v1"}},
    {SPOIL(r.media_params.sdp_chr = nullptr), media_creates},
    {SPOIL(r.media_params.buffer_attr = nullptr), {"kvx_out_create_stream_ex"}},
    {SPOIL(r.media_params.qos = nullptr), {"kvx_out_create_stream_ex"}},
    {SPOIL(r.buffer.mem_block_array = nullptr), media_creates},
    {SPOIL(r.media.media.sdp = nullptr), {"kvn_output_media_create_stream_v1"}},
    {SPOIL(r.media.mem.blocks = nullptr), {"kvn_output_media_create_stream_v1"}},
    {SPOIL(r.generic_params.local_addr = nullptr), {"kvx_out_create_gen_stream"}},
    {SPOIL(r.generic_params.remote_addr = nullptr), {"kvx_out_create_gen_stream"}},
    {SPOIL(r.packets.packets = nullptr), generic_commits},
    {SPOIL(r.packet.iov = nullptr), generic_commits},
    {SPOIL(r.generic_chunk.chunk = nullptr),
     {"kvn_output_gen_append_packet_to_chunk_v1", "kvn_output_gen_commit_chunk_v1"}},
    {SPOIL(r.input_attr.data = nullptr), {"kvx_in_query_buffer_size", "kvx_in_create_stream"}},
    {SPOIL(r.input.buffer_attr.data = nullptr),
     {"kvn_input_determine_mem_layout_v1", "kvn_input_create_stream_v1"}},

    // A stream of the wrong kind.
    {SPOIL(r.media_id = r.dynamic_id = r.generic_id),
     {"kvx_out_get_next_chunk", "kvx_out_get_next_chunk_dynamic", "kvx_out_commit", "kvx_out_skip_chunks"}},
    {SPOIL(r.generic_id = r.media_id),
     {"kvx_out_commit_chunk", "kvx_out_commit_chunk_to", "kvx_out_modify_gen_stream_rate"}},
    {SPOIL(kvn_output_media_init_context_v1(&r.context, r.input_id)),
     {"kvn_output_media_get_local_address_v1", "kvn_output_media_get_remote_address_v1"}},
    {SPOIL(kvn_output_media_init_chunk_handle_v1(&r.media_chunk, r.generic_id)),
     {"kvn_output_media_get_next_chunk_v1", "kvn_output_media_commit_chunk_v1",
      "kvn_output_media_cancel_unsent_chunks_v1", "kvn_output_media_skip_chunks_v1"}},
    {SPOIL(kvn_output_gen_init_chunk_handle_v1(&r.generic_chunk, r.media_id)),
     {"kvn_output_gen_get_next_chunk_v1", "kvn_output_gen_append_packet_to_chunk_v1",
      "kvn_output_gen_commit_chunk_v1"}},
    {SPOIL(kvn_input_init_chunk_handle_v1(&r.input_chunk, r.media_id)), {"kvn_input_get_next_chunk_v1"}},
};

TEST_P(Misuse, ANullPointerOrAWrongIdInsideARecordIsRefused)
{
    ASSERT_EQ(rig.start(), KVX_OK);
    const OpenStreams streams{rig, r};
    const Records good = r;
    for (const SpoiltRecord& spoilt : spoilt_records) {
        spoilt.spoil(r);
        const std::vector<Export> table = every_export(r);
        for (const std::string& name : spoilt.refused_by) {
            const auto function =
                std::find_if(table.begin(), table.end(), [&](const Export& row) { return row.name == name; });
            ASSERT_NE(function, table.end()) << name;
            EXPECT_NE(call(*function), KVX_OK) << name << " after " << spoilt.what;
        }
        r = good;
    }
    kvn_free_device_list_v1(r.list);
}

INSTANTIATE_TEST_SUITE_P(, Misuse, testing::Bool(), [](const auto& verification) {
    return verification.param ? "verified" : "unverified";
});

} // namespace
} // namespace kestrova::test
