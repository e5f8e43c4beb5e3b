// Packing and unpacking of stored rows (see PackedRow.h).
#include "PackedRow.h"

#include <cstring>

namespace db {

namespace {

// Reads four bytes through memcpy, so the offset needs no alignment; the value keeps the machine's
// byte order, the same order Finish wrote it in.
quint32 readU32(const char *at)
{
    quint32 value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

// Clears all state of the previous row, so one builder can pack row after row; Begin must come
// before the first Add of each row.
void PackedRow::Builder::Begin(size_t fields)
{
    ends_.clear();
    ends_.reserve(fields);
    // One null bit per field, rounded up to whole bytes: 9 fields take 2 bytes. Adding more values
    // than Begin was given would index past these bytes.
    nulls_.assign((fields + 7) / 8, 0);
    payload_.clear();
}

void PackedRow::Builder::EndValue(bool null)
{
    // The value's index is the count of values ended so far, so value 9 sets bit 1 of byte 1.
    if (null)
        nulls_[ends_.size() / 8] |= static_cast<unsigned char>(1u << (ends_.size() % 8));
    // Each entry is the payload offset just past the value. A null adds no bytes, so its end
    // equals the previous value's end.
    ends_.push_back(static_cast<quint32>(payload_.size()));
}

void PackedRow::Builder::AddNull() { EndValue(true); }

void PackedRow::Builder::Append(const void *bytes, size_t size)
{
    const size_t at = payload_.size();
    payload_.resize(at + size);
    if (size)
        std::memcpy(payload_.data() + at, bytes, size);
}

void PackedRow::Builder::AddText(const char *utf8, qsizetype bytes)
{
    Append(utf8, static_cast<size_t>(bytes));
    EndValue(false);
}

void PackedRow::Builder::AddNumber(double value)
{
    Append(&value, sizeof value);
    EndValue(false);
}

void PackedRow::Builder::AddInteger(qint64 value)
{
    Append(&value, sizeof value);
    EndValue(false);
}

void PackedRow::Builder::AddValue(const QVariant &value, TFieldType type)
{
    if (value.isNull()) {
        AddNull();
        return;
    }
    switch (type) {
    case ftTime:
    case ftDateTime:
        AddNumber(value.toDouble());
        break;
    case ftAutoInc:
        AddInteger(value.toLongLong());
        break;
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        AddText(utf8.constData(), utf8.size());
        break;
    }
    }
}

PackedRow PackedRow::Builder::Finish(qint64 bookmark, qint64 version)
{
    const quint32 count = static_cast<quint32>(ends_.size());
    // Count word, one end word per value, then the null bytes: 3 fields take 4*4+1 = 17 header
    // bytes before the payload.
    const size_t header = sizeof(quint32) * (1 + ends_.size()) + nulls_.size();
    PackedRow row;
    row.bookmark_ = bookmark;
    row.version_ = version;
    row.data_ = QByteArray(static_cast<qsizetype>(header + payload_.size()), Qt::Uninitialized);
    char *at = row.data_.data();
    std::memcpy(at, &count, sizeof count);
    at += sizeof count;
    if (!ends_.empty())
        std::memcpy(at, ends_.data(), ends_.size() * sizeof(quint32));
    at += ends_.size() * sizeof(quint32);
    if (!nulls_.empty())
        std::memcpy(at, nulls_.data(), nulls_.size());
    at += nulls_.size();
    if (!payload_.empty())
        std::memcpy(at, payload_.data(), payload_.size());
    return row;
}

// A default-constructed row has no data and reports zero fields.
size_t PackedRow::FieldCount() const { return data_.isEmpty() ? 0 : readU32(data_.constData()); }

bool PackedRow::IsNull(size_t field) const
{
    const size_t count = FieldCount();
    // Fields past the count read as null, so Value returns an empty QVariant for them.
    if (field >= count)
        return true;
    const unsigned char bits = static_cast<unsigned char>(data_.constData()[sizeof(quint32) * (1 + count) + field / 8]);
    return bits & (1u << (field % 8));
}

QVariant PackedRow::Value(size_t field, TFieldType type) const
{
    if (IsNull(field))
        return {};
    const size_t count = FieldCount();
    const char *base = data_.constData();
    const char *values = base + sizeof(quint32) * (1 + count) + (count + 7) / 8;
    const quint32 end = readU32(base + sizeof(quint32) * (1 + field));
    // A value starts where the previous one ended: for texts "ab" and "cde" the ends are 2 and 5,
    // so field 1 spans bytes 2 to 5.
    const quint32 start = field == 0 ? 0 : readU32(base + sizeof(quint32) * field);
    switch (type) {
    case ftTime:
    case ftDateTime: {
        double value;
        std::memcpy(&value, values + start, sizeof value);
        return value;
    }
    case ftAutoInc: {
        qint64 value;
        std::memcpy(&value, values + start, sizeof value);
        // Stored as 64 bits but returned as int, the form the data set expects.
        return static_cast<int>(value);
    }
    default:
        return QString::fromUtf8(values + start, end - start);
    }
}

} // namespace db
