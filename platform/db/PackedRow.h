// A stored row as a data set keeps it in memory: all its values packed into one block, so that
// reading a table of many rows costs one allocation per row, and a value is decoded only when it
// is read (the tick reads three fields of each row, a grid only the rows it shows).
#pragma once

#include "DataSet.h"

#include <QByteArray>
#include <QVariant>
#include <vector>

namespace db {

class PackedRow {
public:
    // Packs one row value by value; one builder serves many rows.
    class Builder {
    public:
        void Begin(size_t fields);
        void AddNull();
        void AddText(const char *utf8, qsizetype bytes);
        void AddNumber(double value);
        void AddInteger(qint64 value);
        void AddValue(const QVariant &value, TFieldType type); // a value in the data set's form
        PackedRow Finish(qint64 bookmark, qint64 version);

    private:
        void EndValue(bool null);
        void Append(const void *bytes, size_t size);
        std::vector<quint32> ends_;
        std::vector<unsigned char> nulls_;
        std::vector<char> payload_;
    };

    qint64 Bookmark() const { return bookmark_; }
    qint64 Version() const { return version_; } // the record's write count when read; 0: unknown
    size_t FieldCount() const;
    bool IsNull(size_t field) const;
    // The value in the data set's form: text as QString, time and date-time as double, numbers as int.
    QVariant Value(size_t field, TFieldType type) const;

private:
    // [quint32 count][quint32 end of each value][null bits][values]
    qint64 bookmark_ = 0;
    qint64 version_ = 0;
    QByteArray data_;
};

} // namespace db
