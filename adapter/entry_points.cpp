// The functions that the driver library exports. None lets an exception out.
#include "adapter/completion_queue.h"
#include "adapter/driver.h"
#include "adapter/memory_key.h"
#include "adapter/receive/receiver.h"
#include "adapter/send/pacer.h"

#include <cerrno>
#include <cstdio>
#include <new>

using namespace nibx;

namespace {

// Fixed answers of nibx_query_device(): every port reports the same versions, speed and state,
// whatever its interface is doing.
constexpr uint64_t version_1_0 = uint64_t{1} << 48;
constexpr uint64_t firmware_version_1_0 = uint64_t{1} << 32;
constexpr uint64_t link_speed = 100'000'000'000;
constexpr uint8_t port_is_up = 1;

// What the observer learns of a call before it runs. `bytes` is the caller's input, or empty for
// calls without any. `releases` marks calls that give back or cancel something; run() only passes
// it on.
struct Call {
    const char* name;
    std::span<const uint8_t> bytes{};
    bool releases = false;
};

// A null buffer gives an empty span whatever the length says, so (nullptr, 16) becomes 0 bytes. It
// must not throw, as callers also use it outside run(), where nothing would catch.
std::span<const uint8_t> bytes_of(const void* buffer, size_t length)
{
    return {static_cast<const uint8_t*>(buffer), buffer != nullptr ? length : 0};
}

// Throws on a null buffer, so it belongs inside a body that run() guards.
std::span<uint8_t> reply_of(void* buffer, size_t length)
{
    require(buffer != nullptr, "no buffer for the reply");
    return {static_cast<uint8_t*>(buffer), length};
}

// Needs the driver's mutex, which guards `observer`.
void report(const char* call, const Refusal& refusal)
{
    if (driver().observer != nullptr)
        driver().observer->on_refusal(call, refusal);
}

/// Runs `body` under the driver's mutex. Returns 0, or an error number that it also leaves in errno.
template <typename Body>
int run(const Call& call, Body body) noexcept
{
    // Taken outside the try block, so the mutex is still held in the handlers, where report()
    // reads the observer.
    const std::lock_guard guard{driver().mutex};
    try {
        DriverObserver* const observer = driver().observer;
        if (observer != nullptr && !observer->on_call(call.name, call.bytes, call.releases))
            return errno = EIO;
        body();
        return 0;
    } catch (const Refusal& refusal) {
        report(call.name, refusal);
        // Only resource_busy keeps a meaning of its own. Every other status reaches the caller as
        // EINVAL, and its details go to the observer alone.
        return errno = refusal.status() == Status::resource_busy ? EBUSY : EINVAL;
    } catch (const std::bad_alloc&) {
        return errno = ENOMEM;
    } catch (const std::exception&) {
        // Catches what is neither a refusal nor a lack of memory, such as a std::system_error. As
        // run() is noexcept, an exception of a type outside std::exception would end the process.
        return errno = EIO;
    }
}

/// The same with the context's port, under its lock.
template <typename Body>
int run_on_port(const Call& call, nibx_context* ctx, Body body) noexcept
{
    // The port is looked up before it is locked, so an unknown context is refused without being
    // touched. The locks nest in the required order, the driver's mutex and then the port's.
    return run(call, [&] {
        Port& port = driver().port_of(ctx);
        const std::lock_guard guard{port};
        body(port);
    });
}

// Finds the port through the queue's handle instead of a context. The check of the kind is what
// makes the cast to CompletionQueue valid, since HandleType::object covers other kinds too.
template <typename Body>
int run_on_completion_queue(const Call& call, nibx_obj* obj, uint32_t event_type, Body body) noexcept
{
    return run(call, [&] {
        const Handle& handle = driver().find(obj, HandleType::object);
        require(handle.object->kind() == Kind::completion_queue && event_type == 0, "no such event");
        const std::lock_guard guard{*handle.port};
        body(static_cast<CompletionQueue&>(*handle.object));
    });
}

// Both references stay good until the handle is released, as neither the handle nor the object is
// moved.
template <typename T>
struct Made {
    Handle& handle;
    T& object;
};

/// Makes an object that no command describes, and its handle.
template <typename T, typename... Arguments>
Made<T> make(nibx_context* ctx, Port& port, HandleType type, Arguments&&... arguments)
{
    // The caller holds the port's lock. From here on the object has an owner: if no handle can be
    // made, adopt() destroys it before the exception goes on.
    Object& object = port.objects().add(std::make_unique<T>(std::forward<Arguments>(arguments)...));
    return {driver().adopt(ctx, port, type, object), static_cast<T&>(object)};
}

// For handles whose content the caller never sees. The address of `head` is the key in the
// driver's map, so the caller has to give back exactly this pointer.
template <typename Opaque>
Opaque* opaque(Handle& handle)
{
    return reinterpret_cast<Opaque*>(&handle.head);
}

// Uses run() and not run_on_port(), because Driver::release() takes the port's lock itself. A null
// pointer, or one that another kind of entry point gave out, fails with EINVAL.
int release(const char* name, const void* pointer, HandleType type)
{
    return run({.name = name, .releases = true}, [&] { driver().release(pointer, type); });
}

ibv_mr* register_region(const char* name, ibv_pd* pd, void* address, size_t length, uint64_t start,
                        uint32_t access)
{
    ibv_mr* region = nullptr;
    run({name}, [&] {
        require((access & ~(NIBX_ACCESS_LOCAL_WRITE | NIBX_ACCESS_ZERO_BASED)) == 0, "unknown access flags");
        const Handle& domain = driver().find(pd, HandleType::protection_domain);
        const std::lock_guard guard{*domain.port};
        const auto key =
            make<MemoryKey>(domain.context, *domain.port, HandleType::region,
                            static_cast<ProtectionDomain&>(*domain.object), checked_memory(address, length),
                            start, (access & NIBX_ACCESS_LOCAL_WRITE) != 0, driver().next_key_variant());
        key.handle.head.region = {.pd = pd, .addr = address, .length = length, .lkey = key.object.value()};
        // Set as the last step, so after any failure the result is null and no memory is made
        // resident.
        region = &key.handle.head.region;
    });
    // As hardware pins it: page faults on the port's thread would hold up every stream. Outside the locks,
    // for the same reason.
    if (region != nullptr)
        kestrova::platform::make_resident(address, length);
    return region;
}

} // namespace

