// What is asked of the transmit and the receive registry together.
#pragma once

#include <functional>

namespace kestrova {

class session_stat;

/// Both go transmit first.
void create_registries();
void delete_registries();

/// False also when the registries do not exist.
bool is_any_session_active();

/// The statistics of every transmit stream, then of every receive stream. The registries must exist.
void for_each_session_stat(const std::function<void(session_stat&)>& visit);

} // namespace kestrova
