// A channel is the reading end of a pipe. A request reads one byte and a signal writes it, so the host itself
// completes the OVERLAPPED: events, GetOverlappedResult, CancelIo and completion ports all work.
#include "platform/event_channel.h"

#include <atomic>
#include <string>
#include <string_view>
#include <windows.h>

namespace kestrova::platform {
namespace {

constexpr std::wstring_view pipe_folder = L"\\\\.\\pipe";
constexpr DWORD pipe_buffer_size = 4096;

// Pending reads land here. It outlives every channel, and nobody looks at it.
char discarded[pipe_buffer_size];

std::wstring path_of_pipe(HANDLE pipe)
{
    alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
    if (!GetFileInformationByHandleEx(pipe, FileNameInfo, buffer, sizeof buffer))
        return {};
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
    return std::wstring{pipe_folder}.append(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

class PipeWriter final : public EventSource {
public:
    explicit PipeWriter(HANDLE channel)
        : channel_{channel},
          writer_{CreateFileW(path_of_pipe(channel).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr)}
    {}
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    ~PipeWriter() override
    {
        if (is_open())
            CloseHandle(writer_);
    }

    bool is_open() const { return writer_ != INVALID_HANDLE_VALUE; }

    bool request(void* overlapped) override
    {
        if (!discard_unread_signals())
            return false;
        if (ReadFile(channel_, discarded, 1, nullptr, static_cast<OVERLAPPED*>(overlapped)))
            return true;
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        // Reads that the application cancelled are counted too: a signal must fit the pipe, or it would
        // block.
        if (waits_ < pipe_buffer_size)
            ++waits_;
        return true;
    }

    void signal() override
    {
        static constexpr char zeros[pipe_buffer_size]{};
        DWORD written = 0;
        if (waits_ != 0)
            WriteFile(writer_, zeros, waits_, &written, nullptr);
        waits_ = 0;
    }

    void cancel() override
    {
        if (waits_ != 0)
            CancelIoEx(channel_, nullptr);
        waits_ = 0;
    }

private:
    /// The byte for a wait that the application cancelled stays in the pipe.
    bool discard_unread_signals()
    {
        DWORD unread = 0;
        if (!PeekNamedPipe(channel_, nullptr, 0, nullptr, &unread, nullptr))
            return false;
        if (unread == 0)
            return true;

        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (done == nullptr)
            return false;
        // The low bit keeps this read away from a completion port of the application.
        OVERLAPPED own{};
        own.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(done) | 1);
        const bool read =
            ReadFile(channel_, discarded, sizeof discarded, nullptr, &own) ||
            (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(channel_, &own, &unread, TRUE));
        CloseHandle(done);
        return read;
    }

    HANDLE channel_;
    HANDLE writer_;
    DWORD waits_ = 0;
};

} // namespace

EventChannelHandle open_event_channel()
{
    // The counter's address tells apart the modules of one process that each hold this code.
    static std::atomic<uint64_t> opened{0};
    const std::wstring path =
        std::wstring{pipe_folder} + L"\\kestrova-events-" + std::to_wstring(GetCurrentProcessId()) + L'-' +
        std::to_wstring(reinterpret_cast<uintptr_t>(&opened)) + L'-' + std::to_wstring(opened++);
    return CreateNamedPipeW(path.c_str(),
                            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, pipe_buffer_size, 0, nullptr);
}

void close_event_channel(EventChannelHandle channel)
{
    if (channel != invalid_event_channel)
        CloseHandle(channel);
}

std::unique_ptr<EventSource> EventSource::attach(EventChannelHandle channel)
{
    auto source = std::make_unique<PipeWriter>(channel);
    if (!source->is_open())
        return nullptr;
    return source;
}

} // namespace kestrova::platform
