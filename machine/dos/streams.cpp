// Buffered streams on DOS handles: fopen modes, the read and write buffers, standard output
// (line-buffered) and standard error (unbuffered), and the registry that exit flushes.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine/dos.hpp"
#include "machine/dos/dos_format.hpp"
#include "machine/dos/runtime.hpp"

namespace {

constexpr int kEndOfFile = -1;
constexpr std::size_t kBufferSize = 512;  // the runtime library's BUFSIZ
constexpr int kStandardOutputHandle = 1;
constexpr int kStandardErrorHandle = 2;

enum class Buffering { kFull, kLine, kNone };
enum class Direction { kIdle, kReading, kWriting };

}  // namespace

// One buffer serves both directions, and `direction` tells how to read it: while reading, the
// bytes from readPosition to readLength are input not yet handed out; while writing, the first
// writeLength bytes wait to go out. Every change of direction must go through startReading or
// startWriting, which clear the old contents before the buffer is used the other way.
struct dos::FILE {
    int handle = -1;
    bool canRead = false;
    bool canWrite = false;
    bool text = false;
    bool standard = false;  // out() and err(): never closed
    Buffering buffering = Buffering::kFull;
    Direction direction = Direction::kIdle;
    std::array<char, kBufferSize> buffer{};
    std::size_t readPosition = 0;
    std::size_t readLength = 0;
    long readChunkStart = -1;  // file position of the read buffer's first byte
    std::size_t writeLength = 0;
    bool endOfFile = false;
    bool error = false;
};

