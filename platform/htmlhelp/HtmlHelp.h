// HTML Help: the help hook that takes the application's help requests, HtmlHelpA, and a small
// help viewer. Topics come from a compiled help file (.chm) read with chmlib, which is loaded
// when this unit initialises (dlopen of libchm.so.1), so that "HTML Help is not installed" is a
// real state: without the library, help requests show "MS Html Help is not installed on this
// PC." and nothing else happens. The environment variable WENDELMARK_HTMLHELP_LIBRARY names
// another library to load in its place (a missing name gives that state).
#pragma once

#include "win32/Win32Types.h"

#include "rtl/Help.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace htmlhelp {

using win32::DWORD;
using win32::HWND;
using win32::UINT;
using DWORD_PTR = std::uintptr_t;

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000; // data: a topic path inside the file, or 0
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;  // data: a context number of the file's map
inline constexpr UINT HH_CLOSE_ALL = 0x0012;     // closes every help window of the process

// file: the help file, optionally followed by "::/topic.html" and/or ">window". Returns the help
// window, or null when nothing is shown (always null for HH_CLOSE_ALL and without the library).
// A help file that cannot be opened is reported in a message box.
HWND HtmlHelpA(HWND caller, const char *file, UINT command, DWORD_PTR data);

// Whether the help library was loaded when the unit initialised.
bool HelpLibraryLoaded();

enum class THelpMode {
    HtmlHelpApi, // topics are shown through HtmlHelpA
};

// While it exists, the application's help requests (rtl::InvokeHelp) go to it and show the
// topic of their context from chmFile's own context map. Releasing it gives the application its
// previous handler back and, when the library was loaded, closes the help windows it opened.
class THookHelpSystem {
public:
    THookHelpSystem(const QString &chmFile, const QString &windowDefinition, THelpMode mode);
    ~THookHelpSystem();
    THookHelpSystem(const THookHelpSystem &) = delete;
    THookHelpSystem &operator=(const THookHelpSystem &) = delete;

    const QString &ChmFile() const { return chmFile_; }
    // Shows the topic of context; without the library, the warning box instead. True when a
    // topic is shown.
    bool HelpContext(int context);

private:
    QString chmFile_;
    QString windowDefinition_;
    rtl::HelpHandler previous_;
};

// The topic path (such as "/hauptfenster.html") of a context in the file's context map; empty
// when the file, its map or the context is missing, or without the library.
QString ContextTopic(const QString &chmFile, int context);

// For tests: the open help windows and the topic each one shows.
QList<HWND> HelpWindows();
QString HelpWindowTopic(HWND window);
// Tests only: loads soname in place of the help library (empty: the usual one); a name that
// cannot be loaded gives the "not installed" state. Closes every help window first.
void ReloadHelpLibraryForTesting(const QString &soname);

} // namespace htmlhelp
