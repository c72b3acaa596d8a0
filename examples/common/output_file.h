// The files that the programs write what they received to. A path that cannot be written fails as the program
// starts, before its streams, rather than when the work is done; and a run that ends before it has anything
// to write leaves the file that was there, or none, as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace example {

/// An open file, which keeps the first failure of a write for its closing to report.
class FileWriter {
public:
    FileWriter() = default;
    /// Not open if the file could not be opened, and then errno says why.
    FileWriter(const std::string& path, const char* mode) : file_{std::fopen(path.c_str(), mode)} {}

    bool is_open() const { return file_ != nullptr; }
    void write(const void* data, size_t size);
    /// The errno of the first failure, of a write or of the closing; 0 for none, and when it was closed
    /// before.
    int close();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::unique_ptr<std::FILE, Closer> file_;
    int error_ = 0;
};

/// Written as the packets come, so that it can be read while the program runs, and holds what came when the
/// program is stopped.
class OutputFile {
public:
    /// Opens the file, or makes it, and leaves what it holds until begin(). Throws std::runtime_error, with
    /// the system's reason, if it cannot.
    explicit OutputFile(std::string path);
    /// A file that was made here and never begun is deleted again.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Empties the file for what is written from now on, unless it is a device or a pipe. Throws as the
    /// opening does.
    void begin();

    /// A failure is kept for close() to report.
    void write(const void* data, size_t size) { writer_.write(data, size); }

    /// Throws std::runtime_error, with the system's reason, if a write failed or the file could not be
    /// closed. Closing again does nothing.
    void close();

private:
    std::string path_;
    /// Where the path leads, which is the file that was made where a link leads to none.
    std::filesystem::path target_;
    bool is_made_here_;
    bool has_begun_ = false;
    FileWriter writer_;
};

/// Written whole, beside the file under a name of its own, and given the file's name only once it is
/// complete, so that the file holds all of it or stays as it was. A device or a pipe is written straight
/// into.
class WholeFile {
public:
    /// Throws std::runtime_error, with the system's reason, unless a file can be written there: it makes one
    /// beside it and deletes it again, and leaves nothing.
    static void check(const std::string& path);

    /// Begins the file beside. Throws as check() does.
    explicit WholeFile(std::string path);
    /// What was written is deleted, unless it was committed.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    const std::string& path() const { return path_; }

    /// A failure is kept for commit() to report.
    void write(const void* data, size_t size) { writer_.write(data, size); }

    /// Gives what was written the file's name. Throws std::runtime_error, with the system's reason, if a
    /// write failed or the file could not be closed or renamed, and deletes what was written.
    void commit();

private:
    bool is_beside() const { return first_written_ != target_.string(); }

    std::string path_;
    /// Where the path leads: a link is followed, as opening the path would.
    std::filesystem::path target_;
    /// Beside the target, or the target itself where that is a device or a pipe.
    std::string first_written_;
    bool is_committed_ = false;
    FileWriter writer_;
};

} // namespace example
