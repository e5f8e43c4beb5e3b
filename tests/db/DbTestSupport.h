// Helpers shared by the table-engine tests: tables in a temporary folder, checking the engine's
// error numbers, and listing a folder to prove that a failure changed nothing.
#pragma once

#include "db/DBISAM.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <memory>

namespace dbtest {

struct FieldSpec {
    const char *name;
    db::TFieldType type;
    int size;
    bool required;
};

// Name (text 20, required by the table), Wert (text 30), Zeit (date-time), Uhr (time), ID.
inline const std::vector<FieldSpec> &standardLayout()
{
    static const std::vector<FieldSpec> layout = {
        {"Name", db::ftString, 20, true},  {"Wert", db::ftString, 30, false}, {"Zeit", db::ftDateTime, 0, false},
        {"Uhr", db::ftTime, 0, false},     {"ID", db::ftAutoInc, 0, false},
    };
    return layout;
}

inline void createTable(const QString &path, const std::vector<FieldSpec> &fields = standardLayout(),
                        const QString &indexField = {})
{
    db::TDBISAMTable table;
    table.TableName = path;
    for (const FieldSpec &f : fields)
        table.FieldDefs.Add(QString::fromLatin1(f.name), f.type, f.size, f.required);
    if (!indexField.isEmpty())
        table.IndexDefs.Add(QString(), indexField, db::ixPrimary | db::ixUnique);
    table.CreateTable();
}

inline std::unique_ptr<db::TDBISAMTable> openTable(const QString &path, const QString &session = {},
                                                   bool exclusive = false)
{
    auto table = std::make_unique<db::TDBISAMTable>();
    table->TableName = path;
    table->SessionName = session;
    table->Exclusive = exclusive;
    table->Open();
    return table;
}

// Appends one row per name to the standard layout.
inline void appendNames(db::TDBISAMTable &table, const QStringList &names)
{
    for (const QString &name : names) {
        table.Append();
        table.FieldByName(QStringLiteral("Name"))->SetValue(name);
        table.Post();
    }
}

// The values of one field over all stored rows, read by a fresh table object.
inline QStringList storedColumn(const QString &path, const QString &field = QStringLiteral("Name"))
{
    db::TDBISAMTable table;
    table.TableName = path;
    table.Open();
    QStringList values;
    for (table.First(); !table.Eof(); table.Next())
        values << table.FieldByName(field)->AsString();
    return values;
}

// A file's bytes, or none when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs f, which must raise the engine's error with this number; gives back its message.
inline QString engineError(const std::function<void()> &f, db::EngineError expected)
{
    try {
        f();
    } catch (const db::EDBISAMEngineError &e) {
        if (e.ErrorCode() != static_cast<int>(expected))
            qWarning().noquote() << "unexpected engine error:" << e.Message();
        return e.ErrorCode() == static_cast<int>(expected) ? e.Message() : QString();
    } catch (const rtl::Exception &e) {
        qWarning().noquote() << "not an engine error:" << e.Message();
        return {};
    }
    qWarning() << "no error raised";
    return {};
}

// Runs f, which must raise a class-library error (not the engine's); gives back its message.
inline QString libraryError(const std::function<void()> &f)
{
    try {
        f();
    } catch (const db::EDBISAMEngineError &e) {
        qWarning().noquote() << "engine error instead:" << e.Message();
        return {};
    } catch (const rtl::Exception &e) {
        return e.Message();
    }
    qWarning() << "no error raised";
    return {};
}

} // namespace dbtest
