// Strict reads of a field value as the class library's variants do them: a null value has no
// text and no date, and reading it so raises EVariantError "Ungültige Variant-Typumwandlung".
#pragma once

#include "DateTime.h"

#include <QVariant>

namespace rtl {

QString VarToStrStrict(const QVariant &value);
TDateTime VarToDateTimeStrict(const QVariant &value);

} // namespace rtl
