// Lets the adapter reach GPU memory, by switching on the RDMA feature of the GPU driver.
#pragma once

#include <kestrova/status.h>

namespace kestrova {

/// Does nothing unless KESTROVA_ENABLE_GVRA is set. Any failure gives KVX_ERR_NOT_STARTED.
kvx_status_t gvra_enable_etbl();

} // namespace kestrova
