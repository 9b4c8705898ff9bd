// DOS and the DOS-specific part of the C runtime library, as the programs use them: file
// handles and text-mode streams, find-first, program execution, exit handlers, console
// input, delays and clock ticks, and the far heap on DOS memory control blocks.
// Subsystem code reaches the operating system only through this namespace.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace dos {

// ---------------------------------------------------------------------------------------
// Errors of the last failed call (the runtime library's errno)
// ---------------------------------------------------------------------------------------

enum Error : int {
    kErrorNone = 0,
    kErrorFileNotFound = 2,      // ENOENT
    kErrorPathNotFound = 3,      // ENOPATH
    kErrorTooManyOpen = 4,       // EMFILE
    kErrorAccessDenied = 5,      // EACCES
    kErrorBadHandle = 6,         // EBADF
    kErrorNotEnoughMemory = 8,   // ENOMEM
    kErrorNoMoreFiles = 18,      // ENMFILE: a directory search has nothing more
    kErrorInvalidArgument = 19,  // EINVAL
    kErrorFileExists = 35        // EEXIST: an exclusive create of an existing name
};
int lastError();

// ---------------------------------------------------------------------------------------
// File handles
// ---------------------------------------------------------------------------------------

// The runtime library's open flags (O_RDONLY, O_WRONLY, ...) and permissions (S_IREAD,
// S_IWRITE) with their DOS values. The host's headers own the C names as macros, so here
// they are spelled out.
inline constexpr unsigned kOpenReadOnly = 0x0001;     // O_RDONLY
inline constexpr unsigned kOpenWriteOnly = 0x0002;    // O_WRONLY
inline constexpr unsigned kOpenReadWrite = 0x0004;    // O_RDWR
inline constexpr unsigned kOpenCreate = 0x0100;       // O_CREAT
inline constexpr unsigned kOpenTruncate = 0x0200;     // O_TRUNC
inline constexpr unsigned kOpenExclusive = 0x0400;    // O_EXCL
inline constexpr unsigned kOpenAppend = 0x0800;       // O_APPEND
inline constexpr unsigned kOpenText = 0x4000;         // O_TEXT
inline constexpr unsigned kOpenBinary = 0x8000;       // O_BINARY
inline constexpr unsigned kPermissionWrite = 0x0080;  // S_IWRITE
inline constexpr unsigned kPermissionRead = 0x0100;   // S_IREAD

inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// DOS path names: '\' or '/' separate directories, a drive prefix is ignored, and each
// name is found case-insensitively in its directory (README.TXT opens readme.txt); a new
// file gets the name as written. Handles 0, 1 and 2 are standard input, output and error.
// Without kOpenBinary a handle is in text mode: CR LF on disk is LF in memory, and Ctrl-Z
// ends a read. Each call returns -1 on failure and sets lastError().
int open(const char* path, unsigned access, unsigned permission = 0);
int close(int handle);
int read(int handle, void* buffer, unsigned count);
int write(int handle, const void* buffer, unsigned count);
long lseek(int handle, long offset, int whence);

// Renames a file (both names in one directory, as DOS requires for files) or removes it.
// Return 0, or -1 with lastError().
int rename(const char* from, const char* to);
int remove(const char* path);

// ---------------------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------------------

struct FILE;  // a buffered stream on a handle

// Modes as the runtime library takes them: "r", "w", "a", with "+" for update and "t" or
// "b" for text or binary (text when neither is given).
FILE* fopen(const char* path, const char* mode);
int fclose(FILE* stream);
int fflush(FILE* stream);
char* fgets(char* buffer, int size, FILE* stream);
int fgetc(FILE* stream);
int fputc(int character, FILE* stream);
int fputs(const char* text, FILE* stream);
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);

// Standard output (line-buffered, so console lines keep their order with the game's) and
// standard error (unbuffered).
FILE* out();
FILE* err();

