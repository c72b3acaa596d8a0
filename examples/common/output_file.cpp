#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace example {

OutputFile::OutputFile(std::string path) : path_{std::move(path)}, file_{std::fopen(path_.c_str(), "wb")}
{
    if (!file_)
        throw std::runtime_error{"could not create " + path_ + ": " + std::strerror(errno)};
}

void OutputFile::write(const void* data, size_t size)
{
    if (error_ != 0)
        return;
    errno = 0;
    if (std::fwrite(data, 1, size, file_.get()) != size)
        error_ = errno != 0 ? errno : EIO;
}

void OutputFile::close()
{
    if (!file_)
        return;
    errno = 0;
    if (std::fclose(file_.release()) != 0 && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    if (error_ != 0)
        throw std::runtime_error{"could not write " + path_ + ": " + std::strerror(error_)};
}

void OutputFile::discard()
{
    file_.reset();
    std::remove(path_.c_str());
}

} // namespace example
