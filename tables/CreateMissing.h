// Creating a table file that is missing, shared by the two table units.
#pragma once

#include "db/DBISAM.h"

#include <QString>

#include <initializer_list>
#include <memory>

// Creates Table's file unless it exists; false when it exists, also when another copy of the
// program created it since the test: the creation then finds it there, or finds it held by that
// copy (which may already have it open). A folder or FIFO of that name is no table: that error
// goes on.
inline bool CreateMissingTable(db::TDBISAMTable &Table)
{
    if (Table.Exists())
        return false;
    try {
        Table.CreateTable();
    } catch (const db::EDBISAMEngineError &e) {
        const bool createdMeanwhile = e.ErrorCode() == static_cast<int>(db::EngineError::TableExists) ||
                                      e.ErrorCode() == static_cast<int>(db::EngineError::TableInUse);
        if (createdMeanwhile && Table.Exists())
            return false;
        throw;
    }
    return true;
}

// A field of a table the program makes: name, type, size (of a text) and whether it is required.
struct TableField {
    const char *name;
    db::TFieldType type;
    int size;
    bool required;
};

// The layout of a table the program makes: Fields numbered in their order, no index, German
// language, sort order 0, version 1.0, not encrypted, blob blocks of 512 bytes.
inline db::TTableLayout ProgramTableLayout(std::initializer_list<TableField> Fields, const QString &Description)
{
    db::TTableLayout layout;
    int fieldNo = 0;
    for (const TableField &field : Fields)
        layout.Fields.Add(++fieldNo, QString::fromLatin1(field.name), field.type, field.size, field.required);
    db::TTableProperties &p = layout.Properties;
    p.LanguageID = 1031;
    p.SortID = 0;
    p.UserMajorVersion = 1;
    p.UserMinorVersion = 0;
    p.Encrypted = false;
    p.Description = Description;
    p.BlobBlockSize = 512;
    return layout;
}

// Creates the table Name in Folder with Layout's fields and indexes unless it exists, then gives
// it Layout's properties (language, sort order, versions, description).
inline void CreateTableWithLayout(const QString &Folder, const QString &Name, const db::TTableLayout &Layout)
{
    // Freed when the routine ends, normally or by an error.
    const auto table = std::make_unique<db::TDBISAMTable>();
    table->DatabaseName = Folder;
    table->TableName = Name;
    table->Exclusive = true;

    table->FieldDefs.Clear();
    for (const db::TRestructureFieldDef &field : Layout.Fields)
        table->FieldDefs.Add(field.Name, field.DataType, field.Size, field.Required);
    table->IndexDefs.Clear();
    for (const db::TIndexDef &index : Layout.Indexes)
        table->IndexDefs.Add(index.Name, index.Fields, index.Options);

    if (!CreateMissingTable(*table))
        return;

    table->RestructureFieldDefs = Layout.Fields;
    table->RestructureIndexDefs = Layout.Indexes;

    const db::TTableProperties &p = Layout.Properties;
    table->RestructureTable(p.LanguageID, p.SortID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted, QString(),
                            p.Description, p.BlobBlockSize, -1, true);
}
