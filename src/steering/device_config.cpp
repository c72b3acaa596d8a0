#include "steering/device_config.h"

#include "core/log.h"
#include "steering/device_resource_collection.h"
#include "steering/rtp_dhds_pipeline.h"

#include <kestrova/device.h>

namespace kestrova {
namespace {

constexpr uint64_t smpte_option = KVX_DEV_CONFIG_RTP_SMPTE_2110_20_DYNAMIC_HDS_CONFIG;
constexpr uint64_t csrc_option = KVX_DEV_CONFIG_RTP_CSRC_FIELDS_DYNAMIC_HDS_CONFIG;
constexpr uint64_t split_options = smpte_option | csrc_option;
constexpr uint64_t ecpri_option = KVX_DEV_CONFIG_ECPRI_CONFIG;

static_assert(smpte_option == steering::ENABLE_SMPTE_2110_20 && csrc_option == steering::ENABLE_CSRC_PARSING,
              "the split options are handed to the steering layout as its support flags");

constexpr const char* smpte_option_name = "RTP SMPTE 2110-20 Dynamic HDS";
constexpr const char* csrc_option_name = "RTP CSRC-Fields Dynamic HDS";

ConcreteType concrete_type_of(uint64_t flags)
{
    return flags & ecpri_option ? ConcreteType::ECPRI : ConcreteType::RTP_DYNAMIC_HDS;
}

DeviceResourceKey parser_key(uint64_t flags)
{
    return {ResourceType::FLEX_PARSER_LAYOUT, concrete_type_of(flags)};
}

DeviceResourceKey steering_key(uint64_t flags)
{
    return {ResourceType::STEERING_LAYOUT, concrete_type_of(flags), flags & split_options};
}

kvx_status_t remove_layouts(const std::shared_ptr<Device>& device, uint64_t flags)
{
    constexpr const char* name = "destroy_device_resources";
    const auto resources = device_resources();
    if (const auto layout = resources->get_steering_layout(device->ip(), concrete_type_of(flags)); !layout) {
        KV_LOG_AS(name, error, "Failed to find the steering_resource for device with IP: {}", device->ip());
        return KVX_ERR_PARAM_1;
    } else if (!layout->is_empty()) {
        KV_LOG_AS(name, error,
                  "Steering layout is not empty, detach all the rules before un-setting device "
                  "steering_resource");
        return KVX_ERR_BUSY;
    }
    if (!resources->remove_resource(device, steering_key(flags))) {
        KV_LOG_AS(name, error, "Failed to remove steering layout");
        return KVX_ERR_STEERING;
    }
    if (!resources->remove_resource(device, parser_key(flags))) {
        KV_LOG_AS(name, error, "Failed to remove Flex parser layout");
        return KVX_ERR_NOT_SUPPORTED;
    }
    return KVX_OK;
}

} // namespace

kvx_status_t validate_device_config(uint64_t flags)
{
    if ((flags & ecpri_option) && (flags & split_options)) {
        KV_LOG(error, R"(ECPRI protocol is supported neither with "{}" nor with "{}" configurations.)",
               smpte_option_name, csrc_option_name);
        return KVX_ERR_NOT_SUPPORTED;
    }
    if ((flags & split_options) == csrc_option) {
        KV_LOG(error, R"("{}" is supported only together with "{}".)", csrc_option_name, smpte_option_name);
        return KVX_ERR_NOT_SUPPORTED;
    }
    if (flags & ~(split_options | ecpri_option)) {
        KV_LOG(error, "Device config flag attributes are invalid");
        return KVX_ERR_PARAM_1;
    }
    return KVX_OK;
}

kvx_status_t initialize_device_resources(const std::shared_ptr<Device>& device, uint64_t flags)
{
    if (const kvx_status_t status = validate_device_config(flags); status != KVX_OK || flags == 0)
        return status;

    const auto resources = device_resources();
    if (!resources->create_resource(device, parser_key(flags))) {
        KV_LOG(error, "Failed to create Flex parser layout");
        return KVX_ERR_NOT_SUPPORTED;
    }
    if (!resources->create_resource(device, steering_key(flags))) {
        KV_LOG(error, "Failed to create steering layout");
        return KVX_ERR_STEERING;
    }
    KV_LOG(debug, "Set device configuration for device IP: {} with config flags: {:#x}", device->ip(), flags);
    return KVX_OK;
}

kvx_status_t destroy_device_resources(const std::shared_ptr<Device>& device, uint64_t flags)
{
    if (const kvx_status_t status = validate_device_config(flags))
        return status;
    if (const kvx_status_t status = flags != 0 ? remove_layouts(device, flags) : KVX_OK)
        return status;
    KV_LOG(debug, "Unset device configuration for device IP: {} with config flags: {:#x}", device->ip(),
           flags);
    return KVX_OK;
}

bool is_configured_for_dynamic_hds(const Device& device)
{
    const auto resources = device_resources();
    return resources->get_steering_layout(device.ip(), ConcreteType::RTP_DYNAMIC_HDS) &&
           resources->get_flex_parser_layout(device.ip(), ConcreteType::RTP_DYNAMIC_HDS);
}

} // namespace kestrova
