/*
 * Fmt puts arg in place of the first %s only; a pattern without one comes back unchanged.
 */
#include "Exceptions.h"

namespace rtl {

QString Fmt(const QString &pattern, const QString &arg)
{
    QString result = pattern;
    const int at = result.indexOf(QLatin1String("%s"));
    if (at >= 0)
        result.replace(at, 2, arg);
    return result;
}

} // namespace rtl
