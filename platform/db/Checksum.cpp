// The checksum written with every record, and those of the two copies of a table's definition:
// they let the engine tell a whole record or layout from damaged bytes that merely look like one.
#include "Engine.h"

namespace db::engine {

namespace {

// The header of every layout copy starts with these bytes, so FindLayoutCopy can search any byte
// run for it.
const char LayoutMark[] = "WMLAYOUT 2 ";

} // namespace

// Null adds a null marker; strings are hashed as UTF-8, times as reals and every other type as an
// integer.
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

// The hash as lowercase hex; ParseSchemaDefinition compares it byte for byte.
QByteArray DefinitionSum(const QByteArray &json)
{
    RecordHash hash;
    hash.AddText(json.constData(), json.size());
    return QByteArray::number(static_cast<quint64>(hash.Result()), 16);
}

bool ParseSchemaDefinition(const QByteArray &json, const std::optional<QByteArray> &sum, Definition &definition)
{
    // Without a stored sum the definition is parsed unchecked; a wrong sum rejects it before
    // parsing.
    if (sum && *sum != DefinitionSum(json))
        return false;
    return ParseDefinition(json, definition);
}

QByteArray LayoutCopy(const Definition &definition, int pageSize)
{
    const QByteArray json = DefinitionJson(definition);
    // With a 4096-byte page size and 300 bytes of JSON, the header line reads "WMLAYOUT 2 4096
    // <sum> 300" and splits into five parts.
    return LayoutMark + QByteArray::number(pageSize) + ' ' + DefinitionSum(json) + ' ' + QByteArray::number(json.size()) +
           '\n' + json;
}

bool FindLayoutCopy(const QByteArray &bytes, Definition &definition, int &pageSize)
{
    // Each search starts one byte past the last match, so a damaged copy cannot hide a later whole
    // one; the first copy that passes is taken.
    for (qsizetype at = bytes.indexOf(LayoutMark); at >= 0; at = bytes.indexOf(LayoutMark, at + 1)) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        // A header line longer than 80 bytes is treated as a false match.
        if (lineEnd < 0 || lineEnd - at > 80)
            continue;
        const QList<QByteArray> parts = bytes.mid(at, lineEnd - at).split(' ');
        if (parts.size() != 5)
            continue;
        bool sizeOk = false, sumOk = false, lengthOk = false;
        const int size = parts[2].toInt(&sizeOk);
        const quint64 sum = parts[3].toULongLong(&sumOk, 16);
        const qsizetype length = parts[4].toLongLong(&lengthOk);
        // The stated length must fit in the bytes that follow the line end.
        if (!sizeOk || !sumOk || !lengthOk || length <= 0 || lineEnd + 1 + length > bytes.size())
            continue;
        RecordHash hash;
        hash.AddText(bytes.constData() + lineEnd + 1, length);
        Definition found;
        // The sum is checked over the raw bytes before any parsing.
        if (static_cast<quint64>(hash.Result()) != sum || !ParseDefinition(bytes.mid(lineEnd + 1, length), found))
            continue;
        definition = std::move(found);
        pageSize = size;
        return true;
    }
    return false;
}

} // namespace db::engine