int nibx_get_device_list(int* count, nibx_device_entry** entries)
{
    return run({__func__}, [&] {
        require(count != nullptr && entries != nullptr, "no place for the result");
        // Never empty on success, since the loopback port comes first. Each entry carries its LUID
        // in opaque[0], which is how the later calls find the port again.
        const std::vector<uint64_t> luids = driver().list_ports();
        // Owned here until both results are written. The caller then owns the array and gives it
        // back through nibx_free_device_list().
        auto list = std::make_unique<nibx_device_entry[]>(luids.size());
        for (size_t i = 0; i < luids.size(); ++i)
            list[i].opaque[0] = luids[i];
        *count = static_cast<int>(luids.size());
        *entries = list.release();
    });
}

void nibx_free_device_list(nibx_device_entry* entries)
{
    // The list is a plain array without a handle, so it is freed by the delete[] that matches its
    // make_unique. Null does nothing.
    run({.name = __func__, .releases = true}, [&] { std::unique_ptr<nibx_device_entry[]>{entries}.reset(); });
}

int nibx_query_device(const nibx_device_entry* entry, nibx_device_record* record)
{
    return run({__func__}, [&] {
        require(entry != nullptr && record != nullptr, "no entry, or no place for the result");
        const PortIdentity& port = driver().port(entry->opaque[0]).identity;
        *record = {.entry = *entry,
                   .device_id = port.luid,
                   .flow_table_rules = 1U << limit::log_flow_table_size,
                   .state = port_is_up,
                   .link_speed = link_speed,
                   .provider_version = version_1_0,
                   .driver_version = version_1_0,
                   .firmware_version = firmware_version_1_0};
        std::snprintf(record->name, sizeof record->name, "Kestrova software adapter (%s)", port.name.c_str());
        // With vendor 0x1234 and device 0xAB this gives PCI\VEN_1234&DEV_00AB&REV_00. The device
        // number here is the port's own, whereas the record's device_id holds the LUID.
        std::snprintf(record->hardware_id, sizeof record->hardware_id, "PCI\\VEN_%04X&DEV_%04X&REV_00",
                      port.vendor_id, port.device_id);
    });
}

nibx_context* nibx_open_device(const nibx_device_record* record)
{
    nibx_context* ctx = nullptr;
    run({__func__}, [&] {
        // Zero must not reach Driver::port(): until the loopback has been looked up, its stored
        // LUID is zero too and would match.
        require(record != nullptr && record->entry.opaque[0] != 0, "no device record");
        ctx = driver().open(driver().port(record->entry.opaque[0]));
    });
    return ctx;
}

