// What checking every record against its checksum costs a full read, and what a second table
// object on an open file costs (bench_table prints it after its own table).
#pragma once

#include <vector>

// For each size: a full read of the schedule as the engine does it (every record checked) against
// the same read without the check, as the engine read before records were checked; and the open of
// a first and of a second table object on the file.
void ReportCheckedReadCost(const std::vector<int> &sizes);
