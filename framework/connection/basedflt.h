// The list of row identifiers a statement keeps for the fetch code (the checksums of the
// rows fetched so far, for repositioning after a failover): 32-bit entries in memory, or in
// a temporary file when the list is told to use one.
//
// Entries are numbered from 1 at the start of the list in both forms, the numbering the
// fetch code reads them back by, so a list holds the same entries whether it spilled or not.
#pragma once

#include "zutmpfil.h"

#include <cstdint>

struct BaseRowIdList {
    std::uint32_t useFile = 0;
    BlkTmpFile* file = nullptr;
    std::uint32_t* entries = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    // Set when the memory array was full: the count went on, the entries did not.
    std::uint32_t overflow = 0;
};

// Empties the list and makes new storage of capacity entries; 0, or 1 when it cannot be
// had (out of memory noted).
int resetRowIdList(BaseRowIdList& list);
// Position 0 appends; a position p from 1 overwrites entry p when the list holds it. 0, or
// 1 when a file write failed.
int appendRowId(BaseRowIdList& list, std::uint32_t id, std::uint32_t position);
// Entry p (from 1); 1 when the list does not hold it (beyond the count, lost to an overflow
// of the memory array, or unreadable from the file).
int rowIdAt(BaseRowIdList& list, std::uint32_t position, std::uint32_t* id);
// Frees the storage; count and overflow back to 0.
void clearRowIdList(BaseRowIdList& list);
