#include "../steering_fixture.h"

bool kestrova::test::allow_open_sockets(size_t)
{
    return true;
}
