#include "platform/console_events.h"

#include <atomic>
#include <windows.h>

namespace kestrova::platform {
namespace {

std::atomic<ConsoleReaction> current_reaction;

BOOL WINAPI WIN32_handleFunc(DWORD type)
{
    current_reaction.load()(static_cast<ConsoleEvent>(type));
    return FALSE;
}

} // namespace

ConsoleEventHook::ConsoleEventHook(ConsoleReaction reaction)
{
    // The handler outlives clean-up, so FreeLibrary must leave its code in place.
    HMODULE library = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<const char*>(&current_reaction), &library);
    current_reaction = reaction;
    SetConsoleCtrlHandler(WIN32_handleFunc, TRUE);
}

ConsoleEventHook::~ConsoleEventHook()
{
    SetConsoleCtrlHandler(WIN32_handleFunc, FALSE);
}

} // namespace kestrova::platform