namespace {

dos::FILE g_standardOutput{
    .handle = kStandardOutputHandle, .canWrite = true, .standard = true, .buffering = Buffering::kLine};
dos::FILE g_standardError{
    .handle = kStandardErrorHandle, .canWrite = true, .standard = true, .buffering = Buffering::kNone};
// Owns the streams fopen made until fclose deletes them; the two standard streams are static
// objects and stay out of it.
std::vector<dos::FILE*> g_openStreams;

// Compares addresses without looking into the stream, so fclose can turn down a null or unknown
// pointer before it reads a field.
bool isRegistered(const dos::FILE* stream) {
    return stream == &g_standardOutput || stream == &g_standardError ||
           std::find(g_openStreams.begin(), g_openStreams.end(), stream) != g_openStreams.end();
}

struct ModeFlags {
    bool valid = false;
    unsigned access = 0;
};

// "r", "w", "a", then any of "+", "t", "b".
ModeFlags parseMode(const char* mode) {
    ModeFlags flags;
    if (mode == nullptr) return flags;
    switch (mode[0]) {
        case 'r': flags.access = dos::kOpenReadOnly; break;
        case 'w': flags.access = dos::kOpenWriteOnly | dos::kOpenCreate | dos::kOpenTruncate; break;
        case 'a': flags.access = dos::kOpenWriteOnly | dos::kOpenCreate | dos::kOpenAppend; break;
        default: return flags;
    }
    bool binary = false;
    for (const char* rest = mode + 1; *rest != '\0'; ++rest) {
        if (*rest == '+') {
            // Only the access bits are exchanged, so "w+" still creates and truncates, and "a+"
            // still appends.
            flags.access = (flags.access & ~(dos::kOpenReadOnly | dos::kOpenWriteOnly)) | dos::kOpenReadWrite;
        } else if (*rest == 'b') {
            binary = true;
        } else if (*rest != 't') {
            // `valid` is still false here, so fopen fails before it opens or truncates a file.
            return flags;
        }
    }
    flags.access |= binary ? dos::kOpenBinary : dos::kOpenText;
    flags.valid = true;
    return flags;
}

// A write that takes only part of the buffer is continued from there: with 512 bytes waiting and
// 200 taken, the next call offers 312 from offset 200. On failure the rest is dropped, which frees
// the buffer for later output, and the error flag records the loss.
bool flushWrites(dos::FILE& stream) {
    std::size_t done = 0;
    while (done < stream.writeLength) {
        const int written = dos::write(stream.handle, stream.buffer.data() + done,
                                       static_cast<unsigned>(stream.writeLength - done));
        if (written <= 0) {
            stream.error = true;
            stream.writeLength = 0;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    stream.writeLength = 0;
    return true;
}

// Gives back the read-ahead of the buffer so that the handle stands where the reader does.
// A text handle's bytes on disk differ from those in the buffer, so the consumed part is
// read again from the chunk's start.
void returnUnreadInput(dos::FILE& stream) {
    const std::size_t unread = stream.readLength - stream.readPosition;
    if (unread > 0 && !stream.text) {
        // In a binary stream buffer and file bytes agree one to one: with 512 read and 100 used,
        // the handle goes back by 412.
        dos::lseek(stream.handle, -static_cast<long>(unread), dos::kSeekCurrent);
    } else if (unread > 0 && stream.readChunkStart >= 0) {
        dos::lseek(stream.handle, stream.readChunkStart, dos::kSeekSet);
        std::array<char, kBufferSize> discard;
        std::size_t skipped = 0;
        // Counts bytes as a text read delivers them, the same measure as readPosition. That is at
        // most the buffer size, so `discard` is large enough.
        while (skipped < stream.readPosition) {
            const int got = dos::read(stream.handle, discard.data(),
                                      static_cast<unsigned>(stream.readPosition - skipped));
            if (got <= 0) break;
            skipped += static_cast<std::size_t>(got);
        }
    }
    stream.readPosition = stream.readLength = 0;
}

bool startWriting(dos::FILE& stream) {
    if (!stream.canWrite) {
        stream.error = true;
        return false;
    }
    // Without this the output would land behind the read-ahead instead of where the reader
    // stopped.
    if (stream.direction == Direction::kReading) returnUnreadInput(stream);
    stream.direction = Direction::kWriting;
    return true;
}

bool startReading(dos::FILE& stream) {
    if (!stream.canRead) {
        stream.error = true;
        return false;
    }
    // Waiting output must leave before refill overwrites the buffer. If that fails, the stream
    // stays in the writing direction with nothing waiting.
    if (stream.direction == Direction::kWriting && !flushWrites(stream)) return false;
    stream.direction = Direction::kReading;
    return true;
}

bool refill(dos::FILE& stream) {
    // Only an update stream ever goes back to where its chunk started.
    const bool mayTurnToWriting = stream.text && stream.canWrite;
    // Must be asked before the read below moves the handle.
    stream.readChunkStart = mayTurnToWriting ? dos::lseek(stream.handle, 0, dos::kSeekCurrent) : -1;
    const int got =
        dos::read(stream.handle, stream.buffer.data(), static_cast<unsigned>(stream.buffer.size()));
    stream.readPosition = 0;
    // A length of 0 after an error or at the end keeps old buffer contents from being handed out
    // again. The flags set below do not block later reads: the next call tries the handle again.
    stream.readLength = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (got == 0) stream.endOfFile = true;
    if (got < 0) stream.error = true;
    return got > 0;
}

int nextByte(dos::FILE& stream) {
    if (stream.readPosition == stream.readLength && !refill(stream)) return kEndOfFile;
    // The cast keeps byte 0xFF apart from kEndOfFile: it comes back as 255, not -1.
    return static_cast<unsigned char>(stream.buffer[stream.readPosition++]);
}

// Appends output and flushes as the stream's buffering asks.
bool putBytes(dos::FILE& stream, const char* data, std::size_t count) {
    if (!startWriting(stream)) return false;
    for (std::size_t done = 0; done < count;) {
        // A full buffer is written only when more bytes follow. On an idle, fully buffered stream,
        // 600 bytes write 512 and leave 88 waiting, while exactly 512 all wait.
        if (stream.writeLength == stream.buffer.size() && !flushWrites(stream)) return false;
        const std::size_t chunk = std::min(count - done, stream.buffer.size() - stream.writeLength);
        std::memcpy(stream.buffer.data() + stream.writeLength, data + done, chunk);
        stream.writeLength += chunk;
        done += chunk;
    }
    // A newline anywhere sends out everything waiting, including what follows it: "ab\ncd" leaves
    // no "cd" behind.
    const bool lineEnded = std::memchr(data, '\n', count) != nullptr;
    if (stream.buffering == Buffering::kNone || (stream.buffering == Buffering::kLine && lineEnded)) {
        return flushWrites(stream);
    }
    return true;
}

}  // namespace

dos::FILE* dos::out() { return &g_standardOutput; }
dos::FILE* dos::err() { return &g_standardError; }

dos::FILE* dos::fopen(const char* path, const char* mode) {
    const ModeFlags flags = parseMode(mode);
    if (!flags.valid) {
        runtime::setLastError(kErrorInvalidArgument);
        return nullptr;
    }
    const int handle = dos::open(path, flags.access, kPermissionRead | kPermissionWrite);
    if (handle < 0) return nullptr;
    auto* stream = new FILE{};
    stream->handle = handle;
    // With '+', parseMode leaves kOpenReadWrite as the access value, which turns on both canRead
    // and canWrite.
    stream->canRead = (flags.access & (kOpenReadOnly | kOpenReadWrite)) != 0;
    stream->canWrite = (flags.access & (kOpenWriteOnly | kOpenReadWrite)) != 0;
    stream->text = (flags.access & kOpenBinary) == 0;
    g_openStreams.push_back(stream);
    return stream;
}

int dos::fclose(FILE* stream) {
    if (!isRegistered(stream)) {
        runtime::setLastError(kErrorBadHandle);
        return kEndOfFile;
    }
    const bool flushed = fflush(stream) == 0;
    // The handle stays open, so a standard stream can still be written to after fclose.
    if (stream->standard) return flushed ? 0 : kEndOfFile;
    const bool closed = dos::close(stream->handle) == 0;
    // The stream goes even when the flush or the close failed, so the caller must not use the
    // pointer again whatever the result. It has to leave the list before the delete, or
    // flushAllStreams would follow a dangling pointer.
    g_openStreams.erase(std::find(g_openStreams.begin(), g_openStreams.end(), stream));
    delete stream;
    return flushed && closed ? 0 : kEndOfFile;
}

int dos::fflush(FILE* stream) {
    if (stream == nullptr) {
        runtime::flushAllStreams();
        return 0;
    }
    // Read-ahead is kept: flushing a stream that is reading changes nothing.
    if (stream->direction != Direction::kWriting) return 0;
    return flushWrites(*stream) ? 0 : kEndOfFile;
}

int dos::fgetc(FILE* stream) {
    if (!startReading(*stream)) return kEndOfFile;
    return nextByte(*stream);
}

char* dos::fgets(char* buffer, int size, FILE* stream) {
    if (size <= 0 || !startReading(*stream)) return nullptr;
    int length = 0;
    while (length < size - 1) {
        const int byte = nextByte(*stream);
        if (byte == kEndOfFile) break;
        buffer[length++] = static_cast<char>(byte);
        if (byte == '\n') break;
    }
    // A size of 1 has room only for the terminator, so it yields an empty string without reading a
    // byte. With a size of 5, "abcdef\n" comes as "abcd" and then "ef\n".
    if (length == 0 && size > 1) return nullptr;
    buffer[length] = '\0';
    return buffer;
}

std::size_t dos::fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
    if (size == 0 || count == 0 || !startReading(*stream)) return 0;
    auto* bytes = static_cast<char*>(buffer);
    const std::size_t wanted = size * count;
    std::size_t done = 0;
    while (done < wanted) {
        if (stream->readPosition == stream->readLength && !refill(*stream)) break;
        const std::size_t chunk = std::min(wanted - done, stream->readLength - stream->readPosition);
        std::memcpy(bytes + done, stream->buffer.data() + stream->readPosition, chunk);
        stream->readPosition += chunk;
        done += chunk;
    }
    // Only whole elements count: 10 bytes read with a size of 4 give 2, though the last 2 bytes
    // are in the caller's buffer and used up.
    return done / size;
}

int dos::fputc(int character, FILE* stream) {
    const char byte = static_cast<char>(character);
    return putBytes(*stream, &byte, 1) ? static_cast<unsigned char>(byte) : kEndOfFile;
}

int dos::fputs(const char* text, FILE* stream) {
    return putBytes(*stream, text, std::strlen(text)) ? 0 : kEndOfFile;
}

std::size_t dos::fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
    if (size == 0 || count == 0) return 0;
    // All or nothing: a failure returns 0 even if some of the bytes were already written.
    return putBytes(*stream, static_cast<const char*>(buffer), size * count) ? count : 0;
}

int dos::feof(FILE* stream) { return stream->endOfFile ? 1 : 0; }
int dos::ferror(FILE* stream) { return stream->error ? 1 : 0; }

int dos::vfprintf(FILE* stream, const char* format, std::va_list arguments) {
    // The text is built in full first, so an unbuffered stream is flushed once for a short message
    // rather than for each piece of the format.
    const std::string text = pc::format::formatted(format, arguments);
    return putBytes(*stream, text.data(), text.size()) ? static_cast<int>(text.size()) : kEndOfFile;
}

int dos::fprintf(FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int result = vfprintf(stream, format, arguments);
    va_end(arguments);
    return result;
}

int dos::printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int result = vfprintf(out(), format, arguments);
    va_end(arguments);
    return result;
}

void dos::runtime::flushAllStreams() {
    // The pointers here are never null, so fflush does not call back into this function. Its
    // results are ignored, so one failing stream does not keep the others from being flushed.
    for (FILE* stream : g_openStreams) fflush(stream);
    fflush(&g_standardOutput);
    fflush(&g_standardError);
}
