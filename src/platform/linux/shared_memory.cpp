#include "platform/shared_memory.h"

#include "platform/linux/shared_names.h"
#include "util/process_wide.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrova::platform {
namespace {

class SharedNames {
public:
    SharedNames() { std::atexit(unlink_shared_names); }

    void add(const std::string& name)
    {
        const std::lock_guard guard{mutex_};
        creators_[name] = getpid();
    }

    void unlink(const std::string& name)
    {
        const std::lock_guard guard{mutex_};
        if (const auto entry = creators_.extract(name); entry && entry.mapped() == getpid())
            shm_unlink(name.c_str());
    }

    void unlink_all()
    {
        const std::lock_guard guard{mutex_};
        for (const auto& [name, creator] : creators_) {
            if (creator == getpid())
                shm_unlink(name.c_str());
        }
    }

private:
    std::mutex mutex_;
    /// With the process that made each, since a forked child must leave its parent's names alone.
    std::map<std::string, pid_t> creators_;
};

} // namespace

void unlink_shared_names()
{
    process_wide<SharedNames>().unlink_all();
}

SharedMemory::SharedMemory(const std::string& name, size_t size) : host_name_{'/' + name}
{
    // A process that was killed may have left this name behind. Never adopt what is there.
    shm_unlink(host_name_.c_str());
    process_wide<SharedNames>().add(host_name_);
    const int file = shm_open(host_name_.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

    // Allocated now: a sparse file in a full /dev/shm would raise SIGBUS at some later write.
    if (const int error = file < 0 ? errno : posix_fallocate(file, 0, static_cast<off_t>(size)); error != 0) {
        failure_ = Failure::create;
        error_ = static_cast<uint32_t>(error);
    } else if (void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
               view == MAP_FAILED) {
        failure_ = Failure::map;
        error_ = static_cast<uint32_t>(errno);
    } else {
        bytes_ = {static_cast<uint8_t*>(view), size};
    }
    if (file >= 0)
        close(file);
}

SharedMemory::~SharedMemory()
{
    if (!bytes_.empty())
        munmap(bytes_.data(), bytes_.size());
    process_wide<SharedNames>().unlink(host_name_);
}

} // namespace kestrova::platform
