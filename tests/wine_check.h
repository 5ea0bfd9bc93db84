#pragma once
// Whether a Windows test program runs under wine rather than on Windows.

#ifdef _WIN32
#include <windows.h>
#endif

namespace brinmoor::test_support {

inline bool under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace brinmoor::test_support