// Formatted output with the runtime library's conversions. `%p` takes a host pointer into
// the megabyte (or null) and prints it as a far pointer, "SSSS:OOOO".
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* stream, const char* format, std::va_list arguments);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------
// Directory search
// ---------------------------------------------------------------------------------------

inline constexpr int FA_NORMAL = 0x00;
inline constexpr int FA_RDONLY = 0x01;
inline constexpr int FA_HIDDEN = 0x02;
inline constexpr int FA_SYSTEM = 0x04;
inline constexpr int FA_DIREC = 0x10;
inline constexpr int FA_ARCH = 0x20;

struct ffblk {
    char ff_reserved[21];
    char ff_attrib;
    std::uint16_t ff_ftime;
    std::uint16_t ff_fdate;
    std::int32_t ff_fsize;
    char ff_name[13];
};

// Finds the first directory entry matching `pattern` (wildcards * and ? in the last
// component). Attribute 0 finds normal files only: no directories, no hidden dot-files.
// Returns 0 and fills `block`, or -1.
int findfirst(const char* pattern, ffblk* block, int attributes);
int findnext(ffblk* block);

// ---------------------------------------------------------------------------------------
// Programs
// ---------------------------------------------------------------------------------------

inline constexpr int P_WAIT = 0;

// Starts a program and waits for it; returns its exit code, or -1 with lastError() 2 (no
// such file), 3 (no such path) or 8 (not enough memory). A name without an extension is
// tried as NAME.COM, then NAME.EXE, in the current directory and then along PATH; a name
// with a directory part is not searched. NAME.EXE also finds the host executable `name`.
// While it waits, this program serves the child's interrupt calls aimed at its handlers.
int spawnvp(int mode, const char* path, char* const argv[]);

// Replaces this program by another (overlay) in the same DOS session: the current
// directory only when the name has no directory part. Returns -1 only on failure.
int execv(const char* path, char* const argv[]);

// ---------------------------------------------------------------------------------------
// Termination
// ---------------------------------------------------------------------------------------

// Registers a routine run by exit(), last registered first; at most 32. Returns 0 or -1.
int atexit(void (*handler)());

// Ends the program: exit handlers, streams flushed, memory and vectors given back.
[[noreturn]] void exit(int code);

// Registers a routine run by quick_exit() when it ends this program, last registered first;
// at most 32. For what must happen on every way out, such as giving a device back.
int at_quick_exit(void (*handler)());

// Ends the current DOS process at once: no exit handlers, no stream flush; the quick-exit
// handlers run and hooked vectors are given back. Called while this program serves a call of
// its child (a handler run for the child's INT), the current DOS process is the child: the
// child ends with `code` (no handler of this program runs), and this program goes on after
// its wait for the child.
[[noreturn]] void quick_exit(int code);

// ---------------------------------------------------------------------------------------
// Console input, time
// ---------------------------------------------------------------------------------------

int kbhit();  // nonzero when a key (or standard input) is ready; idles briefly when not
int getch();  // the next key or input byte, without echo; waits for one

void delay(unsigned milliseconds);

inline constexpr double kClockTicksPerSecond = 18.2;  // CLK_TCK: the BIOS tick's rate, rounded
long clock();  // BIOS timer ticks (1193182 / 65536 a second) since the program started

// ---------------------------------------------------------------------------------------
// Far heap on DOS memory control blocks
// ---------------------------------------------------------------------------------------

// Blocks come from the MCB arena below A000:0000 and belong to the program that took them;
// a program's blocks are released when it ends or overlays itself. A host pointer into the
// megabyte is returned, or null when the arena cannot serve the request.
void* farmalloc(unsigned long bytes);
void farfree(void* block);
unsigned long farcoreleft();  // bytes in the largest free block

enum HeapStatus : int { kHeapCorrupt = -1, kHeapEmpty = 1, kHeapOk = 2 };
int farheapcheck();  // walks the MCB chain; kHeapCorrupt on a broken chain

}  // namespace dos
