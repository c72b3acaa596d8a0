// A file that a program writes what it received to. It is created before the streams start, so that a path
// that cannot be written fails at once rather than when the work is done.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace example {

class OutputFile {
public:
    /// Creates the file, or empties it. Throws std::runtime_error, with the system's reason, if it cannot.
    explicit OutputFile(std::string path);

    const std::string& path() const { return path_; }

    /// A failure is kept for close() to report.
    void write(const void* data, size_t size);

    /// Throws std::runtime_error, with the system's reason, if a write failed or the file could not be
    /// closed. Closing again does nothing.
    void close();

    /// Closes and deletes the file: nothing was worth keeping.
    void discard();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
    /// The errno of the first write that failed.
    int error_ = 0;
};

} // namespace example
