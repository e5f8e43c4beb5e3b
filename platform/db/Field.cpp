// Field objects: how a value is read as text, date-time or number, and the one rule that turns a
// value given to a field into its stored form (cut, trimmed, null when empty).
#include "DataSet.h"

#include "rtl/Messages.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

namespace db {

namespace {

// The class library's message for a write to a field that only the table fills.
constexpr const char *FieldReadOnly = "Feld '%s' kann nicht geändert werden";

// Every conversion failure goes through here as a conversion exception, with the offending text
// put into the message pattern.
[[noreturn]] void raiseConvert(const char *pattern, const QString &text)
{
    throw rtl::EConvertError(rtl::Fmt(QString::fromUtf8(pattern), text));
}

// "hh:nn[:ss[.zzz]]"; a time field's text form.
bool tryStrToTime(const QString &text, rtl::TDateTime &result)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:[.,](\d{1,3}))?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    // Milliseconds are right-padded to three digits: ".5" reads as 500 ms and ".05" as 50 ms.
    // Missing seconds and milliseconds count as 0. Whether the hours, minutes and seconds are in
    // range is left to TryEncodeTime.
    const QString msText = m.captured(4);
    const int msec = msText.isEmpty() ? 0 : msText.leftJustified(3, QLatin1Char('0')).toInt();
    return rtl::TryEncodeTime(m.captured(1).toInt(), m.captured(2).toInt(),
                              m.captured(3).isEmpty() ? 0 : m.captured(3).toInt(), msec, result);
}

// Turns a value into the engine's date-time number. Date, time and date-time objects are converted
// directly. Text is parsed, and anything else must convert to a finite double.
double toDateTimeNumber(TFieldType type, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return rtl::FromQDateTime(value.toDateTime());
    case QMetaType::QDate:
        return rtl::FromQDate(value.toDate());
    case QMetaType::QTime:
        return rtl::FromQTime(value.toTime());
    case QMetaType::QString: {
        const QString text = value.toString();
        rtl::TDateTime result = 0;
        // Time fields accept the short time form first, then any full date-time text. Date-time
        // fields accept only the full date-time form.
        if (type == ftTime) {
            if (!tryStrToTime(text, result) && !rtl::TryStrToDateTime(text, result))
                raiseConvert(rtl::msg::InvalidTime, text);
        } else if (!rtl::TryStrToDateTime(text, result)) {
            raiseConvert(rtl::msg::InvalidDateTime, text);
        }
        return result;
    }
    default:
        break;
    }
    // Numbers are taken as they are. A value that does not convert, and also an infinite or NaN
    // result, raises the invalid date-time error, even for a time field.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        raiseConvert(rtl::msg::InvalidDateTime, value.toString());
    return number;
}

} // namespace

// Cuts text to size characters, counting a surrogate pair as one character, so a pair is never
// split. For example, with size 2, "a😀b" (four UTF-16 units) ends after the pair and gives "a😀". A
// size of 0 or less means no limit.
QString CutText(const QString &text, int size)
{
    if (size <= 0 || text.size() <= size)
        return text;
    qsizetype end = 0;
    for (int chars = 0; chars < size && end < text.size(); ++chars) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

QVariant NormaliseFieldValue(TFieldType type, int size, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (type) {
    case ftString: {
        // The text is cut to the field size before trailing spaces are removed. For example, "abc
        // d" with size 4 becomes "abc " and then "abc". Text made only of spaces becomes null.
        QString text = CutText(value.toString(), size);
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        if (end == 0)
            return {};
        text.truncate(end);
        return text;
    }
    case ftTime: {
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return {};
        // TimeOf keeps only the time part of the number, so a date given to a time field is
        // dropped.
        return rtl::TimeOf(toDateTimeNumber(type, value));
    }
    case ftDateTime:
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return {};
        return toDateTimeNumber(type, value);
    // Auto-increment values must convert to int, or an invalid-integer error is raised.
    case ftAutoInc: {
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok)
            raiseConvert(rtl::msg::InvalidInteger, value.toString());
        return number;
    }
    case ftUnknown:
        break;
    }
    // Other field types keep the value exactly as given.
    return value;
}

TField::TField(TDataSet *dataSet, QString fieldName, TFieldType type, int size, bool required)
    : Required(required), dataSet_(dataSet), fieldName_(std::move(fieldName)), type_(type), size_(size)
{
}

int TField::Index() const { return index_; }

bool TField::IsNull() const { return dataSet_->FieldIsNull(this); }

QVariant TField::Value() const { return dataSet_->FieldValue(this); }

void TField::SetValue(const QVariant &value)
{
    // Writing to an auto-increment field always fails, even with a null value, because the table
    // fills that field itself.
    if (type_ == ftAutoInc)
        throw rtl::EDatabaseError(rtl::Fmt(QString::fromUtf8(FieldReadOnly), fieldName_));
    dataSet_->SetFieldValue(this, value);
}

// Time and date-time fields hold numbers, so they are formatted as text here. A null value gives
// an empty string.
QString TField::AsString() const
{
    const QVariant value = dataSet_->FieldValue(this);
    if (value.isNull())
        return {};
    switch (type_) {
    case ftTime:
        return rtl::TimeToStr(value.toDouble());
    case ftDateTime:
        return rtl::DateTimeToStr(value.toDouble());
    default:
        return value.toString();
    }
}

void TField::SetAsString(const QString &text)
{
    if (type_ == ftString) {
        SetValue(text);
    } else if (type_ == ftAutoInc) {
        // Passing null routes the call through SetValue's read-only error, so there is one place
        // where that rule is enforced.
        SetValue(QVariant()); // raises: the table fills it
    } else {
        // For non-text fields, blank text becomes null rather than being passed on as an empty
        // string.
        SetValue(text.trimmed().isEmpty() ? QVariant() : QVariant(text));
    }
}

TDateTime TField::AsDateTime() const
{
    const QVariant value = dataSet_->FieldValue(this);
    if (value.isNull())
        return 0;
    // A text field is parsed as a date-time. Other fields return their stored number, and null
    // gives 0.
    if (type_ == ftString)
        return rtl::StrToDateTime(value.toString());
    return value.toDouble();
}

void TField::SetAsDateTime(TDateTime value)
{
    if (type_ == ftString)
        SetValue(rtl::DateTimeToStr(value));
    else
        SetValue(value);
}

int TField::AsInteger() const
{
    const QVariant value = dataSet_->FieldValue(this);
    if (value.isNull())
        return 0;
    if (type_ == ftString) {
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok);
        if (!ok)
            raiseConvert(rtl::msg::InvalidInteger, value.toString());
        return number;
    }
    if (type_ == ftAutoInc)
        return value.toInt();
    // Numbers are truncated toward zero: 2.9 gives 2 and -2.9 gives -2. Text fields are trimmed
    // and must parse as an int.
    return static_cast<int>(std::trunc(value.toDouble()));
}

void TField::SetAsInteger(int value)
{
    if (type_ == ftString)
        SetValue(QString::number(value));
    else
        SetValue(value);
}

} // namespace db
