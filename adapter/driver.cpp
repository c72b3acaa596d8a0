/*
 * Keeps the ports, the contexts opened on them and the handles given out, and decides when each
 * may go. A context ties a caller to a port, and a handle ties a caller's pointer to an object in
 * that port's table. Closing a context orphans its handles, destroys those whose objects are free,
 * and quiets the port once no context is left on it. close() and release() take the port's lock
 * themselves, while adopt() expects it to be held.
 */
#include "adapter/driver.h"

#include "adapter/host_interfaces.h"
#include "platform/environment.h"
#include "util/process_wide.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace nibx {
namespace {

namespace platform = kestrova::platform;

/// The items of a comma-separated list, without the blanks around them.
std::vector<std::string> split_names(const std::string& list)
{
    std::vector<std::string> names;
    // In "eth0 , eth1" the first item starts at 0 and its comma is at 5. The last non-blank before
    // the comma is at 3, so "eth0" is cut out, and the next search skips from 5 to 7. An item
    // never starts at a comma, so end - 1 cannot wrap below zero, and empty items vanish.
    for (size_t start = 0; (start = list.find_first_not_of(", ", start)) != std::string::npos;) {
        const size_t end = std::min(list.find(',', start), list.size());
        names.push_back(list.substr(start, list.find_last_not_of(' ', end - 1) + 1 - start));
        start = end;
    }
    return names;
}

} // namespace

Driver& driver()
{
    return kestrova::process_wide<Driver>();
}

std::vector<uint64_t> Driver::list_ports()
{
    // The names may have changed since the last list, and so may the interfaces behind them.
    std::erase_if(ports_, [&](const auto& entry) {
        return entry.second->wire().is_real() && !is_in_use(*entry.second);
    });

    std::vector<uint64_t> listed{loopback().identity.luid};
    for (const std::string& name : split_names(platform::get_env("NIBX_INTERFACES"))) {
        try {
            add_interface_port(name);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "vnq5nibx: interface \"%s\" is left out: %s\n", name.c_str(), error.what());
        }
    }
    for (const auto& entry : ports_) {
        if (entry.first != loopback_luid_)
            listed.push_back(entry.first);
    }
    return listed;
}

void Driver::add_interface_port(const std::string& name)
{
    const std::optional<platform::NetworkAdapter> adapter = find_host_adapter(name);
    if (!adapter)
        throw std::runtime_error{"there is no such interface"};
    // A name listed twice, or a port kept because it is in use, must not open a second wire.
    if (!ports_.contains(adapter->luid))
        add_port({.luid = adapter->luid, .name = name}, open_interface_wire(*adapter));
}

Port& Driver::loopback()
{
    // Zero means not looked up yet. A failed lookup leaves it zero, so the next call tries again.
    // The port may be removed when unused, and is then built anew under the same LUID.
    if (loopback_luid_ == 0) {
        const std::optional<platform::NetworkAdapter> adapter = find_loopback_adapter();
        require(adapter.has_value(), Status::bad_resource, "the host does not show its loopback interface");
        loopback_luid_ = adapter->luid;
    }
    if (!ports_.contains(loopback_luid_))
        add_port({.luid = loopback_luid_, .name = "loopback"}, std::make_unique<InProcessWire>());
    return *ports_.at(loopback_luid_);
}

Port& Driver::port(uint64_t luid)
{
    if (luid == loopback_luid_)
        return loopback();
    const auto found = ports_.find(luid);
    require(found != ports_.end(), Status::bad_resource, "no such port");
    return *found->second;
}

Port& Driver::add_port(PortIdentity identity, std::unique_ptr<Wire> wire)
{
    // Copied first, because the identity is moved away in the call that uses the key.
    const uint64_t luid = identity.luid;
    require(!ports_.contains(luid), "the port exists already");
    Port& port =
        *ports_.emplace(luid, std::make_unique<Port>(std::move(identity), std::move(wire))).first->second;
    if (observer != nullptr)
        observer->on_new_port(port);
    return port;
}

void Driver::remove_unused_ports()
{
    std::erase_if(ports_, [&](const auto& entry) { return !is_in_use(*entry.second); });
}

bool Driver::is_in_use(const Port& port) const
{
    return std::any_of(contexts_.begin(), contexts_.end(),
                       [&](const nibx_context& context) { return context.port == &port; });
}

nibx_context* Driver::open(Port& port)
{
    // A list keeps its elements in place, so this pointer stays good while other contexts come and
    // go.
    contexts_.push_back({&port});
    return &contexts_.back();
}

Port& Driver::port_of(const nibx_context* context) const
{
    const auto is_it = [&](const nibx_context& open) { return &open == context; };
    // Only addresses are compared here. The pointer is followed once it has matched an open
    // context, so null or a closed context is refused.
    require(std::any_of(contexts_.begin(), contexts_.end(), is_it), Status::bad_resource, "no such context");
    return *context->port;
}

void Driver::close(nibx_context* context)
{
    Port& port = port_of(context);
    for (const auto& entry : handles_) {
        if (entry.second->context == context)
            entry.second->context = nullptr;
    }
    destroy_orphans(port);
    contexts_.remove_if([&](const nibx_context& open) { return &open == context; });
    if (!is_in_use(port)) {
        // The thread stops first, because stopping the wire can unmap the ring that the thread
        // receives from.
        port.stop_thread();
        port.wire().stop_listening();
        const std::lock_guard guard{port};
        port.close_refusals();
    }
}

void Driver::close_all()
{
    while (!contexts_.empty())
        close(&contexts_.back());
}

void Driver::destroy_orphans(Port& port)
{
    const std::lock_guard guard{port};
    // Destroys the object as part of the test, just before its handle is erased. If a holds b and
    // b holds c, and they are visited as c, b, a, it takes three rounds, and a fourth that finds
    // nothing.
    const auto destroy_if_free = [&](const auto& entry) {
        const Handle& handle = *entry.second;
        if (handle.context != nullptr || handle.port != &port || handle.object->is_in_use())
            return false;
        if (observer != nullptr)
            observer->on_leak(handle.object->kind());
        port.objects().destroy(*handle.object);
        return true;
    };
    // Each round frees what the objects of the round before held.
    while (std::erase_if(handles_, destroy_if_free) != 0) {
    }
}

Handle& Driver::adopt(nibx_context* context, Port& port, HandleType type, Object& object)
{
    try {
        auto handle = std::make_unique<Handle>(
            Handle{.type = type, .port = &port, .object = &object, .context = context});
        // Read before the move below. The handle stays at this heap address when the map grows, so
        // the address can be its key.
        const void* pointer = &handle->head;
        return *handles_.emplace(pointer, std::move(handle)).first->second;
    } catch (...) {
        port.objects().destroy(object);
        throw;
    }
}

Handle& Driver::find(const void* pointer, HandleType type) const
{
    const auto found = handles_.find(pointer);
    require(found != handles_.end() && found->second->type == type, Status::bad_resource, "no such handle");
    return *found->second;
}

void Driver::release(const void* pointer, HandleType type)
{
    const Handle& handle = find(pointer, type);
    const std::lock_guard guard{*handle.port};
    // The handle goes last: if destroy() throws, the caller can still release it. The guard refers
    // to the port, so it outlives the handle.
    handle.port->objects().destroy(*handle.object);
    handles_.erase(pointer);
}

} // namespace nibx