int nibx_close_device(nibx_context* ctx)
{
    // Driver::close() takes the port's lock when it needs it and stops the port's thread without
    // it, so this call must not hold that lock.
    return run({.name = __func__, .releases = true}, [&] { driver().close(ctx); });
}

int nibx_query_hca_iseg_mapping(nibx_context* ctx, uint32_t*, void** iseg)
{
    return run_on_port({__func__}, ctx, [&](Port& port) {
        require(iseg != nullptr, "no place for the result");
        port.refresh_clock();
        port.wake();
        *iseg = port.initialisation_segment();
    });
}

int nibx_query_eqn(nibx_context* ctx, uint32_t, uint32_t* eqn)
{
    // The unnamed argument is not read: every value gets the same event queue number. The context
    // still has to be an open one.
    return run_on_port({__func__}, ctx, [&](Port&) {
        require(eqn != nullptr, "no place for the result");
        *eqn = event_queue_number;
    });
}

int nibx_cmd(nibx_context* ctx, const void* in, size_t inlen, void* out, size_t outlen)
{
    const Call call{__func__, bytes_of(in, inlen)};
    return run_on_port(call, ctx, [&](Port& port) {
        // Checked before the command runs, so that no command takes effect without a place for its
        // reply.
        const std::span<uint8_t> reply = reply_of(out, outlen);
        // A refused command returns 0 here, and the caller must read its outcome from the reply.
        // Only when the reply is too short for that does the refusal become an error number.
        // Either way the observer hears of it once, here or in run().
        try {
            run_command(port, call.bytes, reply);
        } catch (const Refusal& refusal) {
            // A command that the adapter refused has run all the same, if its status could be written.
            if (reply.size() < min_reply_length)
                throw;
            report(call.name, refusal);
        }
    });
}

nibx_obj* nibx_obj_create(nibx_context* ctx, const void* in, size_t inlen, void* out, size_t outlen)
{
    nibx_obj* obj = nullptr;
    run_on_port({__func__, bytes_of(in, inlen)}, ctx, [&](Port& port) {
        port.wake();
        // Unlike in nibx_cmd(), a refusal goes on to run(), so the caller gets null and errno even
        // if a reply was written.
        Object& object = run_create_command(port, bytes_of(in, inlen), reply_of(out, outlen));
        obj = opaque<nibx_obj>(driver().adopt(ctx, port, HandleType::object, object));
    });
    return obj;
}

int nibx_obj_destroy(nibx_obj* obj)
{
    return release(__func__, obj, HandleType::object);
}

nibx_uar* nibx_alloc_uar(nibx_context* ctx, uint32_t flags)
{
    nibx_uar* uar = nullptr;
    run_on_port({__func__}, ctx, [&](Port& port) {
        require(flags == 0, "unknown flags");
        const auto page = make<DoorbellPage>(ctx, port, HandleType::doorbell_page);
        page.handle.head.doorbell_page = {.page = page.object.address(), .index = page.object.number()};
        // A union member has the address of the union itself, so nibx_free_uar() finds the handle
        // by this pointer.
        uar = &page.handle.head.doorbell_page;
    });
    return uar;
}

void nibx_free_uar(nibx_uar* uar)
{
    release(__func__, uar, HandleType::doorbell_page);
}

nibx_umem* nibx_umem_reg(nibx_context* ctx, void* address, size_t size, uint32_t access, uint32_t* umem_id)
{
    nibx_umem* umem = nullptr;
    run_on_port({__func__}, ctx, [&](Port& port) {
        // Checked before make(), because nothing would take the object back if a later step
        // failed.
        require(umem_id != nullptr, "no place for the result");
        require(access == NIBX_ACCESS_LOCAL_WRITE, "queue memory is registered for writing");
        const auto memory = make<UserMemory>(ctx, port, HandleType::user_memory, address, size);
        *umem_id = memory.object.number();
        umem = opaque<nibx_umem>(memory.handle);
    });
    return umem;
}

int nibx_umem_unreg(nibx_umem* umem)
{
    return release(__func__, umem, HandleType::user_memory);
}

nibx_rule* nibx_fs_rule_add(nibx_context* ctx, const void* buffer, size_t length)
{
    nibx_rule* rule = nullptr;
    run({__func__, bytes_of(buffer, length)}, [&] {
        // Not run_on_port(), so that the wire is set up before the port's lock is taken. If the
        // rule is then refused, the port goes on listening until its last context is closed.
        Port& port = driver().port_of(ctx);
        // No frame can reach a queue before the first root rule, so a port that only sends never listens.
        port.wire().listen();
        const std::lock_guard guard{port};
        Command record{bytes_of(buffer, length)};
        Object& object = port.objects().add(create_root_rule(port, record));
        rule = opaque<nibx_rule>(driver().adopt(ctx, port, HandleType::rule, object));
    });
    return rule;
}

