// The checksum written with every record, and the second copy of a table's definition: both let
// a repair tell a whole record or layout from damaged bytes that merely look like one.
#include "Engine.h"

#include <cmath>
#include <cstring>

namespace db::engine {

namespace {

constexpr quint64 Multiplier = 0x9E3779B97F4A7C15ULL;
constexpr quint64 Finisher = 0xD6E8FEB86659FD93ULL;
// Each value starts with a word naming its kind, so that no two different records feed the same
// words (an empty text is not an empty value, the integer 0 not the real 0).
constexpr quint64 NullTag = 0x4E554C4CULL, IntegerTag = 0x494E5447ULL << 32, RealTag = 0x5245414CULL << 32,
                  TextTag = 0x54455854ULL << 32;

quint64 mix(quint64 a, quint64 b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<quint64>(product) ^ static_cast<quint64>(product >> 64);
}

const char LayoutMark[] = "WMLAYOUT 2 ";

} // namespace

void RecordHash::Word(quint64 word)
{
    state_ = mix(state_ ^ word, Multiplier) + 0x632BE59BD9B4E019ULL;
    ++count_;
}

void RecordHash::AddNull() { Word(NullTag); }

void RecordHash::AddInteger(qint64 value)
{
    Word(IntegerTag);
    Word(static_cast<quint64>(value));
}

void RecordHash::AddReal(double value)
{
    if (std::isnan(value)) { // SQLite stores no NaN: it keeps an empty value
        AddNull();
        return;
    }
    if (value == 0)
        value = 0; // -0.0 comes back from the file as 0.0
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    Word(RealTag);
    Word(bits);
}

void RecordHash::AddText(const char *utf8, qint64 bytes)
{
    Word(TextTag | static_cast<quint64>(bytes));
    qint64 at = 0;
    for (; at + 8 <= bytes; at += 8) {
        quint64 word;
        std::memcpy(&word, utf8 + at, sizeof word);
        Word(word);
    }
    if (at < bytes) {
        quint64 word = 0;
        std::memcpy(&word, utf8 + at, static_cast<size_t>(bytes - at));
        Word(word);
    }
}

void RecordHash::AddValue(const QVariant &value, TFieldType type)
{
    if (value.isNull()) {
        AddNull();
        return;
    }
    switch (type) {
    case ftString: {
        const QByteArray utf8 = value.toString().toUtf8();
        AddText(utf8.constData(), utf8.size());
        break;
    }
    case ftTime:
    case ftDateTime:
        AddReal(value.toDouble());
        break;
    default:
        AddInteger(value.toLongLong());
        break;
    }
}

qint64 RecordHash::Result() const { return static_cast<qint64>(mix(state_ ^ count_, Finisher)); }

QByteArray LayoutCopy(const Definition &definition, int pageSize)
{
    const QByteArray json = DefinitionJson(definition);
    RecordHash hash;
    hash.AddText(json.constData(), json.size());
    return LayoutMark + QByteArray::number(pageSize) + ' ' +
           QByteArray::number(static_cast<quint64>(hash.Result()), 16) + ' ' + QByteArray::number(json.size()) +
           '\n' + json;
}

bool FindLayoutCopy(const QByteArray &bytes, Definition &definition, int &pageSize)
{
    for (qsizetype at = bytes.indexOf(LayoutMark); at >= 0; at = bytes.indexOf(LayoutMark, at + 1)) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0 || lineEnd - at > 80)
            continue;
        const QList<QByteArray> parts = bytes.mid(at, lineEnd - at).split(' ');
        if (parts.size() != 5)
            continue;
        bool sizeOk = false, sumOk = false, lengthOk = false;
        const int size = parts[2].toInt(&sizeOk);
        const quint64 sum = parts[3].toULongLong(&sumOk, 16);
        const qsizetype length = parts[4].toLongLong(&lengthOk);
        if (!sizeOk || !sumOk || !lengthOk || length <= 0 || lineEnd + 1 + length > bytes.size())
            continue;
        RecordHash hash;
        hash.AddText(bytes.constData() + lineEnd + 1, length);
        Definition found;
        if (static_cast<quint64>(hash.Result()) != sum || !ParseDefinition(bytes.mid(lineEnd + 1, length), found))
            continue;
        definition = std::move(found);
        pageSize = size;
        return true;
    }
    return false;
}

} // namespace db::engine
