// Dropped files: a drop handle lists the dropped names (full paths, UTF-8) in the order of the drop.
// The grid makes one from a drop of local files and passes it as the first parameter of a
// WM_DROPFILES message; whoever handles the message releases it with DragFinish.
#pragma once

#include "Win32Types.h"

#include <QStringList>

namespace win32 {

using HDROP = WPARAM;

HDROP CreateDropHandle(const QStringList &paths);
// index 0xFFFFFFFF: the number of names. buffer null: the length of name index in bytes, without
// its terminating zero. Otherwise copies at most size - 1 bytes and a zero; returns the bytes copied.
UINT DragQueryFileA(HDROP drop, UINT index, char *buffer, UINT size);
void DragFinish(HDROP drop);
// How many drop handles are alive (for tests: every drop must be released).
int LiveDropHandles();

} // namespace win32
