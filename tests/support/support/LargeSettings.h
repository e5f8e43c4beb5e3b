// A settings file grown far beyond anything the program writes, as another tool that shares the
// file might leave it: many sections of its own, each with a few long keys.
#pragma once

#include <QByteArray>

namespace wmtest {

// At least size bytes of such sections; the program's own sections go after them.
inline QByteArray ForeignSections(qsizetype size)
{
    QByteArray bulk;
    bulk.reserve(size + 512);
    for (int i = 0; bulk.size() < size; ++i) {
        bulk += "[Fremd" + QByteArray::number(i) + "]\n";
        for (char k = 'a'; k < 'i'; ++k)
            bulk += "Wert" + QByteArray(1, k) + '=' + QByteArray(40, k) + '\n';
    }
    return bulk;
}

} // namespace wmtest
