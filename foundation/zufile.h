// Files and dates: the foundation's layer over POSIX file descriptors.
//
// A file handle is the descriptor plus one, so that 0 can mean "no file". Offsets are 64-bit;
// the forms that take an offset as two 32-bit halves treat all ones as "the current
// position" and skip the seek. Paths use '/' as the separator; '\' is accepted wherever a
// path is parsed or prepared and becomes '/'. Drive letters, volumes, OEM code pages and the
// upper-casing of names are Windows behaviours: here a prepared path is the path itself.
// 8-bit paths are passed to the system as they are; the UTF-16 forms use UTF-8 file names.
//
// Every failing operation posts a numbered message naming the file and returns 1 (or a
// null handle); nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

using ZuFileHandle = std::uint32_t;

// Open flags.
enum : std::uint32_t {
    ZuFileCreate = 0x1, // binary, read-write, created or truncated
    ZuFileReadWrite = 0x2, // else read only
    ZuFileCreateIfMissing = 0x4,
    ZuFileSearchPath = 0x10, // a name that cannot be opened is tried in each PATH directory
    ZuFileExclusive = 0x20, // with ZuFileCreate: fail when the file exists
    ZuFileTemporary = 0x40, // make a new temporary file first; the path buffer receives its name
    // On Windows "another fixed drive" than the temporary directory's. Linux has one tree, so
    // this is the same temporary directory as ZuFileTemporary.
    ZuFileTemporaryOtherDrive = 0x80,
    // Share modes have no mandatory form on POSIX; both are accepted and have no effect.
    ZuFileDenyWrite = 0x800,
    ZuFileDenyAll = 0x1000,
    ZuFileAppend = 0x4000,
    ZuFilePlainOpen = 0x20000000,
    // The name is removed right after the open, so the data lives as long as the descriptor.
    ZuFileDeleteOnClose = 0x40000000,
};

constexpr std::size_t ZuMaxPath = 260; // path buffers, NUL included
constexpr std::uint32_t ZuCurrentOffset32 = 0xFFFFFFFFu;
constexpr std::uint64_t ZuCurrentOffset = ~std::uint64_t{0};

// Messages of the file layer.
enum : std::uint16_t {
    ZuMsgFileCreateFailed = 1501,
    ZuMsgFileDeleteFailed = 1502,
    ZuMsgFileNoMemory = 1503,
    ZuMsgFileNothingWritten = 1506,
    ZuMsgFileBadHandle = 1507,
    ZuMsgFileAccessDenied = 1508,
    ZuMsgFileNotFound = 1509,
    ZuMsgFileNameTooLong = 1512,
    ZuMsgFileOpenFailed = 30040,
    ZuMsgFileError = 30041,
    ZuMsgFileRenameFailed = 30042,
    ZuMsgFileTooManyOpen = 30045,
};

// path is an in-out buffer of ZuMaxPath units: it receives the name actually opened (a
// temporary name, or the name found in a PATH directory).
int openFile(char* path, std::uint32_t flags, ZuFileHandle* handle);
int openFileW(char16_t* path, std::uint32_t flags, ZuFileHandle* handle);
// A handle of 0 is accepted and does nothing.
int closeFile(ZuFileHandle handle);

// One read; a short read is not an error.
int readFile(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, void* buffer, std::size_t size,
             std::size_t* bytesRead);
int readFile(ZuFileHandle handle, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* bytesRead);
// Writes in pieces of at most ZuWritePiece bytes; a piece written only in part fails.
constexpr std::size_t ZuWritePiece = 65534;
int writeFile(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, const void* buffer,
              std::size_t size);
int writeFile(ZuFileHandle handle, std::uint64_t offset, const void* buffer, std::size_t size);
// The text converted to UTF-8 (utf8 set) or to the ANSI code page, then written.
int writeTextAsMultibyte(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, const char16_t* text,
                         std::size_t length, bool utf8);
// The new position, or -1 after posting the error. origin is SEEK_SET, SEEK_CUR or SEEK_END.
std::int64_t seekFile64(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, int origin);
int setFileSize(ZuFileHandle handle, std::uint64_t size);
int truncateFile(const char* path, std::uint64_t size);

int deleteFile(const char* path);
int deleteFileW(const char16_t* path);
int renameFileW(const char16_t* oldPath, const char16_t* newPath);

enum : int { ZuFileKindMissing = 0, ZuFileKindFile = 1, ZuFileKindDirectory = 2, ZuFileKindReadOnly = 5 };
int fileKind(const char* path);
int fileKindW(const char16_t* path);
int fileExists(const char* path);
int fileExistsW(const char16_t* path);

// The size and the last-write date as "MM/DD/YYYY" in UTC (the stored time, not local time);
// 1 when the file is not found.
int getFileInfo(const char* path, char* dateText, std::uint64_t* size, std::size_t dateSize);
int getFileInfoW(const char16_t* path, char16_t* dateText, std::uint64_t* size, std::size_t dateSize);

// Completes a relative path with the current directory and folds every "/../" with the
// directory before it. A result that does not fit size units fails with 1512 and leaves
// the path as it was: a cut path would open, create or delete a different file.
int makeFullPath(char* path, bool oem, std::size_t size);
int makeFullPathW(char16_t* path, std::size_t size = ZuMaxPath);
// directory + name (an absolute name ignores the directory), trailing blanks and a single
// trailing dot removed, the default extension added to a last element without a dot, and
// the whole completed with makeFullPathW. output holds ZuMaxPath units.
int composePathW(char16_t* output, const char16_t* directory, const char16_t* name, const char16_t* defaultExtension);

// drive is accepted for its Windows meaning only: every drive is the current directory.
int getCurrentDirectory(int drive, char* buffer, std::size_t size = ZuMaxPath);
int getCurrentDirectoryW(int drive, char16_t* buffer, std::size_t size = ZuMaxPath);
int currentDirectoryWithSlash(char* buffer, bool addSlash, std::size_t size);
// The path as the system will see it ('\' becomes '/'); 1512 when it does not fit.
int prepareVolumePath(const char* path, char* output, std::size_t size, bool upperCase);
int prepareVolumePathW(const char16_t* path, char16_t* output, std::size_t size, bool upperCase);

// Maps an errno value to its message (see the table in zufile.cpp) naming the file.
void postFileError(int code, const char* name);
void postFileErrorW(int code, const char16_t* name);

// Local date and time as day, month, year, hour, minute, second, milliseconds.
void getLocalDateTime(std::uint16_t values[7]);

// Julian day numbers of the proleptic Gregorian calendar: 0001-01-01 is 1721426. There is
// no year 0 (0 is taken as -1): -0001-12-31 is 1721425, and -1 is a leap year.
std::int32_t dateToDayNumber(std::int32_t year, std::int32_t month, std::int32_t day);
// The exact inverse, before year 1 too.
void dayNumberToDate(std::int32_t dayNumber, std::int32_t* year, std::int32_t* month, std::int32_t* day);

void appendCharW(char16_t* text, char16_t unit);
int equalStr(const char* first, const char* second);
char toUpperAscii(char byte);

// The system temporary directory: $TMPDIR when set and not empty, else /tmp.
const char* temporaryDirectory();

namespace zutest {
// Replaces the system write for the calling process's file writes (null restores it), so
// tests can see the pieces and make a piece fail or come back short.
using ZuWriteHook = ssize_t (*)(int descriptor, const void* buffer, std::size_t size);
void setFileWriteHook(ZuWriteHook hook);
} // namespace zutest
