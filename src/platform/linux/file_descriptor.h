// The owner of a file descriptor.
#pragma once

#include <unistd.h>

namespace kestrova::platform {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_{descriptor} {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (is_open())
            close(descriptor_);
    }

    bool is_open() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

} // namespace kestrova::platform
