// Starting a file as the Windows shell's "open" does. A program (a regular file with execute
// permission that is an ELF binary or a "#!" script) is started directly as its own process: its
// parameters are split into arguments as Windows programs split their command line, and no
// shell ever sees them, so ";", "$(...)", "|" or "~" reach the program as plain text. Any other
// existing file or folder goes to the desktop's opener (xdg-open, the full path as its one
// argument), provided the desktop has a program for its type; so does a name with a URL scheme
// ("https://...", "mailto:..."), whole. The opener's answer is awaited for up to ten seconds
// and gives the result; one still running then has started its program. A program started directly
// is not waited for. Every process is reaped when it ends (see Shell.cpp), so no zombie
// processes stay behind.
//
// Show modes: a Linux desktop offers no way to tell a starting program in which state to show
// its window, so the mode cannot be passed on; every mode starts the program the same way, and
// the program shows its window as it always does:
//   SW_SHOW (5), SW_SHOWDEFAULT (10), SW_SHOWMAXIMIZED (3), SW_MINIMIZE (6): the program's own
//     window state.
//   SW_HIDE (0): likewise; a console program or script shows no window anyway, since a direct
//     start never opens a terminal (its input is /dev/null, its output goes where Wendelmark's
//     goes).
#pragma once

#include "Win32Types.h"

#include <QByteArrayList>

namespace win32 {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// ShellExecuteA's failure values; every value above 32 is success.
inline constexpr HINSTANCE SE_ERR_OUT_OF_RESOURCES = 0; // out of memory or resources
inline constexpr HINSTANCE SE_ERR_FNF = 2;              // file not found
inline constexpr HINSTANCE SE_ERR_PNF = 3;              // path not found
inline constexpr HINSTANCE SE_ERR_ACCESSDENIED = 5;
inline constexpr HINSTANCE SE_ERR_OOM = 8;
inline constexpr HINSTANCE SE_ERR_BAD_FORMAT = 11;      // not a program that can run
inline constexpr HINSTANCE SE_ERR_SHARE = 26;           // the program file is being written
inline constexpr HINSTANCE SE_ERR_ASSOCINCOMPLETE = 27; // the desktop's program for it cannot run
inline constexpr HINSTANCE SE_ERR_NOASSOC = 31;         // no program for this file
inline constexpr HINSTANCE SE_SUCCESS = 42;             // what a successful start returns

// owner: unused. verb: "open" or null; any other verb gives SE_ERR_NOASSOC. file: a URL or a path
// (UTF-8); a relative one is taken from the working folder, and a bare name that is no file there
// is also looked for as a program on PATH. parameters: for programs only. directory: the working
// folder of the started process; null or empty = the current folder (a missing one gives
// SE_ERR_PNF). While the opener's answer is awaited, the application's windows are painted and
// its timers run; user input waits. Sets the last error as well.
HINSTANCE ShellExecuteA(HWND owner, const char *verb, const char *file, const char *parameters,
                        const char *directory, int showCmd);

// The arguments that a parameter text stands for, split as Windows programs split their command
// line: blanks and tabs separate; double quotes group (two inside quotes stand for one; one left
// open runs to the end); backslashes are characters except before a double quote, where each pair
// gives one backslash and one left over makes the quote a character. Apostrophes and everything
// else are plain characters.
QByteArrayList SplitCommandLine(const QByteArray &text);

} // namespace win32
