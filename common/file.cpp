// FILE: open modes as a table of the runtime library's open flags, and the checked operations.
#include "common/file.hpp"

#include <array>

#include "common/debugbor.hpp"
#include "common/memory.hpp"
#include "machine/dos.hpp"

// Wraps the DOS handle calls in checks that end the program through TraceFail when a caller breaks
// a rule. FileOpen turns a mode into open flags and hands out a file value, which the seek, read,
// write and close calls reduce to its DOS handle again. The open count is the only state kept
// between calls: FileOpen raises it and FileClose lowers it, so each successful open needs exactly
// one close. FileLoad and FileExist are built on these calls and close what they open.
T_word16 G_numberOpenFiles = 0;

namespace {

constexpr char TRACE_MODULE[] = "FILE";

// The runtime library's open flags of each mode, indexed by the mode.
constexpr std::array<unsigned, FILE_MODE_UNKNOWN> FILE_MODE_FLAGS = {
    dos::kOpenReadOnly | dos::kOpenBinary,
    dos::kOpenWriteOnly | dos::kOpenCreate | dos::kOpenBinary,
    dos::kOpenReadWrite | dos::kOpenCreate | dos::kOpenAppend | dos::kOpenBinary,
    dos::kOpenReadWrite | dos::kOpenCreate | dos::kOpenBinary,
};
// Ties the table rows to the mode values, so a change in the order of either stops the build.
static_assert(FILE_MODE_FLAGS[FILE_MODE_READ] == 0x8001);
static_assert(FILE_MODE_FLAGS[FILE_MODE_WRITE] == 0x8102);
static_assert(FILE_MODE_FLAGS[FILE_MODE_APPEND] == 0x8904);
static_assert(FILE_MODE_FLAGS[FILE_MODE_READ_WRITE] == 0x8104);

// A file that a mode creates is a plain file, readable and writable.
constexpr unsigned FILE_CREATE_PERMISSION = dos::kPermissionRead | dos::kPermissionWrite;
static_assert(FILE_CREATE_PERMISSION == 0x0180);

int IFileHandle(T_file file) { return static_cast<int>(file & 0xFFFF); }

// Keeps the low 16 bits: 65,535 passes unchanged, but 65,537 becomes 1.
unsigned IFileTransferSize(T_word32 size) { return static_cast<unsigned>(size & 0xFFFF); }

}  // namespace

// A failed DOS open returns FILE_BAD, but a bad mode or a full count ends the program.
T_file FileOpen(const char* p_filename, T_fileMode mode) {
    TraceEnter("FileOpen", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_filename != NULL);
    TRACE_ASSERT(mode < FILE_MODE_UNKNOWN);
    // With 19 files open this passes and the count becomes 20; the next call stops here.
    TRACE_ASSERT(G_numberOpenFiles < MAX_FILES);
    const int handle = dos::open(p_filename, FILE_MODE_FLAGS[mode], FILE_CREATE_PERMISSION);
    T_file file = FILE_BAD;
    if (handle != -1) {
        // Counted only on success, since a caller holding FILE_BAD has nothing to close.
        G_numberOpenFiles++;
        file = static_cast<T_sword16>(handle);
    }
    TraceLeave();
    return file;
}

void FileClose(T_file file) {
    TraceEnter("FileClose", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(file != FILE_BAD);
    dos::close(IFileHandle(file));
    G_numberOpenFiles--;
    TraceLeave();
}

void FileSeek(T_file file, T_word32 position) {
    TraceEnter("FileSeek", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(file != FILE_BAD);
    dos::lseek(IFileHandle(file), static_cast<long>(position), dos::kSeekSet);
    TraceLeave();
}

T_sword32 FileRead(T_file file, void* p_buffer, T_word32 size) {
    TraceEnter("FileRead", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(file != FILE_BAD);
    TRACE_ASSERT(p_buffer != NULL);
    const T_sword32 count = dos::read(IFileHandle(file), p_buffer, IFileTransferSize(size));
    TraceLeave();
    return count;
}

T_sword32 FileWrite(T_file file, const void* p_buffer, T_word32 size) {
    TraceEnter("FileWrite", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(file != FILE_BAD);
    // A write of zero bytes ends the program, so callers must skip it; FileRead has no such check.
    TRACE_ASSERT(size > 0);
    TRACE_ASSERT(p_buffer != NULL);
    const T_sword32 count = dos::write(IFileHandle(file), p_buffer, IFileTransferSize(size));
    TraceLeave();
    return count;
}

void* FileLoad(const char* p_filename, T_word32* p_size) {
    TraceEnter("FileLoad", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_filename != NULL);
    TRACE_ASSERT(p_size != NULL);
    void* p_data = NULL;
    *p_size = FileGetSize(p_filename);
    // Size 0 stands for both an empty and a missing file, so neither is allocated or opened.
    if (*p_size != 0) {
        p_data = MemAlloc(*p_size);
        TRACE_ASSERT(p_data != NULL);
        const T_file file = FileOpen(p_filename, FILE_MODE_READ);
        FileRead(file, p_data, *p_size);
        FileClose(file);
    }
    TraceLeave();
    return p_data;
}

// Takes the size from the directory entry without opening the file, so the open count plays no
// part.
T_word32 FileGetSize(const char* p_filename) {
    TraceEnter("FileGetSize", TRACE_MODULE, __LINE__);
    dos::ffblk entry{};
    T_word32 size = 0;
    if (dos::findfirst(p_filename, &entry, dos::FA_NORMAL) == 0) size = static_cast<T_word32>(entry.ff_fsize);
    TraceLeave();
    return size;
}

T_truth FileExist(const char* p_filename) {
    TraceEnter("FileExist", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_filename != NULL);
    T_truth exists = FALSE;
    // The trial open needs a free place in the count, so with 20 files open even this query ends
    // the program.
    const T_file file = FileOpen(p_filename, FILE_MODE_READ);
    if (file != FILE_BAD) {
        FileClose(file);
        exists = TRUE;
    }
    TraceLeave();
    return exists;
}
