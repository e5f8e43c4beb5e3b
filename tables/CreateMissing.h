// Creating a table file that is missing, shared by the two table units.
#pragma once

#include "db/DBISAM.h"

// Creates Table's file unless it exists; false when it exists, also when another copy of the
// program created it since the test (a folder or FIFO of that name is no table: that error goes
// on).
inline bool CreateMissingTable(db::TDBISAMTable &Table)
{
    if (Table.Exists())
        return false;
    try {
        Table.CreateTable();
    } catch (const db::EDBISAMEngineError &e) {
        if (e.ErrorCode() == static_cast<int>(db::EngineError::TableExists) && Table.Exists())
            return false;
        throw;
    }
    return true;
}
