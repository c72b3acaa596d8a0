#include "statistics/host.h"

#include <fcntl.h>
#include <io.h>
#include <stdexcept>
#include <utility>
#include <windows.h>

namespace kestrova::test {

std::shared_ptr<uint8_t[]> open_section(const std::string& name, size_t size)
{
    HANDLE section = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, ("Local\\" + name).c_str());
    if (!section)
        return nullptr;
    void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    CloseHandle(section);
    return {static_cast<uint8_t*>(view), [](uint8_t* bytes) { UnmapViewOfFile(bytes); }};
}

ChildProcess::ChildProcess(const char* program)
{
    STARTUPINFOA start{.cb = sizeof start, .dwFlags = STARTF_USESTDHANDLES};
    HANDLE to_child, from_child;
    CreatePipe(&start.hStdInput, &to_child, nullptr, 0);
    CreatePipe(&from_child, &start.hStdOutput, nullptr, 0);
    SetHandleInformation(start.hStdInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(start.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);

    PROCESS_INFORMATION child;
    if (!CreateProcessA(program, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child))
        throw std::runtime_error{"no child"};
    for (HANDLE childs_own : {start.hStdInput, start.hStdOutput, child.hThread})
        CloseHandle(childs_own);
    id_ = child.dwProcessId;
    handle_ = child.hProcess;
    input_ = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(to_child), _O_WRONLY), "w");
    output_ = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(from_child), _O_RDONLY), "r");
}

void ChildProcess::interrupt()
{
    // This is how a console delivers an event, without the console that a test run lacks.
    auto* routine =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine"));
    CloseHandle(CreateRemoteThread(handle_, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(routine),
                                   reinterpret_cast<void*>(CTRL_C_EVENT), 0, nullptr));
}

int ChildProcess::wait()
{
    if (!input_)
        return -1;
    std::fclose(std::exchange(input_, nullptr));
    DWORD code = 0;
    WaitForSingleObject(handle_, INFINITE);
    GetExitCodeProcess(handle_, &code);
    CloseHandle(handle_);
    std::fclose(output_);
    return code == CONTROL_C_EXIT ? 130 : static_cast<int>(code);
}

} // namespace kestrova::test
