// Creating a table file that is missing, shared by the two table units.
#pragma once

#include "db/DBISAM.h"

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
