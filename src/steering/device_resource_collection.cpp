#include "steering/device_resource_collection.h"

#include "core/log.h"
#include "steering/ecpri_flex_parser_layout.h"
#include "steering/ecpri_steering_layout.h"
#include "steering/rtp_dhds_flex_parser_layout.h"
#include "steering/rtp_dhds_steering_layout.h"
#include "util/process_wide.h"
#include "util/shared_slot.h"

#include <type_traits>

namespace kestrova {
namespace {

using Factory = std::shared_ptr<DeviceResource> (*)(const std::shared_ptr<Device>&, uint64_t param);

template <typename Resource>
std::shared_ptr<DeviceResource> make(const std::shared_ptr<Device>& device, [[maybe_unused]] uint64_t param)
{
    if constexpr (std::is_constructible_v<Resource, std::shared_ptr<Device>, uint64_t>)
        return std::make_shared<Resource>(device, param);
    else
        return std::make_shared<Resource>(device);
}

/// By resource type, then by concrete type.
constexpr std::array<std::array<Factory, 2>, 2> resource_factories{{
    {make<steering::ECPRISteeringLayout>, make<steering::RTPDHDSSteeringLayout>},
    {make<ECPRIFlexParserLayout>, make<RTPDHDSFlexParserLayout>},
}};

constexpr size_t index_of(ResourceType type)
{
    return static_cast<size_t>(type);
}

Factory find_factory(const DeviceResourceKey& key)
{
    constexpr const char* name = "create_resource";
    if (index_of(key.resource_type) >= resource_factories.size()) {
        KV_LOG_AS(name, error, "Failed to find resource type {}", key.resource_type);
        return nullptr;
    }
    const auto& factories = resource_factories[index_of(key.resource_type)];
    const auto index = static_cast<size_t>(key.concrete_type);
    if (index >= factories.size()) {
        KV_LOG_AS(name, error,
                  "Failed to find resource factory function for resource type {} of concrete type {}",
                  key.resource_type, key.concrete_type);
        return nullptr;
    }
    return factories[index];
}

SharedSlot<DeviceResourceCollection>& collection_slot()
{
    return process_wide<SharedSlot<DeviceResourceCollection>>();
}

} // namespace

DeviceResourceCollection::~DeviceResourceCollection()
{
    // A steering layout matches on the samples of its parser layout, so it goes first.
    for (auto& [ip, entry] : devices_)
        entry[index_of(ResourceType::STEERING_LAYOUT)].reset();
}

bool DeviceResourceCollection::create_resource(const std::shared_ptr<Device>& device,
                                               const DeviceResourceKey& key)
{
    DeviceEntry& entry = find_or_add_entry(device->ip());
    const Factory factory = find_factory(key);
    if (!factory)
        return false;

    const std::lock_guard guard{type_mutexes_[index_of(key.resource_type)]};
    std::optional<Resources>& resources = entry[index_of(key.resource_type)];
    if (!resources)
        resources.emplace();
    if (resources->contains(key.concrete_type)) {
        KV_LOG(error, "The resource of type {} of concrete type {} is already exist for device {}",
               key.resource_type, key.concrete_type, device->ip());
        return false;
    }

    std::shared_ptr<DeviceResource> resource = factory(device, key.param);
    if (const kvx_status_t status = resource->create()) {
        KV_LOG(error, "Failed to create resource type {} of concrete type {} with status: {}",
               key.resource_type, key.concrete_type, status);
        return false;
    }
    resources->emplace(key.concrete_type, std::move(resource));
    KV_LOG(debug, "Created resource type {} of concrete type {} for device IP {}", key.resource_type,
           key.concrete_type, device->ip());
    return true;
}

bool DeviceResourceCollection::remove_resource(const std::shared_ptr<Device>& device,
                                               const DeviceResourceKey& key)
{
    const Locked locked = lock_resources(find_or_add_entry(device->ip()), key.resource_type, __func__);
    if (!locked.resources)
        return false;
    if (locked.resources->erase(key.concrete_type) != 0)
        return true;
    KV_LOG(error,
           "Failed to find resource type {} of concrete type {} related to device {} in device resources map",
           key.resource_type, key.concrete_type, device->ip());
    return false;
}

std::shared_ptr<DeviceResource>
DeviceResourceCollection::get_resource(const std::string& ip, ResourceType type, ConcreteType concrete_type)
{
    DeviceEntry* const entry = find_entry(ip);
    if (!entry) {
        KV_LOG(error, "Failed to find device {} in device resource map", ip);
        return nullptr;
    }
    const Locked locked = lock_resources(*entry, type, __func__);
    if (!locked.resources)
        return nullptr;
    if (const auto found = locked.resources->find(concrete_type); found != locked.resources->end())
        return found->second;
    KV_LOG(error,
           "Failed to find device resource type {} of concrete type {} related to device {} in device "
           "resources map",
           type, concrete_type, ip);
    return nullptr;
}

std::shared_ptr<FlexParserLayout> DeviceResourceCollection::get_flex_parser_layout(const std::string& ip,
                                                                                   ConcreteType concrete_type)
{
    return std::dynamic_pointer_cast<FlexParserLayout>(
        get_resource(ip, ResourceType::FLEX_PARSER_LAYOUT, concrete_type));
}

std::shared_ptr<steering::SteeringLayout>
DeviceResourceCollection::get_steering_layout(const std::string& ip, ConcreteType concrete_type)
{
    return std::dynamic_pointer_cast<steering::SteeringLayout>(
        get_resource(ip, ResourceType::STEERING_LAYOUT, concrete_type));
}

DeviceResourceCollection::DeviceEntry& DeviceResourceCollection::find_or_add_entry(const std::string& ip)
{
    const std::lock_guard guard{outer_mutex_};
    return devices_[ip];
}

DeviceResourceCollection::DeviceEntry* DeviceResourceCollection::find_entry(const std::string& ip)
{
    const std::lock_guard guard{outer_mutex_};
    const auto found = devices_.find(ip);
    return found == devices_.end() ? nullptr : &found->second;
}

DeviceResourceCollection::Locked
DeviceResourceCollection::lock_resources(DeviceEntry& entry, ResourceType type, const char* log_name)
{
    if (const size_t index = index_of(type); index < type_count) {
        std::unique_lock lock{type_mutexes_[index]};
        if (entry[index])
            return {std::move(lock), &*entry[index]};
    }
    KV_LOG_AS(log_name, error, "Failed to find resource type {} in device resources map", type);
    return {};
}

std::shared_ptr<DeviceResourceCollection> device_resources()
{
    return collection_slot().load();
}

void set_device_resources(std::shared_ptr<DeviceResourceCollection> collection)
{
    collection_slot().exchange(std::move(collection));
}

} // namespace kestrova
