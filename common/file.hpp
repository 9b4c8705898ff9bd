// FILE: checked file access on DOS handles, with a limit on the files open at one time.
#pragma once

#include "common/types.hpp"

// The low 16 bits are the DOS file handle.
using T_file = T_sword32;
inline constexpr T_file FILE_BAD = -1;

enum T_fileMode : T_word16 {
    FILE_MODE_READ = 0,
    FILE_MODE_WRITE = 1,  // created when missing; an existing file keeps its length
    FILE_MODE_APPEND = 2,
    FILE_MODE_READ_WRITE = 3,
    FILE_MODE_UNKNOWN = 4
};

inline constexpr T_word16 MAX_FILES = 20;

// Files opened through this module and not yet closed.
extern T_word16 G_numberOpenFiles;

T_file FileOpen(const char* p_filename, T_fileMode mode);
void FileClose(T_file file);
void FileSeek(T_file file, T_word32 position);
// Transfer at most 65,535 bytes: only the low 16 bits of the size reach DOS. Return the count
// transferred, or -1 on a DOS error.
T_sword32 FileRead(T_file file, void* p_buffer, T_word32 size);
T_sword32 FileWrite(T_file file, const void* p_buffer, T_word32 size);

// The whole file in a new memory block that the caller releases with MemFree; null, with the
// size 0, for an empty or missing file.
void* FileLoad(const char* p_filename, T_word32* p_size);

// 0 when there is no such normal file (hidden, system and directory entries are not found).
T_word32 FileGetSize(const char* p_filename);
T_truth FileExist(const char* p_filename);
