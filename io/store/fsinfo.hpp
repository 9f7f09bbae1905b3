// The survey of the directories the file store puts its files in: their
// real paths, free and total space and file systems, the free unstriped
// (FREEDU) and striped (FREEDS) space, and the file-system table.
#pragma once

#include <cstdint>

extern "C" {
// Examines one directory: the one the variable NAME names, or the one
// already in PATH when NAME is null. PATH (256 characters) receives its real
// path, FREE and TOTAL its space in GB (2^30 bytes), ID an identifier of its
// file system. 0 when it could be examined, 1 otherwise (the reason is
// printed).
int64_t zyk__getDirInfo(const char* name, char* path, double* free, double* total, uint64_t* id);
// Surveys ZYKPAGE (when the pool has a page file), ZYKDISK and the striped
// directories ZYKDISKqsv; sets FREEDU and FREEDS; prints the table when
// OPTION is non-zero. A directory that cannot be examined is reported and
// counts no space; the run goes on.
void zyk__fsinfo_(const int64_t* option);
}

namespace zyk::io {

// How the survey examines one directory, with the arguments and result of
// zyk__getDirInfo. Tests put their own in place to give the directories
// chosen paths, space and file systems.
using DirExaminer = int64_t (*)(const char* name, char* path, double* free, double* total,
                                uint64_t* id);
// Makes F the survey's examiner (nullptr: zyk__getDirInfo); returns the one
// it replaces.
DirExaminer set_dir_examiner(DirExaminer f);
// The examiner in force (zyk__getDirInfo unless a test replaced it).
DirExaminer dir_examiner();

}  // namespace zyk::io
