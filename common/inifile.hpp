// INIFILE: a text file of [category] lines and "key = value" lines held in memory. Look-ups
// and changes work on the store; the whole file is written back when the store is closed
// after a change.
#pragma once

#include <cstddef>

#include "common/dbllink.hpp"
#include "common/farpointer.hpp"
#include "common/types.hpp"

inline constexpr T_word32 INIFILE_TAG = 0x46694E69;       // "iNiF" in memory order
inline constexpr T_word32 INIFILE_DEAD_TAG = 0x496E6944;  // "DinI" in memory order

// Names hold at most 31 characters and values 79; longer ones are cut.
inline constexpr T_word16 INIFILE_NAME_SIZE = 32;
inline constexpr T_word16 INIFILE_VALUE_SIZE = 80;

// The reader stops before the free memory falls below this and marks the store partial:
// what stays free serves the program's screens and the keys it puts itself.
inline constexpr T_word32 INIFILE_MEMORY_RESERVE = 65536;
// It also stops after this many key and category lines: each is looked up along the lists,
// so a file of endless repeats of one key would hold the program for minutes.
inline constexpr T_word16 INIFILE_MAX_LINES = 8192;

#pragma pack(push, 2)
struct T_iniFileRecord {
    T_word32 tag;
    FarPointer<T_doubleLinkListNode> categoryList;  // of T_iniCategory far pointers
    T_truth isChanged;
    // TRUE when the file did not fit in memory and only its beginning was read. Such a store
    // is never written: the rest of the file would be lost.
    T_truth isPartial;
};

struct T_iniCategory {
    char name[INIFILE_NAME_SIZE];
    FarPointer<T_doubleLinkListNode> keyList;  // of T_iniKey far pointers
};

struct T_iniKey {
    char name[INIFILE_NAME_SIZE];
    char value[INIFILE_VALUE_SIZE];
};
#pragma pack(pop)
static_assert(offsetof(T_iniFileRecord, categoryList) == 4);
static_assert(offsetof(T_iniFileRecord, isChanged) == 8);
// isPartial takes the byte that the packing leaves after isChanged: the record keeps its size.
static_assert(offsetof(T_iniFileRecord, isPartial) == 9 && sizeof(T_iniFileRecord) == 10);
static_assert(sizeof(T_iniCategory) == 36 && offsetof(T_iniCategory, keyList) == 32);
static_assert(sizeof(T_iniKey) == 112 && offsetof(T_iniKey, value) == 32);

using T_iniFile = T_iniFileRecord*;
inline constexpr T_iniFile INIFILE_BAD = nullptr;

// A file that cannot be opened gives an empty store. A line longer than 159 characters is
// read as its first 159 characters; the rest of it is passed over. A file too large for the
// memory gives a partial store (isPartial) of the lines that fit.
T_iniFile INIFileOpen(const char* p_filename);

// Writes the store to p_filename when it was changed, then destroys it in every case. The
// file is written under a temporary name in the same directory and renamed over p_filename
// only when every byte reached the disk, so a failed write leaves the old file as it was.
// TRUE when written or when there was nothing to write, FALSE when the file could not be
// written or the store is partial.
T_truth INIFileClose(const char* p_filename, T_iniFile p_ini);

// Writes the store as INIFileClose does, but keeps it open: isChanged is FALSE after a write.
// A store that could not be written keeps every value and stays changed.
T_truth INIFileSave(const char* p_filename, T_iniFile p_ini);

// A pointer into the store, valid until INIFileClose, or null when the category or the key is
// missing. Underscores of the stored value become blanks, in the store itself.
char* INIFileGet(T_iniFile p_ini, const char* p_categoryName, const char* p_keyName);

// Blanks (any white space) of the stored value become underscores.
void INIFilePut(T_iniFile p_ini, const char* p_categoryName, const char* p_keyName, const char* p_value);

// Copies the value as strncpy does (padded with NULs, no NUL when it fills maxLength), or
// stores the empty string when the key is missing.
void INIFileGetString(T_iniFile p_ini, const char* p_categoryName, const char* p_keyName, char* p_string,
                      T_word16 maxLength);
