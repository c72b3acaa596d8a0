/*
 * Forwards each request to the transmit registry and then to the receive registry, through
 * process-wide pointers that are empty outside the registries' lifetime.
 */
#include "runtime/registries.h"

#include "runtime/rx_registry.h"
#include "runtime/tx_registry.h"

namespace kestrova {

void create_registries()
{
    tx_registry() = std::make_unique<TxRegistry>();
    rx_registry() = std::make_unique<RxRegistry>();
}

void delete_registries()
{
    tx_registry().reset();
    rx_registry().reset();
}

bool is_any_session_active()
{
    return (tx_registry() && tx_registry()->has_sessions()) ||
           (rx_registry() && rx_registry()->has_sessions());
}

void for_each_session_stat(const std::function<void(session_stat&)>& visit)
{
    // The pointers are not tested here, so neither registry may be deleted during the walk.
    tx_registry()->for_each_statistics(visit);
    rx_registry()->for_each_statistics(visit);
}

} // namespace kestrova
