#include "rig/rig.h"

#include <thread>

namespace kestrova::test {
namespace {

class MemoryRegistration : public testing::TestWithParam<bool> {
protected:
    MemoryRegistration()
    {
        kvn_init_mem_registry_v1(&registry, &iface);
        rig.adapter.keep_calls();
    }

    bool verified() const { return GetParam(); }
    size_t keys() const { return rig.adapter.live_objects(nibx::Kind::memory_key); }
    std::string last_driver_call() { return rig.adapter.take_calls().back().name; }

    alignas(4096) uint8_t memory[4096]{};
    Rig rig{{.env = {{"KESTROVA_ENABLE_API_VERIFICATION", verified() ? "1" : "0"}}}};
    const in_addr loopback = ipv4("127.0.0.1");
    const kvn_device_iface iface{loopback};
    const kvn_device_iface unknown{ipv4("192.0.2.1")};
    kvn_mem_registry registry{.options = 0xFF};
    kvn_mem_region region{memory + 64, 100, KVN_MKEY_INVALID, 77};
    uint32_t key = KVN_MKEY_INVALID;
};

INSTANTIATE_TEST_SUITE_P(Verification, MemoryRegistration, testing::Bool());

TEST_P(MemoryRegistration, LegacyOpensTheDeviceAndMakesPlainAndZeroBasedKeys)
{
    EXPECT_EQ(kvx_deregister_memory(5, loopback), 0u) << "a device that was never opened has nothing to miss";

    ASSERT_EQ(kvx_register_memory(memory, sizeof memory, loopback, &key), 0u);
    EXPECT_EQ(last_driver_call(), "ibv_reg_mr");
    uint32_t zero_based = 0;
    ASSERT_EQ(kvx_register_memory_ex(memory + 64, 100, loopback, 1, &zero_based), 0u);
    EXPECT_EQ(last_driver_call(), "ibv_reg_mr_iova2");
    EXPECT_EQ(keys(), 2u);

    EXPECT_EQ(kvx_deregister_memory(key, loopback), 0u);
    EXPECT_EQ(kvx_deregister_memory(key, loopback), 351u);
    EXPECT_EQ(keys(), 1u) << "and the rig sees the other go at clean-up";
}

TEST_P(MemoryRegistration, VersionedKeepsTheKeyInTheRegion)
{
    ASSERT_EQ(kvn_register_memory_v1(&region, &registry), 0u);
    EXPECT_EQ(last_driver_call(), "ibv_reg_mr");
    EXPECT_EQ(region.dup_mkey, 77u);
    EXPECT_EQ(kvn_deregister_memory_v1(&region, &unknown), 352u);
    EXPECT_EQ(kvn_deregister_memory_v1(&region, &iface), 0u);
    EXPECT_EQ(keys(), 0u);

    kvn_set_mem_registry_option_v1(&registry, 32);
    ASSERT_EQ(kvn_register_memory_v1(&region, &registry), 0u);
    EXPECT_EQ(last_driver_call(), "ibv_reg_mr_iova2");
}

TEST_P(MemoryRegistration, RefusesBadArguments)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(kvx_register_memory(memory, 0, unknown.ip_addr, nullptr), 351u);
    EXPECT_EQ(kvx_register_memory(memory, 1, unknown.ip_addr, nullptr), 353u);
    EXPECT_EQ(kvx_register_memory(memory, 1, unknown.ip_addr, &key), 352u);
    EXPECT_NE(kvx_register_memory(nullptr, 1, loopback, &key), 0u);
    EXPECT_EQ(kvx_deregister_memory(1, unknown.ip_addr), 352u);

    kvn_init_mem_registry_v1(nullptr, &iface);
    kvn_set_mem_registry_option_v1(nullptr, 0);
    EXPECT_EQ(kvn_register_memory_v1(nullptr, &registry), 351u);
    EXPECT_EQ(kvn_register_memory_v1(&region, nullptr), 352u);
    EXPECT_EQ(kvn_deregister_memory_v1(nullptr, &iface), 351u);
    EXPECT_EQ(kvn_deregister_memory_v1(&region, &iface), 351u);
    EXPECT_EQ(rig.log.count("A memory-key cannot have KVN_MKEY_INVALID value."), verified() ? 1u : 0u);
    region.mkey = 1;
    EXPECT_EQ(kvn_deregister_memory_v1(&region, nullptr), 352u);

    kvn_mem_region empty{memory, 0};
    EXPECT_NE(kvn_register_memory_v1(&empty, &registry), 0u);
    EXPECT_EQ(rig.log.count("A memory-buffer length cannot be zero."), verified() ? 1u : 0u);

    kvn_init_mem_registry_v1(&registry, &unknown);
    EXPECT_EQ(kvn_register_memory_v1(&region, &registry), 352u);
    registry.device = memory;
    EXPECT_EQ(kvn_register_memory_v1(&region, &registry), 352u);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Param (const void*)registry") != std::string::npos,
              verified());
    EXPECT_EQ(keys(), 0u);
}

TEST_P(MemoryRegistration, GivesNoKeyWhenTheDeviceOrTheAdapterFails)
{
    rig.adapter.fail_call(1);
    EXPECT_NE(kvx_register_memory(memory, 64, loopback, &key), 0u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "device wasn't opened"));

    rig.adapter.fail_calls_if([](const nibx::DriverCall& call) { return call.name == "ibv_reg_mr"; });
    EXPECT_EQ(kvx_register_memory(memory, 64, loopback, &key), 350u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "direct_mkey failed -12"));
    EXPECT_EQ(key, KVN_MKEY_INVALID);
}

TEST_P(MemoryRegistration, WorksFromSeveralThreadsOnADeviceThatIsNotYetOpen)
{
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, own = region]() mutable {
            for (int round = 0; round < 200; ++round) {
                ASSERT_EQ(kvn_register_memory_v1(&own, &registry), 0u);
                ASSERT_EQ(kvn_deregister_memory_v1(&own, &iface), 0u);
            }
        });
    }
    threads.clear();
    EXPECT_EQ(keys(), 0u);
    EXPECT_EQ(rig.adapter.live_objects(nibx::Kind::protection_domain), 1u);
}

} // namespace
} // namespace kestrova::test
