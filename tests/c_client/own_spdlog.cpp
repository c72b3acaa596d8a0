// An application's own spdlog loggers outlive the library's clean-up, even one of the library's logger's
// name.

#include <kestrova/kestrova.h>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

int main()
{
    spdlog::null_logger_mt("kestrologger");
    const kvx_init_config config{};
    const bool ran = kvx_init(&config) == KVX_OK && kvx_cleanup() == KVX_OK;
    return ran && spdlog::get("kestrologger") ? 0 : 1;
}
