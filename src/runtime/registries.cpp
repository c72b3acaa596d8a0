#include "runtime/registries.h"

namespace kestrova {

void create_registries() {}

void delete_registries() {}

bool is_any_session_active()
{
    return false;
}

void for_each_session_stat(const std::function<void(session_stat&)>&) {}

} // namespace kestrova
