// The resources of all devices: at most one for each device, resource type and concrete type.
#pragma once

#include "steering/device_resource.h"
#include "steering/flex_parser_layout.h"
#include "steering/steering_layout.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrova {

/// May be used from several threads. A resource that was handed out stays valid after its removal.
class DeviceResourceCollection {
public:
    ~DeviceResourceCollection();

    /// Makes the resource, builds it on the device and enters it. False when it is there already, or failed.
    bool create_resource(const std::shared_ptr<Device>& device, const DeviceResourceKey& key);
    bool remove_resource(const std::shared_ptr<Device>& device, const DeviceResourceKey& key);

    // Null, with an error line, when the device has no such resource.

    std::shared_ptr<DeviceResource> get_resource(const std::string& ip, ResourceType type,
                                                 ConcreteType concrete_type);
    std::shared_ptr<FlexParserLayout> get_flex_parser_layout(const std::string& ip,
                                                             ConcreteType concrete_type);
    std::shared_ptr<steering::SteeringLayout> get_steering_layout(const std::string& ip,
                                                                  ConcreteType concrete_type);

private:
    static constexpr size_t type_count = 2;

    using Resources = std::unordered_map<ConcreteType, std::shared_ptr<DeviceResource>>;

    /// By resource type; a slot is empty until a resource of its type has been asked for.
    using DeviceEntry = std::array<std::optional<Resources>, type_count>;

    /// The device's resources of one type, with that type's mutex held. `resources` is null for none.
    struct Locked {
        std::unique_lock<std::mutex> lock;
        Resources* resources = nullptr;
    };

    // An entry is never erased, so it may be used without the outer mutex.
    DeviceEntry& find_or_add_entry(const std::string& ip);
    DeviceEntry* find_entry(const std::string& ip);

    Locked lock_resources(DeviceEntry& entry, ResourceType type, const char* log_name);

    /// Guards `devices_`. No other mutex is taken under it.
    std::mutex outer_mutex_;
    /// Each guards its type's slot in every entry. A steering layout looks up its parser layout while it is
    /// built, so the parser layouts' mutex may be taken under the steering layouts', and never the reverse.
    std::array<std::mutex, type_count> type_mutexes_;
    std::unordered_map<std::string, DeviceEntry> devices_;
};

/// The process-wide collection. It exists from start-up to clean-up and is null otherwise.
std::shared_ptr<DeviceResourceCollection> device_resources();
void set_device_resources(std::shared_ptr<DeviceResourceCollection> collection);

} // namespace kestrova
