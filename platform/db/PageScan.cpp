// Reading a damaged table file page by page, from SQLite's documented file format alone: every
// table-leaf cell that decodes to a whole record of the table is found, whether or not the file's
// b-tree still reaches its page, so that damage to the first page, the root page or any interior
// page costs no record. Records of format 2 count only when their checksum holds; format 1
// records carry none and are held to the table's own rules only.
#include "Engine.h"

#include <QStringDecoder>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace db::engine {

namespace {

constexpr int LeafTablePage = 0x0D;
constexpr quint64 MaxPayload = 1u << 24;

// A varint of the file format: 1 to 9 bytes, big-endian, seven bits a byte with the high bit
// saying "more", the ninth byte whole. Its length, or 0 when it runs past end.
int readVarint(const uchar *at, const uchar *end, quint64 &value)
{
    value = 0;
    for (int i = 0; i < 8; ++i) {
        if (at + i >= end)
            return 0;
        value = (value << 7) | (at[i] & 0x7F);
        if (!(at[i] & 0x80))
            return i + 1;
    }
    if (at + 8 >= end)
        return 0;
    value = (value << 8) | at[8];
    return 9;
}

quint32 bigEndian(const uchar *at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

// The body size of a value of this serial type, or -1 for the reserved types.
qint64 serialSize(quint64 type)
{
    static constexpr qint64 Sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
    if (type < 12)
        return Sizes[type];
    return static_cast<qint64>((type - 12) / 2);
}

bool isIntegerType(quint64 type) { return (type >= 1 && type <= 6) || type == 8 || type == 9; }

qint64 integerValue(quint64 type, const uchar *at)
{
    if (type == 8 || type == 9)
        return type == 8 ? 0 : 1;
    const int bytes = static_cast<int>(serialSize(type));
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    const int unused = 64 - 8 * bytes;
    return static_cast<qint64>(value << unused) >> unused; // sign-extended
}

double realValue(const uchar *at)
{
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | at[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct Candidate {
    qint64 version = 0;
    qint64 change = 0;
    std::vector<QVariant> values;
};

class Scanner {
public:
    Scanner(const QByteArray &bytes, const Definition &definition, int format, int pageSize)
        : data_(reinterpret_cast<const uchar *>(bytes.constData())), size_(bytes.size()), definition_(definition),
          format_(format), pageSize_(pageSize), usable_(pageSize)
    {
        pages_ = (size_ + pageSize_ - 1) / pageSize_;
    }

    void Skip(const std::set<qint64> &pages) { skipped_ = pages; }

    void Run()
    {
        for (qint64 page = 1; page <= pages_; ++page) {
            if (skipped_.count(page))
                continue;
            const qint64 start = (page - 1) * pageSize_;
            const qint64 end = std::min(start + usable_, size_);
            const qint64 header = page == 1 ? start + 100 : start;
            if (header + 8 > end)
                continue;
            if (data_[header] == LeafTablePage)
                ReadCellPointers(header, start, end);
            // Format 2 records carry a checksum, so every place in a page may be tried: a page whose
            // header or cell pointers are damaged still gives up its whole records.
            if (format_ == 2) {
                for (qint64 at = header; at + 4 <= end; ++at)
                    DecodeCell(at, end);
            }
        }
    }

    std::map<qint64, Candidate> found;
    qint64 lastAutoInc = -1;

private:
    void ReadCellPointers(qint64 header, qint64 start, qint64 end)
    {
        const int cells = static_cast<int>(bigEndian(data_ + header + 3, 2));
        const qint64 pointers = header + 8;
        for (int i = 0; i < cells && pointers + 2 * i + 2 <= end; ++i) {
            const qint64 at = start + bigEndian(data_ + pointers + 2 * i, 2);
            if (at < pointers + 2 * cells || at >= end)
                continue;
            // Format 2 pages are tried at every place anyway.
            if (format_ == 2 || !DecodeCell(at, end))
                ReadMetaCell(at, end);
        }
    }

    // A cell of a table leaf: payload size, rowid, the payload's local part and, for a large
    // payload, the first of its overflow pages.
    bool DecodeCell(qint64 at, qint64 end)
    {
        const uchar *p = data_ + at;
        const uchar *limit = data_ + end;
        quint64 payloadSize = 0, rowid = 0;
        int n = readVarint(p, limit, payloadSize);
        if (!n || payloadSize < 2 || payloadSize > MaxPayload)
            return false;
        p += n;
        n = readVarint(p, limit, rowid);
        if (!n || static_cast<qint64>(rowid) <= 0)
            return false;
        p += n;
        // A first look at the record header before anything is copied: the rowid column of our
        // records is always stored empty.
        quint64 headerSize = 0;
        const int h = readVarint(p, limit, headerSize);
        if (!h || p + h >= limit || p[h] != 0 || headerSize > payloadSize)
            return false;

        const qint64 u = usable_;
        const qint64 maxLocal = u - 35;
        const qint64 minLocal = (u - 12) * 32 / 255 - 23;
        qint64 local = static_cast<qint64>(payloadSize);
        if (local > maxLocal) {
            const qint64 k = minLocal + (static_cast<qint64>(payloadSize) - minLocal) % (u - 4);
            local = k <= maxLocal ? k : minLocal;
        }
        if (p + local > limit)
            return false;
        if (local == static_cast<qint64>(payloadSize))
            return DecodeRecord(p, local, static_cast<qint64>(rowid));

        if (p + local + 4 > limit)
            return false;
        QByteArray payload(reinterpret_cast<const char *>(p), local);
        qint64 remaining = static_cast<qint64>(payloadSize) - local;
        quint32 next = bigEndian(p + local, 4);
        std::set<quint32> visited;
        while (remaining > 0) {
            if (next < 1 || next > pages_ || !visited.insert(next).second)
                return false;
            const qint64 start = (static_cast<qint64>(next) - 1) * pageSize_;
            const qint64 take = std::min(remaining, u - 4);
            if (start + 4 + take > size_)
                return false; // the record reaches past the end of the file
            payload.append(reinterpret_cast<const char *>(data_ + start + 4), take);
            remaining -= take;
            next = bigEndian(data_ + start, 4);
        }
        return DecodeRecord(reinterpret_cast<const uchar *>(payload.constData()), payload.size(),
                            static_cast<qint64>(rowid));
    }

    bool DecodeRecord(const uchar *payload, qint64 size, qint64 rid)
    {
        const auto &fields = definition_.fields;
        const size_t columns = fields.size() + (format_ == 2 ? 4 : 2);
        const uchar *end = payload + size;
        quint64 headerSize = 0;
        const int n = readVarint(payload, end, headerSize);
        if (!n || headerSize > static_cast<quint64>(size) || headerSize < static_cast<quint64>(n))
            return false;
        std::vector<quint64> types;
        types.reserve(columns);
        qint64 body = 0;
        for (const uchar *p = payload + n; p < payload + headerSize;) {
            quint64 type = 0;
            const int m = readVarint(p, payload + headerSize, type);
            const qint64 bytes = m ? serialSize(type) : -1;
            if (bytes < 0 || types.size() == columns)
                return false;
            types.push_back(type);
            body += bytes;
            p += m;
        }
        if (types.size() != columns || static_cast<qint64>(headerSize) + body != size)
            return false;

        // From here the cell has the shape of a record of the table: a failure is a damaged one.
        Candidate candidate;
        RecordHash hash;
        const uchar *value = payload + headerSize;
        auto reject = [this] {
            ++rejected_;
            return false;
        };
        if (types[0] != 0 || !isIntegerType(types[1]))
            return reject();
        candidate.version = integerValue(types[1], value + serialSize(types[0]));
        if (candidate.version < 1)
            return reject();
        hash.AddInteger(rid);
        hash.AddInteger(candidate.version);
        value += serialSize(types[0]) + serialSize(types[1]);

        candidate.values.resize(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldDefinition &field = fields[i];
            const quint64 type = types[i + 2];
            if (type == 0) {
                if (field.required || field.type == ftAutoInc)
                    return reject();
                hash.AddNull();
            } else if (field.type == ftString) {
                if (type < 13 || type % 2 == 0)
                    return reject();
                const auto bytes = static_cast<qsizetype>(serialSize(type));
                const char *text = reinterpret_cast<const char *>(value);
                if (std::memchr(text, 0, static_cast<size_t>(bytes)))
                    return reject();
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                                QStringDecoder::Flag::ConvertInitialBom);
                const QString decoded = decoder(QByteArrayView(text, bytes));
                if (decoder.hasError() || CutText(decoded, field.size).size() != decoded.size())
                    return reject();
                candidate.values[i] = decoded;
                hash.AddText(text, bytes);
            } else if (field.type == ftTime || field.type == ftDateTime) {
                double real;
                if (type == 7)
                    real = realValue(value);
                else if (isIntegerType(type))
                    real = static_cast<double>(integerValue(type, value));
                else
                    return reject();
                // Dates from the year 1 to 9999; a time is a time of day.
                const bool fits = field.type == ftTime ? real >= 0 && real < 1 : real >= -693593 && real < 2958466;
                if (!std::isfinite(real) || !fits)
                    return reject();
                candidate.values[i] = real;
                hash.AddReal(real);
            } else {
                if (!isIntegerType(type))
                    return reject();
                const qint64 integer = integerValue(type, value);
                if (field.type == ftAutoInc && (integer < 1 || integer > INT_MAX))
                    return reject();
                candidate.values[i] = static_cast<int>(integer);
                hash.AddInteger(integer);
            }
            value += serialSize(type);
        }
        if (format_ == 2) {
            const quint64 changeType = types[fields.size() + 2], sumType = types[fields.size() + 3];
            if (!isIntegerType(changeType) || !isIntegerType(sumType))
                return reject();
            candidate.change = integerValue(changeType, value);
            value += serialSize(changeType);
            hash.AddInteger(candidate.change);
            if (hash.Result() != integerValue(sumType, value))
                return reject();
        }

        // The latest write of a record wins over any copy of an earlier one.
        auto [it, inserted] = found.try_emplace(rid, candidate);
        if (!inserted && std::make_pair(candidate.version, candidate.change) >
                             std::make_pair(it->second.version, it->second.change))
            it->second = std::move(candidate);
        return true;
    }

    // wm_meta's row ('last_autoinc', value).
    void ReadMetaCell(qint64 at, qint64 end)
    {
        static const char Key[] = "last_autoinc";
        const uchar *p = data_ + at;
        const uchar *limit = data_ + end;
        quint64 payloadSize = 0, rowid = 0, headerSize = 0, keyType = 0, valueType = 0;
        int n = readVarint(p, limit, payloadSize);
        if (!n)
            return;
        p += n;
        if (!(n = readVarint(p, limit, rowid)))
            return;
        p += n;
        const uchar *record = p;
        if (!(n = readVarint(p, limit, headerSize)) || headerSize > 8)
            return;
        p += n;
        if (!(n = readVarint(p, limit, keyType)) || keyType != 13 + 2 * (sizeof Key - 1))
            return;
        p += n;
        if (!(n = readVarint(p, limit, valueType)) || !isIntegerType(valueType) || p + n != record + headerSize)
            return;
        const uchar *key = record + headerSize;
        if (key + (sizeof Key - 1) + serialSize(valueType) > limit || std::memcmp(key, Key, sizeof Key - 1) != 0)
            return;
        const qint64 value = integerValue(valueType, key + sizeof Key - 1);
        if (value >= 0 && value <= INT_MAX)
            lastAutoInc = std::max(lastAutoInc, value);
    }

    const uchar *data_;
    qint64 size_;
    const Definition &definition_;
    int format_;
    qint64 pageSize_;
    qint64 usable_;
    qint64 pages_ = 0;
    std::set<qint64> skipped_;
    int rejected_ = 0;

public:
    int Rejected() const { return rejected_; }
};

bool validPageSize(qint64 size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The pages on the free list, as far as the header and the list's trunk pages can be read.
std::set<qint64> freePages(const QByteArray &bytes, qint64 pageSize)
{
    std::set<qint64> pages;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 total = (bytes.size() + pageSize - 1) / pageSize;
    qint64 trunk = bigEndian(data + 32, 4);
    while (trunk >= 1 && trunk <= total && pages.insert(trunk).second) {
        const qint64 start = (trunk - 1) * pageSize;
        if (start + 8 > bytes.size())
            break;
        const qint64 leaves = bigEndian(data + start + 4, 4);
        for (qint64 i = 0; i < leaves && start + 12 + 4 * i <= bytes.size() && 8 + 4 * i + 4 <= pageSize; ++i) {
            const qint64 leaf = bigEndian(data + start + 8 + 4 * i, 4);
            if (leaf >= 1 && leaf <= total)
                pages.insert(leaf);
        }
        trunk = bigEndian(data + start, 4);
    }
    return pages;
}

} // namespace

bool FindSchemaDefinition(const QByteArray &bytes, Definition &definition)
{
    static const char Start[] = "CREATE VIEW wm_definition AS SELECT '";
    static const char End[] = "' AS definition";
    static const char SumStart[] = ", '";
    static const char SumEnd[] = "' AS sum";
    for (qsizetype at = bytes.indexOf(Start); at >= 0; at = bytes.indexOf(Start, at + 1)) {
        const qsizetype from = at + qsizetype(sizeof Start - 1);
        const qsizetype to = bytes.indexOf(End, from);
        if (to < 0 || to - from > 1 << 20)
            continue;
        QByteArray json = bytes.mid(from, to - from);
        json.replace("''", "'");
        // The checksum follows in files written since the view carries one.
        std::optional<QByteArray> sum;
        const qsizetype afterEnd = to + qsizetype(sizeof End - 1);
        if (bytes.mid(afterEnd, qsizetype(sizeof SumStart - 1)) == SumStart) {
            const qsizetype sumFrom = afterEnd + qsizetype(sizeof SumStart - 1);
            const qsizetype sumTo = bytes.indexOf(SumEnd, sumFrom);
            sum = sumTo < 0 || sumTo - sumFrom > 16 ? QByteArray() : bytes.mid(sumFrom, sumTo - sumFrom);
        }
        if (ParseSchemaDefinition(json, sum, definition))
            return true;
    }
    return false;
}

ScanResult ScanTableBytes(const QByteArray &bytes, const Definition *schemaDefinition, int schemaFormat,
                          const Definition *knownDefinition)
{
    ScanResult result;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const bool header = bytes.size() >= 100 && std::memcmp(data, "SQLite format 3", 16) == 0;

    // The layout: its second copy first, the schema's otherwise (each only with a sound checksum,
    // the schema's of older files, which has none, as it stands).
    int copyPageSize = 0;
    if (FindLayoutCopy(bytes, result.definition, copyPageSize)) {
        result.haveDefinition = true;
        result.format = 2;
    } else if (schemaDefinition) {
        result.definition = *schemaDefinition;
        result.haveDefinition = true;
    } else if (FindSchemaDefinition(bytes, result.definition)) {
        // SQLite could not read the schema (a damaged header): its text may still be there.
        result.haveDefinition = true;
    } else if (knownDefinition) {
        // Both copies of the layout are lost: the caller's, with records that prove it by their
        // checksums.
        result.definition = *knownDefinition;
        result.haveDefinition = true;
        result.format = 2;
    }
    if (!result.haveDefinition)
        return result;
    if (result.format == 0)
        result.format = schemaFormat == 2 || (header && bigEndian(data + 60, 4) == 2) ? 2 : 1;

    std::vector<qint64> sizes;
    const qint64 headerSize = bytes.size() >= 18 ? (bigEndian(data + 16, 2) == 1 ? 65536 : bigEndian(data + 16, 2)) : 0;
    if (validPageSize(headerSize))
        sizes.push_back(headerSize);
    if (validPageSize(copyPageSize) && copyPageSize != headerSize)
        sizes.push_back(copyPageSize);
    if (sizes.empty()) {
        for (qint64 size = 512; size <= 65536; size *= 2)
            sizes.push_back(size);
    }

    // With two or more candidate page sizes the one that reads the most records is the file's.
    std::unique_ptr<Scanner> best;
    for (const qint64 size : sizes) {
        // Table files keep no reserved space at the end of their pages; a header that says
        // otherwise is damaged.
        auto scanner = std::make_unique<Scanner>(bytes, result.definition, result.format, static_cast<int>(size));
        // Format 2 files keep no old content on their free pages; in older ones a free page may
        // still hold records that were deleted.
        if (result.format == 1 && header && size == headerSize)
            scanner->Skip(freePages(bytes, size));
        scanner->Run();
        if (!best || scanner->found.size() > best->found.size())
            best = std::move(scanner);
    }
    result.lastAutoInc = best->lastAutoInc;
    result.rejected = best->Rejected();
    for (auto &[rid, candidate] : best->found)
        result.rows.emplace_back(rid, std::move(candidate.values));
    return result;
}

} // namespace db::engine
