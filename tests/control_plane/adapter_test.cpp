// The provider, and the opening and closing of an adapter.
#include "control_plane/fixture.h"

namespace qlam {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

using Provider = DriverTest;
using Adapter = DriverTest;

TEST_F(Provider, AcceptsItsOwnMajorVersionUpToItsMinor)
{
    provider* source = nullptr;
    EXPECT_OK(provider::acquire(source, "1.0.7"));
    EXPECT_OK(provider::acquire(source, "1.1.99"));
    EXPECT_EQ(provider::acquire(source, "2.1.41"), status::not_supported);
    EXPECT_THAT(
        traces_of(warnings_too,
                  [&] { EXPECT_EQ(provider::acquire(source, "1.2.0"), status::not_supported); }),
        ElementsAre("[     WARN ] QLAM library version (1.1.41) is incompatible with requested (1.2.0)"));
    EXPECT_THAT(take("nibx_get_device_list"), SizeIs(1));
}

TEST_F(Provider, ListsAdaptersAndOpensOneByItsExactId)
{
    driver.add_port(0x00ab'0000'0cde, "second");
    driver.set_device_ids(0x1234, 0xbeef, 0x00ab'0000'0cde);
    driver.set_device_ids(0, 0xbeef);
    provider* source = nullptr;
    EXPECT_THAT(traces_of(errors_only, [&] { EXPECT_OK(provider::acquire(source)); }),
                ElementsAre("[    ERROR ] PCI\\VEN_0000&DEV_BEEF&REV_00 0 beef 2"));
    ASSERT_NE(source, nullptr);
    EXPECT_THAT(driver.live_objects(), IsEmpty());

    adapter_entry entries[3];
    size_t count = 1;
    EXPECT_EQ(source->list_adapters(entries, count), status::out_of_range);
    EXPECT_EQ(count, 2U);
    count = 3;
    ASSERT_OK(source->list_adapters(entries, count));
    EXPECT_EQ(count, 3U);
    EXPECT_EQ(entries[0].device_id, 0U) << "ids count only as a pair";
    EXPECT_THAT(entries[1], testing::FieldsAre(testing::HasSubstr("second"), "ab00000cde", 0x1234U, 0xbeefU));

    EXPECT_EQ(source->open_adapter_by_id("", nic), status::invalid_id);
    EXPECT_EQ(source->open_adapter_by_id("AB00000CDE", nic), status::no_device);
    ASSERT_OK(source->open_adapter_by_id("ab00000cde", nic));
    EXPECT_EQ(nic->get_device()->get_vendor_id(), 0x1234U);
}

TEST_F(Adapter, OpeningAgainDoesOnlyWhatIsMissing)
{
    ASSERT_OK(open_first_adapter(nic));
    fail_every("nibx_query_hca_iseg_mapping");
    EXPECT_EQ(nic->open(), status::no_context);
    EXPECT_FALSE(nic->is_opened());
    EXPECT_TRUE(is_buffer(last_created(), 16, {{0, 0x08160000}}));

    driver.fail_calls_if({});
    EXPECT_OK(nic->open());
    EXPECT_OK(nic->open());
    EXPECT_THAT(driver.take_calls(),
                ElementsAre(testing::Field(&nibx::DriverCall::name, "nibx_query_hca_iseg_mapping")));
}

TEST_F(Adapter, AProtectionDomainThatCouldNotBeMadeIsTriedAgain)
{
    ASSERT_OK(open_first_adapter(nic));
    driver.fail_call(1);
    EXPECT_EQ(nic->open(), status::create_failed);
    EXPECT_OK(nic->open());
    EXPECT_NE(nic->get_pd(), 0U);
}

TEST_F(Adapter, KeepsItsFirstProtectionDomainAndDoesNotReleaseTheApplications)
{
    std::unique_ptr<adapter> application;
    ASSERT_OK(open_first_adapter(application));
    ASSERT_OK(application->open());
    provider* source = nullptr;
    ASSERT_OK(provider::acquire(source));
    ASSERT_OK(source->open_adapter_by_id(application->get_device()->get_id(), nic));

    ibv_pd unnumbered{};
    ibv_pd another{.handle = 77};
    EXPECT_EQ(nic->setup_ibv_pd(&unnumbered), status::invalid_param);
    EXPECT_OK(nic->setup_ibv_pd(application->get_ibv_pd()));
    EXPECT_OK(nic->setup_ibv_pd(application->get_ibv_pd()));
    EXPECT_EQ(nic->setup_ibv_pd(&another), status::create_failed);
    EXPECT_OK(nic->open());
    EXPECT_EQ(nic->get_pd(), application->get_pd());

    nic.reset();
    EXPECT_EQ(driver.live_objects(nibx::Kind::protection_domain), 1U);
}

TEST_F(Adapter, ReadsTheRealTimeClockOnceItIsOpen)
{
    ASSERT_OK(open_first_adapter(nic));
    uint64_t time = 0;
    EXPECT_EQ(nic->get_real_time(time), status::no_context);
    ASSERT_OK(nic->open());
    driver.jump_to(1'800'000'000'999'999'999);
    EXPECT_OK(nic->get_real_time(time));
    EXPECT_EQ(time, 1'800'000'000'999'999'999U);
}

TEST_F(Adapter, AsksForTheCurrentCapabilitiesOfNineTypesAndOutlivesAFailedQuery)
{
    driver.set_capability(nibx::CapabilityType::tls, {0, 31, 31}, 1);
    driver.fail_calls_if(
        [](const nibx::DriverCall& call) { return call.name == "nibx_cmd" && call.bytes[7] == 0x23; });
    EXPECT_THAT(traces_of(everything, [&] { EXPECT_OK(open_first_adapter(nic)); }),
                Contains("[    TRACE ] Cap type: 17 query failed 5"));

    const auto queries = take("nibx_cmd");
    const uint32_t op_mods[] = {0x01, 0x23, 0x39, 0x03, 0x41, 0x0f, 0x25, 0x33, 0x35};
    ASSERT_THAT(queries, SizeIs(9));
    for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_TRUE(is_buffer(queries[i], 16, {{0, 0x01000000}, {4, op_mods[i]}}));

    adapter_hca_capabilities caps;
    ASSERT_OK(nic->get_hca_caps(caps));
    EXPECT_EQ(caps.tls_1_2_aes_gcm_128_caps, 0);
    EXPECT_EQ(caps.device_frequency_khz, 1'000'000U);
    EXPECT_EQ(caps.ibq_wire_protocol, 0x13U);
}

TEST_F(Adapter, ACommandIsCheckedBeforeItIsSentAndJudgedByItsReply)
{
    ASSERT_OK(open_first_adapter(nic));
    driver.take_calls();
    const std::array<uint8_t, 16> alloc_domain{0x08, 0x16};
    const std::array<uint8_t, 272> unknown{0x7f, 0xff};
    std::array<uint8_t, 16> reply{};
    uint32_t id = 0;

    obj object{nic->get_ctx()};
    EXPECT_EQ(obj{nullptr}.create(alloc_domain, reply), status::no_context);
    EXPECT_EQ(object.create(alloc_domain, std::span{reply}.first(15)), status::invalid_param);
    EXPECT_EQ(object.query(unknown, reply), status::invalid_id);
    EXPECT_EQ(object.get_id(id), status::invalid_id);
    EXPECT_THAT(driver.take_calls(), IsEmpty());

    // The driver runs these; it is the adapter that says no.
    refusals_are_expected = true;
    ASSERT_OK(object.create(alloc_domain, reply));
    EXPECT_EQ(object.query(unknown, reply), status::query_failed);
    EXPECT_EQ(object.modify(unknown, reply), status::modify_failed);
    EXPECT_EQ(object.create(unknown, reply), status::create_failed);
    EXPECT_EQ(driver.live_objects(nibx::Kind::transport_domain), 1U);

    EXPECT_OK(object.destroy());
    EXPECT_OK(object.destroy());
    EXPECT_THAT(take("nibx_obj_destroy"), SizeIs(1));
}

} // namespace
} // namespace qlam
