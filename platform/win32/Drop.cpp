/*
 * Keeps each drop's names, as UTF-8, in a table keyed by a handle made by counting up, behind one
 * mutex that all four functions share. A handle lives until DragFinish erases it; an unknown or
 * released handle answers 0 to every query.
 */
#include "Drop.h"

#include <QByteArray>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace win32 {

namespace {
std::mutex dropMutex;
std::unordered_map<HDROP, std::vector<QByteArray>> drops;
HDROP nextHandle = 0x4d00;
} // namespace

HDROP CreateDropHandle(const QStringList &paths)
{
    std::vector<QByteArray> names;
    for (const QString &p : paths)
        names.push_back(p.toUtf8());
    std::lock_guard<std::mutex> lock(dropMutex);
    const HDROP handle = ++nextHandle;
    drops.emplace(handle, std::move(names));
    return handle;
}

UINT DragQueryFileA(HDROP drop, UINT index, char *buffer, UINT size)
{
    std::lock_guard<std::mutex> lock(dropMutex);
    const auto it = drops.find(drop);
    if (it == drops.end())
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(it->second.size());
    if (index >= it->second.size())
        return 0;
    const QByteArray &name = it->second[index];
    if (!buffer)
        return static_cast<UINT>(name.size());
    // With no room even for the terminating zero, nothing is copied.
    if (size == 0)
        return 0;
    // For a name of 8 bytes and a size of 5, 4 bytes and a zero are copied and 4 is returned.
    const UINT n = std::min<UINT>(size - 1, static_cast<UINT>(name.size()));
    std::memcpy(buffer, name.constData(), n);
    buffer[n] = '\0';
    return n;
}

void DragFinish(HDROP drop)
{
    std::lock_guard<std::mutex> lock(dropMutex);
    drops.erase(drop);
}

int LiveDropHandles()
{
    std::lock_guard<std::mutex> lock(dropMutex);
    return static_cast<int>(drops.size());
}

} // namespace win32