int nibx_fs_rule_del(nibx_rule* rule)
{
    return release(__func__, rule, HandleType::rule);
}

nibx_pp* nibx_alloc_pp(nibx_context* ctx, const void* record, size_t length, uint32_t flags)
{
    nibx_pp* pp = nullptr;
    run_on_port({__func__, bytes_of(record, length)}, ctx, [&](Port& port) {
        require(flags == 0, "unknown flags");
        // A null record arrives as an empty command, so it is up to the parsing to refuse it.
        const auto pacing =
            make<PacingContext>(ctx, port, HandleType::pacing, Command{bytes_of(record, length)});
        pacing.handle.head.pacing = {.index = static_cast<uint16_t>(pacing.object.number())};
        pp = &pacing.handle.head.pacing;
    });
    return pp;
}

void nibx_free_pp(nibx_pp* pp)
{
    release(__func__, pp, HandleType::pacing);
}

int nibx_overlapped_file_open(nibx_context* ctx, HANDLE* file)
{
    return run({__func__}, [&] {
        // Called only for its check that the context is open.
        driver().port_of(ctx);
        require(file != nullptr, "no place for the result");
        // Opened after both checks, so that no failure can lose it. The caller owns the channel,
        // as the context keeps no reference to it.
        const HANDLE channel = kestrova::platform::open_event_channel();
        require(channel != kestrova::platform::invalid_event_channel, Status::limit_exceeded,
                "the host has no more event channels");
        *file = channel;
    });
}

int nibx_overlapped_io_enable(nibx_obj* obj, uint32_t event_type)
{
    return run_on_completion_queue({__func__}, obj, event_type,
                                   [](CompletionQueue& queue) { queue.enable_events(); });
}

int nibx_overlapped_io_park(HANDLE file, nibx_obj* obj, uint32_t event_type, OVERLAPPED* overlapped,
                            uint32_t* result)
{
    // Separates two failures: an error from run() leaves it empty and returns at once, while a
    // call that succeeded but left it empty means that the channel is broken. `result` is written
    // only when there is a sequence number.
    std::optional<uint32_t> arm_sequence;
    const int error = run_on_completion_queue({__func__}, obj, event_type, [&](CompletionQueue& queue) {
        require(overlapped != nullptr && result != nullptr, "no OVERLAPPED, or no place for the result");
        arm_sequence = queue.request_event(file, overlapped);
    });
    if (error != 0)
        return error;
    if (!arm_sequence)
        return NIBX_CHANNEL_BROKEN;
    *result = *arm_sequence;
    return 0;
}

int nibx_overlapped_io_flush(nibx_obj* obj, uint32_t event_type)
{
    return run_on_completion_queue({.name = __func__, .releases = true}, obj, event_type,
                                   [](CompletionQueue& queue) { queue.cancel_event(); });
}

ibv_pd* ibv_alloc_pd(nibx_context* ctx)
{
    ibv_pd* pd = nullptr;
    run_on_port({__func__}, ctx, [&](Port& port) {
        const auto domain = make<ProtectionDomain>(ctx, port, HandleType::protection_domain);
        // The caller's structure carries the context for its own use. Later calls find the domain
        // through the handle, not through these fields.
        domain.handle.head.protection_domain = {.context = ctx, .handle = domain.object.number()};
        pd = &domain.handle.head.protection_domain;
    });
    return pd;
}

int ibv_dealloc_pd(ibv_pd* pd)
{
    return release(__func__, pd, HandleType::protection_domain);
}

ibv_mr* ibv_reg_mr(ibv_pd* pd, void* address, size_t length, uint32_t access)
{
    // The region starts at its own address, so the process's pointers serve as addresses within
    // it.
    return register_region(__func__, pd, address, length, reinterpret_cast<uintptr_t>(address), access);
}

ibv_mr* ibv_reg_mr_iova2(ibv_pd* pd, void* address, size_t length, uint64_t iova, uint32_t access)
{
    // The caller chooses the start: for memory at 0x7000 and an iova of 0x1000, the byte at 0x7010
    // is addressed as 0x1010.
    return register_region(__func__, pd, address, length, iova, access);
}

int ibv_dereg_mr(ibv_mr* mr)
{
    return release(__func__, mr, HandleType::region);
}
