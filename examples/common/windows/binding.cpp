// There a socket that allows its address to be reused, as the library's does, takes a port that another
// socket holds, unless that one holds it exclusively. A port in use is then seldom the cause, and a socket of
// this process would tell nothing of it.
#include "../binding.h"

namespace example {

std::string why_binding_fails(const sockaddr_in&)
{
    return {};
}

} // namespace example
