// The library does no work of its own when the system loads or unloads it or
// starts or ends a thread: the effect's code first runs when a host calls main.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
