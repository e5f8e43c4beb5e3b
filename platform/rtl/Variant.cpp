#include "Variant.h"

#include "Exceptions.h"
#include "Messages.h"

namespace rtl {

QString VarToStrStrict(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        throw EVariantError(QString::fromUtf8(msg::InvalidVarCast));
    return value.toString();
}

TDateTime VarToDateTimeStrict(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        throw EVariantError(QString::fromUtf8(msg::InvalidVarCast));
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        throw EVariantError(QString::fromUtf8(msg::InvalidVarCast));
    return d;
}

} // namespace rtl
