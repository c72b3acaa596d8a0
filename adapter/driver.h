// The state behind the entry points: the ports, the open contexts, and the handles that were given out.
#pragma once

#include "adapter/port.h"
#include "control_plane/dcmd/nibx.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct nibx_context {
    nibx::Port* port;
};

namespace nibx {

/// Which entry point gave a handle out, and so which takes it back.
enum class HandleType { object, doorbell_page, user_memory, rule, pacing, protection_domain, region };

struct Handle {
    /// What the caller's pointer points to.
    union {
        nibx_uar doorbell_page;
        nibx_pp pacing;
        ibv_pd protection_domain;
        ibv_mr region;
    } head;
    HandleType type;
    Port* port;
    Object* object;
    /// Null once the context is closed, for an object that another context still uses.
    nibx_context* context;
};

/// The seam for tests. It is called under the driver's mutex.
class DriverObserver {
public:
    virtual void on_new_port(Port& port) = 0;
    /// False makes the call fail, unless it is one that `releases`.
    virtual bool on_call(const char* name, std::span<const uint8_t> bytes, bool releases) = 0;
    virtual void on_refusal(const char* call, const Refusal& refusal) = 0;
    /// The object was alive when its context was closed.
    virtual void on_leak(Kind kind) = 0;

protected:
    ~DriverObserver() = default;
};

/// Guarded by `mutex`, which is taken before a port's lock. Unknown pointers are refused, never followed.
class Driver {
public:
    /// The LUIDs of the loopback port, the interfaces that NIBX_INTERFACES names now, and added ports.
    std::vector<uint64_t> list_ports();

    Port& loopback();
    Port& port(uint64_t luid);
    Port& add_port(PortIdentity identity, std::unique_ptr<Wire> wire);
    const std::map<uint64_t, std::unique_ptr<Port>>& ports() const { return ports_; }
    void remove_unused_ports();

    nibx_context* open(Port& port);
    Port& port_of(const nibx_context* context) const;
    size_t open_contexts() const { return contexts_.size(); }

    /// Destroys what was left on the context, as a driver does for a process that ends.
    void close(nibx_context* context);
    void close_all();

    /// Gives out a handle for an object of the port's table, or destroys the object. Needs the port's lock.
    Handle& adopt(nibx_context* context, Port& port, HandleType type, Object& object);
    Handle& find(const void* pointer, HandleType type) const;
    void release(const void* pointer, HandleType type);

    uint8_t next_key_variant() { return ++key_variant_; }

    std::mutex mutex;
    DriverObserver* observer = nullptr;

private:
    void add_interface_port(const std::string& name);
    bool is_in_use(const Port& port) const;
    void destroy_orphans(Port& port);

    std::map<uint64_t, std::unique_ptr<Port>> ports_;
    uint64_t loopback_luid_ = 0;
    std::list<nibx_context> contexts_;
    std::unordered_map<const void*, std::unique_ptr<Handle>> handles_;
    uint8_t key_variant_ = 0;
};

Driver& driver();

} // namespace nibx
