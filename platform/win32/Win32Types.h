// The few Windows types and message numbers that the forms and their components pass around.
#pragma once

#include <cstdint>

class QWidget;

namespace win32 {

using UINT = unsigned int;
using DWORD = std::uint32_t;
using BOOL = int;
using LONG = std::int32_t;
using HANDLE = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HINSTANCE = std::intptr_t; // ShellExecuteA's result: above 32 on success
using HWND = QWidget *;          // a window is the widget that shows it

inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_DROPFILES = 0x0233;

// A message as a window procedure receives it.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

} // namespace win32
