#include "platform/windows/network_components.h"

#include "platform/windows/text.h"

#include <cstring>
#include <memory>
#include <objbase.h>

// After the COM basics, which they rely on.
#include <devguid.h>
#include <netcfgx.h>

namespace kestrova::platform {
namespace {

// CLSID_CNetCfg and IID_INetCfg, which the header only declares.
constexpr GUID clsid_netcfg{0x5B035261, 0x40F9, 0x11D1, {0xAA, 0xEC, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
constexpr GUID iid_netcfg{0xC0E8AE93, 0x306E, 0x11D1, {0xAA, 0xCF, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};

struct ComReleaser {
    void operator()(IUnknown* object) const { object->Release(); }
};

template <typename Interface>
using ComPointer = std::unique_ptr<Interface, ComReleaser>;

/// Leaves the caller's thread in the apartment that it was in. One that it chose before serves as well.
class ComApartment {
public:
    ComApartment() : entered_{SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))} {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (entered_)
            CoUninitialize();
    }

private:
    bool entered_;
};

std::string display_name_of(INetCfgComponent& component)
{
    wchar_t* name = nullptr;
    if (FAILED(component.GetDisplayName(&name)) || !name)
        return {};
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owner{name, &CoTaskMemFree};
    return narrow(name);
}

void read_vlan_id(HKEY key, NetworkComponent& component)
{
    // One character more than is offered: a value that is not text comes without a terminator.
    wchar_t value[17]{};
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = REG_NONE;
    const LSTATUS result = RegGetValueW(key, nullptr, L"VlanID", RRF_RT_ANY, &type, value, &size);
    if (result != ERROR_SUCCESS) {
        component.vlan_id_error = result == ERROR_FILE_NOT_FOUND ? 0 : static_cast<uint32_t>(result);
    } else if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, value, sizeof number);
        component.vlan_id_text = std::to_string(number);
    } else {
        component.vlan_id_text = narrow(value);
    }
}

void read_luid_index(HKEY key, NetworkComponent& component)
{
    DWORD size = sizeof component.luid_index;
    component.luid_index_error = static_cast<uint32_t>(RegQueryValueExW(
        key, L"NetLuidIndex", nullptr, nullptr, reinterpret_cast<BYTE*>(&component.luid_index), &size));
}

NetworkComponent describe(INetCfgComponent& source)
{
    NetworkComponent component{.display_name = display_name_of(source)};
    if (DWORD characteristics = 0; SUCCEEDED(source.GetCharacteristics(&characteristics)))
        component.characteristics = characteristics;

    HKEY key = nullptr;
    if (const HRESULT result = source.OpenParamKey(&key); FAILED(result))
        component.open_key_error = static_cast<uint32_t>(result);
    component.has_key = component.open_key_error == 0 && key;
    if (component.has_key) {
        const std::unique_ptr<HKEY__, decltype(&RegCloseKey)> owner{key, &RegCloseKey};
        read_vlan_id(key, component);
        read_luid_index(key, component);
    }
    return component;
}

std::vector<NetworkComponent> enumerate_adapters(INetCfg& configuration)
{
    std::vector<NetworkComponent> components;
    IEnumNetCfgComponent* created = nullptr;
    if (FAILED(configuration.EnumComponents(&GUID_DEVCLASS_NET, &created)) || !created)
        return components;
    const ComPointer<IEnumNetCfgComponent> enumeration{created};

    INetCfgComponent* next = nullptr;
    for (ULONG count = 0; enumeration->Next(1, &next, &count) == S_OK;) {
        if (const ComPointer<INetCfgComponent> component{next})
            components.push_back(describe(*component));
    }
    return components;
}

ComponentList failure(ComponentList::Outcome outcome, HRESULT result)
{
    return {outcome, static_cast<uint32_t>(result), GetLastError()};
}

} // namespace

ComponentList read_network_components()
{
    const ComApartment apartment;
    void* created = nullptr;
    if (const HRESULT result = CoCreateInstance(clsid_netcfg, nullptr, CLSCTX_SERVER, iid_netcfg, &created);
        FAILED(result))
        return failure(ComponentList::Outcome::create_failed, result);
    const ComPointer<INetCfg> configuration{static_cast<INetCfg*>(created)};

    if (const HRESULT result = configuration->Initialize(nullptr); FAILED(result))
        return failure(ComponentList::Outcome::initialize_failed, result);
    ComponentList list{.components = enumerate_adapters(*configuration)};
    configuration->Uninitialize();
    return list;
}

} // namespace kestrova::platform
