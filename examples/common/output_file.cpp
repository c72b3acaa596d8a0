#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace example {
namespace {

namespace fs = std::filesystem;

/// "could not create out.png: No such file or directory".
[[noreturn]] void fail(const char* action, const std::string& path, const std::string& reason)
{
    throw std::runtime_error{std::string{"could not "} + action + " " + path + ": " + reason};
}

bool is_there(const fs::path& path)
{
    std::error_code unknown;
    return fs::exists(path, unknown);
}

/// Where the path leads, link after link, as opening it would, also to a file that is not there yet.
fs::path followed(const std::string& path)
{
    // The host's own bound on links in a row.
    constexpr int most_links = 40;
    fs::path target = path;
    std::error_code error;
    for (int links = 0; links < most_links && fs::is_symlink(target, error); ++links) {
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

/// Where a whole file is written first: beside the target, or the target itself when it is a device or a
/// pipe, which renaming would replace. Throws for a folder, which no file can be written to.
std::string first_written(const std::string& path, const fs::path& target)
{
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status))
        fail("create", path, std::strerror(EISDIR));
    if (fs::exists(status) && !fs::is_regular_file(status))
        return target.string();
    // A name of its own, so that two programs that write the same file do not write into one another's.
    std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    return target.string() + suffix;
}

} // namespace

void FileWriter::write(const void* data, size_t size)
{
    if (error_ != 0 || !file_)
        return;
    errno = 0;
    if (std::fwrite(data, 1, size, file_.get()) != size)
        error_ = errno != 0 ? errno : EIO;
}

int FileWriter::close()
{
    if (!file_)
        return 0;
    errno = 0;
    if (std::fclose(file_.release()) != 0 && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    return error_;
}

// Appending changes nothing of what the file holds until begin() empties it.
OutputFile::OutputFile(std::string path)
    : path_{std::move(path)},
      target_{followed(path_)},
      is_made_here_{!is_there(target_)},
      writer_{path_, "ab"}
{
    if (!writer_.is_open())
        fail("create", path_, std::strerror(errno));
}

OutputFile::~OutputFile()
{
    if (has_begun_ || !is_made_here_)
        return;
    writer_.close();
    std::remove(target_.string().c_str());
}

void OutputFile::begin()
{
    has_begun_ = true;
    std::error_code unknown;
    if (!fs::is_regular_file(path_, unknown))
        return;
    writer_.close();
    FileWriter emptied{path_, "wb"};
    if (!emptied.is_open())
        fail("create", path_, std::strerror(errno));
    writer_ = std::move(emptied);
}

void OutputFile::close()
{
    if (const int error = writer_.close(); error != 0)
        fail("write", path_, std::strerror(error));
}

void WholeFile::check(const std::string& path)
{
    const fs::path target = followed(path);
    const std::string probe = first_written(path, target);
    // A device or a pipe is opened only to be written: a pipe's reader would take a first closing for its
    // end.
    if (probe == target.string())
        return;
    if (!FileWriter{probe, "wb"}.is_open())
        fail("create", path, std::strerror(errno));
    std::remove(probe.c_str());
}

WholeFile::WholeFile(std::string path)
    : path_{std::move(path)},
      target_{followed(path_)},
      first_written_{first_written(path_, target_)},
      writer_{first_written_, "wb"}
{
    if (!writer_.is_open())
        fail("create", path_, std::strerror(errno));
}

WholeFile::~WholeFile()
{
    if (is_committed_)
        return;
    writer_.close();
    if (is_beside())
        std::remove(first_written_.c_str());
}

void WholeFile::commit()
{
    if (const int error = writer_.close(); error != 0)
        fail("write", path_, std::strerror(error));
    if (is_beside()) {
        // A file that is there is replaced on either host: on Windows, libstdc++ moves the file with
        // MOVEFILE_REPLACE_EXISTING.
        std::error_code error;
        fs::rename(first_written_, target_, error);
        if (error)
            fail("write", path_, error.message());
    }
    is_committed_ = true;
}

} // namespace example
