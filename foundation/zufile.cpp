#include "zufile.h"

#include "zuansi.h"
#include "zuerror.h"
#include "zuobject.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZU_IDENT("zufile.cpp", "1.1", "2026-12-27");

namespace {

zutest::ZuWriteHook writeHook = nullptr;

ssize_t systemWrite(int descriptor, const void* buffer, std::size_t size) {
    return writeHook ? writeHook(descriptor, buffer, size) : ::write(descriptor, buffer, size);
}

std::uint64_t joinOffset(std::uint32_t low, std::uint32_t high) { return (std::uint64_t{high} << 32) | low; }

int descriptorOf(ZuFileHandle handle) { return static_cast<int>(handle) - 1; }

// UTF-16 path to a UTF-8 one of at most size bytes; 1 after posting 1512 when it does not fit.
int narrowPath(const char16_t* path, char* out, std::size_t size) {
    if (!path) {
        out[0] = 0;
        return 0;
    }
    ZuAnsiOutcome outcome = ZuAnsiOutcome::Complete;
    std::int32_t n = zuWideToMultiByte(ZuCodePageUtf8, path, -1, out, static_cast<std::int32_t>(size), &outcome);
    if (n <= 0) {
        postMessageError(ZuMsgFileNameTooLong);
        out[0] = 0;
        return 1;
    }
    return 0;
}

int widenPath(const char* path, char16_t* out, std::size_t size) {
    ZuAnsiOutcome outcome = ZuAnsiOutcome::Complete;
    std::int32_t n = zuMultiByteToWide(ZuCodePageUtf8, path, -1, out, static_cast<std::int32_t>(size), &outcome);
    if (n <= 0) {
        postMessageError(ZuMsgFileNameTooLong);
        return 1;
    }
    return 0;
}

int seekTo(int descriptor, std::uint64_t offset) {
    if (offset == ZuCurrentOffset) {
        return 0;
    }
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) {
        // A failed seek must not let the transfer run at whatever offset the file was left at.
        postFileError(offset > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno, nullptr);
        return 1;
    }
    return 0;
}

// Makes a new, empty temporary file exclusively (mode 0600) and keeps it open: reopening it
// by name would leave a window in which another process could put something there.
int makeTemporaryFile(char* path, int* descriptor) {
    const char* directory = temporaryDirectory();
    std::size_t length = std::strlen(directory);
    bool slash = length > 0 && directory[length - 1] == '/';
    if (length + (slash ? 0 : 1) + 8 >= ZuMaxPath) {
        postFileError(ENAMETOOLONG, directory);
        return 1;
    }
    char name[ZuMaxPath];
    std::memcpy(name, directory, length);
    std::memcpy(name + length, slash ? "zuXXXXXX" : "/zuXXXXXX", slash ? 9 : 10);
    int fd = ::mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        return 1;
    }
    std::memcpy(path, name, std::strlen(name) + 1);
    *descriptor = fd;
    return 0;
}

int openPrepared(const char* path, int mode) { return ::open(path, mode | O_CLOEXEC, 0666); }

} // namespace

const char* temporaryDirectory() {
    const char* value = std::getenv("TMPDIR");
    return value && *value ? value : "/tmp";
}

void zutest::setFileWriteHook(ZuWriteHook hook) { writeHook = hook; }

void postFileError(int code, const char* name) {
    const char* shown = name ? name : "";
    switch (code) {
    case 2:
        postMessageError(ZuMsgFileNotFound)->addParamA(shown)->nativeError = code;
        break;
    case 9:
        postMessageError(ZuMsgFileBadHandle)->nativeError = code;
        break;
    case 12:
        postMessageError(ZuMsgFileNoMemory)->nativeError = code;
        break;
    case 13:
        postMessageError(ZuMsgFileAccessDenied)->addParamA(shown)->nativeError = code;
        break;
    case 24:
        postMessageError(ZuMsgFileTooManyOpen)->nativeError = code;
        break;
    case 36:
        postMessageError(ZuMsgFileNameTooLong)->nativeError = code;
        break;
    default:
        postMessageError(ZuMsgFileError)->addSignedParam(code)->nativeError = code;
        break;
    }
}

void postFileErrorW(int code, const char16_t* name) {
    char narrow[ZuMaxPath * 3];
    if (!name || narrowPath(name, narrow, sizeof narrow)) {
        narrow[0] = 0;
    }
    postFileError(code, narrow);
}

int prepareVolumePath(const char* path, char* output, std::size_t size, bool) {
    std::size_t n = std::strlen(path);
    if (n >= size) {
        postFileError(ENAMETOOLONG, path);
        return 1;
    }
    for (std::size_t i = 0; i <= n; ++i) {
        output[i] = path[i] == '\\' ? '/' : path[i];
    }
    return 0;
}

int prepareVolumePathW(const char16_t* path, char16_t* output, std::size_t size, bool) {
    std::size_t n = strLenW(path);
    if (n >= size) {
        postFileErrorW(ENAMETOOLONG, path);
        return 1;
    }
    for (std::size_t i = 0; i <= n; ++i) {
        output[i] = path[i] == u'\\' ? u'/' : path[i];
    }
    return 0;
}

int openFile(char* path, std::uint32_t flags, ZuFileHandle* handle) {
    *handle = 0;
    bool create = flags & ZuFileCreate;
    std::uint16_t failure = create ? ZuMsgFileCreateFailed : ZuMsgFileOpenFailed;
    int fd = -1;
    if (flags & (ZuFileTemporary | ZuFileTemporaryOtherDrive)) {
        if (makeTemporaryFile(path, &fd)) {
            if (currentErrorNumber() != ZuMsgFileNameTooLong) {
                postMessageError(failure)->addParamA(temporaryDirectory())->nativeError = errno;
            }
            return 1;
        }
        // The new file is empty and ours; only the flags that change how it is used apply.
        if (flags & ZuFileAppend) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
        }
    } else {
        char prepared[ZuMaxPath];
        if (prepareVolumePath(path, prepared, sizeof prepared, true)) {
            return 1;
        }
        int mode;
        if (create) {
            mode = O_RDWR | O_CREAT | O_TRUNC | ((flags & ZuFileExclusive) ? O_EXCL : 0);
        } else {
            mode = ((flags & ZuFileReadWrite) ? O_RDWR : O_RDONLY) | ((flags & ZuFileCreateIfMissing) ? O_CREAT : 0) |
                   ((flags & ZuFileAppend) ? O_APPEND : 0);
        }
        fd = openPrepared(prepared, mode);
        if (fd < 0 && !create && (flags & ZuFileSearchPath) && !std::strchr(prepared, '/')) {
            int firstError = errno;
            const char* list = std::getenv("PATH");
            for (const char* p = list; fd < 0 && p && *p;) {
                const char* end = std::strchr(p, ':');
                std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
                std::size_t nameLength = std::strlen(prepared);
                bool slash = n > 0 && p[n - 1] == '/';
                if (n > 0 && n + (slash ? 0 : 1) + nameLength < ZuMaxPath) {
                    char candidate[ZuMaxPath];
                    std::memcpy(candidate, p, n);
                    std::size_t at = n;
                    if (!slash) {
                        candidate[at++] = '/';
                    }
                    std::memcpy(candidate + at, prepared, nameLength + 1);
                    fd = openPrepared(candidate, mode);
                    if (fd >= 0) {
                        std::memcpy(path, candidate, std::strlen(candidate) + 1);
                    }
                }
                p = end ? end + 1 : nullptr;
            }
            if (fd < 0) {
                errno = firstError;
            }
        } else if (fd >= 0) {
            std::memcpy(path, prepared, std::strlen(prepared) + 1);
        }
        if (fd < 0) {
            postMessageError(failure)->addParamA(path)->nativeError = errno;
            return 1;
        }
    }
    if (flags & ZuFileDeleteOnClose) {
        ::unlink(path);
    }
    *handle = static_cast<ZuFileHandle>(fd) + 1;
    return 0;
}

int openFileW(char16_t* path, std::uint32_t flags, ZuFileHandle* handle) {
    *handle = 0;
    char narrow[ZuMaxPath];
    if (narrowPath(path, narrow, sizeof narrow)) {
        return 1;
    }
    if (openFile(narrow, flags, handle)) {
        return 1;
    }
    if (widenPath(narrow, path, ZuMaxPath)) {
        closeFile(*handle);
        *handle = 0;
        return 1;
    }
    return 0;
}

int closeFile(ZuFileHandle handle) {
    if (handle == 0) {
        return 0;
    }
    if (::close(descriptorOf(handle)) != 0) {
        postFileError(errno, nullptr);
        return 1;
    }
    return 0;
}

int readFile(ZuFileHandle handle, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* bytesRead) {
    *bytesRead = 0;
    int fd = descriptorOf(handle);
    if (seekTo(fd, offset)) {
        return 1;
    }
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        postFileError(errno, nullptr);
        return 1;
    }
    *bytesRead = static_cast<std::size_t>(n);
    return 0;
}

int readFile(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, void* buffer, std::size_t size,
             std::size_t* bytesRead) {
    return readFile(handle, joinOffset(offsetLow, offsetHigh), buffer, size, bytesRead);
}

int writeFile(ZuFileHandle handle, std::uint64_t offset, const void* buffer, std::size_t size) {
    int fd = descriptorOf(handle);
    if (seekTo(fd, offset)) {
        return 1;
    }
    auto* bytes = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        std::size_t piece = size < ZuWritePiece ? size : ZuWritePiece;
        ssize_t n;
        do {
            n = systemWrite(fd, bytes, piece);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            postFileError(errno, nullptr);
            return 1;
        }
        if (static_cast<std::size_t>(n) != piece) {
            // A regular file takes a piece short only when the device is full.
            if (n > 0) {
                postMessageError(ZuMsgFileError)->addSignedParam(ENOSPC)->nativeError = ENOSPC;
            } else {
                postMessageError(ZuMsgFileNothingWritten);
            }
            return 1;
        }
        bytes += piece;
        size -= piece;
    }
    return 0;
}

int writeFile(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, const void* buffer,
              std::size_t size) {
    return writeFile(handle, joinOffset(offsetLow, offsetHigh), buffer, size);
}

int writeTextAsMultibyte(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, const char16_t* text,
                         std::size_t length, bool utf8) {
    if (length == 0) {
        return seekTo(descriptorOf(handle), joinOffset(offsetLow, offsetHigh));
    }
    if (length > 0x7FFFFFFF / 4) {
        postMessageError(ZuMsgFileNoMemory);
        return 1;
    }
    std::uint32_t codePage = utf8 ? ZuCodePageUtf8 : ZuCodePageAnsi;
    auto units = static_cast<std::int32_t>(length);
    char local[1536];
    char* buffer = local;
    std::int32_t n = zuWideToMultiByte(codePage, text, units, local, sizeof local);
    if (n == 0) {
        std::int32_t needed = zuWideToMultiByte(codePage, text, units, nullptr, 0);
        if (needed <= 0) {
            postMessageError(ZuMsgFileError)->addSignedParam(EILSEQ);
            return 1;
        }
        buffer = static_cast<char*>(zuMalloc(static_cast<std::size_t>(needed)));
        if (!buffer) {
            return 1;
        }
        n = zuWideToMultiByte(codePage, text, units, buffer, needed);
    }
    int result = writeFile(handle, offsetLow, offsetHigh, buffer, static_cast<std::size_t>(n));
    if (buffer != local) {
        zuFree(buffer);
    }
    return result;
}

std::int64_t seekFile64(ZuFileHandle handle, std::uint32_t offsetLow, std::uint32_t offsetHigh, int origin) {
    off_t at = ::lseek(descriptorOf(handle), static_cast<off_t>(joinOffset(offsetLow, offsetHigh)), origin);
    if (at == static_cast<off_t>(-1)) {
        postFileError(errno, nullptr);
        return -1;
    }
    return at;
}

int setFileSize(ZuFileHandle handle, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX) || ::ftruncate(descriptorOf(handle), static_cast<off_t>(size))) {
        postFileError(size > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno, nullptr);
        return 1;
    }
    return 0;
}

int truncateFile(const char* path, std::uint64_t size) {
    char prepared[ZuMaxPath];
    if (prepareVolumePath(path, prepared, sizeof prepared, true)) {
        return 1;
    }
    int fd = ::open(prepared, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        postFileError(errno, path);
        return 1;
    }
    int result = 0;
    if (size > static_cast<std::uint64_t>(INT64_MAX) || ::ftruncate(fd, static_cast<off_t>(size))) {
        postFileError(size > static_cast<std::uint64_t>(INT64_MAX) ? EINVAL : errno, path);
        result = 1;
    }
    if (::close(fd) != 0 && result == 0) {
        postFileError(errno, path);
        result = 1;
    }
    return result;
}

int deleteFile(const char* path) {
    char prepared[ZuMaxPath];
    if (prepareVolumePath(path, prepared, sizeof prepared, true)) {
        return 1;
    }
    struct stat info;
    if ((::unlink(prepared) != 0 && errno != ENOENT) || ::lstat(prepared, &info) == 0) {
        postMessageError(ZuMsgFileDeleteFailed)->addParamA(path)->nativeError = errno;
        return 1;
    }
    return 0;
}

int deleteFileW(const char16_t* path) {
    char narrow[ZuMaxPath];
    if (narrowPath(path, narrow, sizeof narrow)) {
        return 1;
    }
    return deleteFile(narrow);
}

int renameFileW(const char16_t* oldPath, const char16_t* newPath) {
    char from[ZuMaxPath];
    char to[ZuMaxPath];
    char preparedFrom[ZuMaxPath];
    char preparedTo[ZuMaxPath];
    if (narrowPath(oldPath, from, sizeof from) || narrowPath(newPath, to, sizeof to) ||
        prepareVolumePath(from, preparedFrom, sizeof preparedFrom, true) ||
        prepareVolumePath(to, preparedTo, sizeof preparedTo, true)) {
        return 1;
    }
    if (::rename(preparedFrom, preparedTo) != 0) {
        postMessageError(ZuMsgFileRenameFailed)->addParamA(from)->addParamA(to)->nativeError = errno;
        return 1;
    }
    return 0;
}

int fileKind(const char* path) {
    if (equalStr(path, "..")) {
        return ZuFileKindDirectory;
    }
    char prepared[ZuMaxPath];
    if (std::strlen(path) >= sizeof prepared) {
        return ZuFileKindMissing;
    }
    prepareVolumePath(path, prepared, sizeof prepared, true);
    struct stat info;
    if (::stat(prepared, &info) != 0) {
        return ZuFileKindMissing;
    }
    if (S_ISDIR(info.st_mode)) {
        return ZuFileKindDirectory;
    }
    // The owner's write bit stands for the read-only attribute.
    return (info.st_mode & S_IWUSR) ? ZuFileKindFile : ZuFileKindReadOnly;
}

int fileKindW(const char16_t* path) {
    char narrow[ZuMaxPath];
    ZuAnsiOutcome outcome = ZuAnsiOutcome::Complete;
    if (zuWideToMultiByte(ZuCodePageUtf8, path, -1, narrow, sizeof narrow, &outcome) <= 0) {
        return ZuFileKindMissing;
    }
    return fileKind(narrow);
}

int fileExists(const char* path) {
    int kind = fileKind(path);
    return kind == ZuFileKindFile || kind == ZuFileKindReadOnly;
}

int fileExistsW(const char16_t* path) {
    int kind = fileKindW(path);
    return kind == ZuFileKindFile || kind == ZuFileKindReadOnly;
}

int getFileInfo(const char* path, char* dateText, std::uint64_t* size, std::size_t dateSize) {
    char prepared[ZuMaxPath];
    if (prepareVolumePath(path, prepared, sizeof prepared, true)) {
        return 1;
    }
    struct stat info;
    if (::stat(prepared, &info) != 0) {
        postFileError(errno, path);
        return 1;
    }
    std::tm parts{};
    time_t when = info.st_mtime;
    ::gmtime_r(&when, &parts);
    if (dateText && dateSize > 0) {
        std::snprintf(dateText, dateSize, "%02i/%02i/%04i", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900);
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

int getFileInfoW(const char16_t* path, char16_t* dateText, std::uint64_t* size, std::size_t dateSize) {
    char narrow[ZuMaxPath];
    if (narrowPath(path, narrow, sizeof narrow)) {
        return 1;
    }
    char date[32];
    if (getFileInfo(narrow, date, size, sizeof date)) {
        return 1;
    }
    if (dateText && dateSize > 0) {
        std::size_t i = 0;
        for (; date[i] && i + 1 < dateSize; ++i) {
            dateText[i] = static_cast<char16_t>(date[i]);
        }
        dateText[i] = 0;
    }
    return 0;
}

namespace {

template <typename Unit> bool isSeparator(Unit c) { return c == '/' || c == '\\'; }

// The joined, folded path into output (capacity units); false when it does not fit.
template <typename Unit>
bool completePath(const Unit* path, const Unit* directory, Unit* output, std::size_t capacity) {
    std::size_t at = 0;
    auto put = [&](Unit c) {
        if (at + 1 >= capacity) {
            return false;
        }
        output[at++] = c;
        return true;
    };
    if (!isSeparator(path[0]) && directory) {
        for (const Unit* d = directory; *d; ++d) {
            if (!put(*d)) {
                return false;
            }
        }
        if (at == 0 || output[at - 1] != '/') {
            if (!put('/')) {
                return false;
            }
        }
    }
    for (const Unit* p = path; *p; ++p) {
        if (!put(isSeparator(*p) ? Unit('/') : *p)) {
            return false;
        }
    }
    output[at] = 0;
    // Each "/../" removes itself and the directory before it; at the root it only removes itself.
    for (;;) {
        std::size_t i = 0;
        while (i + 3 < at &&
               !(output[i] == '/' && output[i + 1] == '.' && output[i + 2] == '.' && output[i + 3] == '/')) {
            ++i;
        }
        if (i + 3 >= at) {
            break;
        }
        std::size_t start = i;
        while (start > 0 && output[start - 1] != '/') {
            --start;
        }
        std::size_t removeFrom = start > 0 ? start - 1 : 0;
        if (start == 0) {
            removeFrom = i;
        }
        std::size_t removeTo = i + 3;
        for (std::size_t k = removeTo; k <= at; ++k) {
            output[removeFrom + (k - removeTo)] = output[k];
        }
        at -= removeTo - removeFrom;
    }
    return true;
}

} // namespace

int makeFullPath(char* path, bool, std::size_t size) {
    char directory[4096];
    const char* cwd = nullptr;
    if (!isSeparator(path[0])) {
        cwd = ::getcwd(directory, sizeof directory);
        if (!cwd) {
            postFileError(errno, path);
            return 1;
        }
    }
    char result[4096];
    if (!completePath(path, cwd, result, size < sizeof result ? size : sizeof result)) {
        postFileError(ENAMETOOLONG, path);
        return 1;
    }
    std::memcpy(path, result, std::strlen(result) + 1);
    return 0;
}

int makeFullPathW(char16_t* path, std::size_t size) {
    char16_t directory[4096];
    const char16_t* cwd = nullptr;
    if (!isSeparator(path[0])) {
        char narrow[4096];
        if (!::getcwd(narrow, sizeof narrow)) {
            postFileErrorW(errno, path);
            return 1;
        }
        if (widenPath(narrow, directory, 4096)) {
            return 1;
        }
        cwd = directory;
    }
    char16_t result[4096];
    if (!completePath<char16_t>(path, cwd, result, size < 4096 ? size : 4096)) {
        postFileErrorW(ENAMETOOLONG, path);
        return 1;
    }
    std::memcpy(path, result, (strLenW(result) + 1) * sizeof(char16_t));
    return 0;
}

int composePathW(char16_t* output, const char16_t* directory, const char16_t* name, const char16_t* defaultExtension) {
    char16_t work[ZuMaxPath * 2];
    std::size_t at = 0;
    std::size_t limit = ZuMaxPath;
    auto append = [&](const char16_t* text) {
        for (; text && *text; ++text) {
            if (at + 1 >= limit) {
                return false;
            }
            work[at++] = *text;
        }
        return true;
    };
    bool ok = true;
    if (!isSeparator(name[0]) && directory && directory[0]) {
        ok = append(directory);
        if (ok && !isSeparator(work[at - 1])) {
            ok = append(u"/");
        }
    }
    ok = ok && append(name);
    if (!ok) {
        postFileErrorW(ENAMETOOLONG, name);
        return 1;
    }
    while (at > 0 && work[at - 1] == u' ') {
        --at;
    }
    if (at > 0 && work[at - 1] == u'.' && !(at > 1 && work[at - 2] == u'.')) {
        --at;
    }
    work[at] = 0;
    if (defaultExtension && defaultExtension[0]) {
        std::size_t element = at;
        while (element > 0 && !isSeparator(work[element - 1])) {
            --element;
        }
        bool hasDot = false;
        for (std::size_t i = element; i < at; ++i) {
            hasDot = hasDot || work[i] == u'.';
        }
        if (!hasDot && at > element) {
            if (!append(u".") || !append(defaultExtension)) {
                postFileErrorW(ENAMETOOLONG, name);
                return 1;
            }
            work[at] = 0;
        }
    }
    if (makeFullPathW(work, ZuMaxPath)) {
        return 1;
    }
    std::memcpy(output, work, (strLenW(work) + 1) * 2);
    return 0;
}

int getCurrentDirectory(int, char* buffer, std::size_t size) {
    if (!::getcwd(buffer, size)) {
        postFileError(errno == ERANGE ? ENAMETOOLONG : errno, nullptr);
        return 1;
    }
    return 0;
}

int getCurrentDirectoryW(int drive, char16_t* buffer, std::size_t size) {
    char narrow[4096];
    if (getCurrentDirectory(drive, narrow, sizeof narrow)) {
        return 1;
    }
    return widenPath(narrow, buffer, size);
}

int currentDirectoryWithSlash(char* buffer, bool addSlash, std::size_t size) {
    if (getCurrentDirectory(0, buffer, size)) {
        return 1;
    }
    std::size_t n = std::strlen(buffer);
    if (addSlash && (n == 0 || buffer[n - 1] != '/')) {
        if (n + 2 > size) {
            postFileError(ENAMETOOLONG, buffer);
            return 1;
        }
        buffer[n] = '/';
        buffer[n + 1] = 0;
    }
    return 0;
}

void getLocalDateTime(std::uint16_t values[7]) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    ::localtime_r(&now.tv_sec, &parts);
    values[0] = static_cast<std::uint16_t>(parts.tm_mday);
    values[1] = static_cast<std::uint16_t>(parts.tm_mon + 1);
    values[2] = static_cast<std::uint16_t>(parts.tm_year + 1900);
    values[3] = static_cast<std::uint16_t>(parts.tm_hour);
    values[4] = static_cast<std::uint16_t>(parts.tm_min);
    values[5] = static_cast<std::uint16_t>(parts.tm_sec);
    values[6] = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

namespace {

// The arithmetic runs on astronomical years, in which the year before 1 is 0; the callers'
// years have no 0, -1 being the year before 1, so that -1, -5, -9 ... are the leap years
// before the era.
std::int64_t astronomicalYear(std::int32_t year) { return year < 0 ? std::int64_t(year) + 1 : year; }

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    std::int64_t q = value / divisor;
    return value % divisor < 0 ? q - 1 : q;
}

bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr std::int32_t monthAdjust[14] = {0, 0, 1, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6};

std::int64_t dayNumberOf(std::int64_t year, std::int64_t month, std::int64_t day) {
    std::int64_t y = year - 1;
    std::int64_t adjust = month >= 1 && month <= 13 ? monthAdjust[month] : 0;
    std::int64_t number = adjust + 30 * (month - 1) + 365 * y + floorDivide(y, 4) - floorDivide(y, 100) +
                          floorDivide(y, 400) + day + 1721425;
    if (month >= 3 && !isLeapYear(year)) {
        --number;
    }
    return number;
}

} // namespace

std::int32_t dateToDayNumber(std::int32_t year, std::int32_t month, std::int32_t day) {
    return static_cast<std::int32_t>(dayNumberOf(astronomicalYear(year), month, day));
}

void dayNumberToDate(std::int32_t dayNumber, std::int32_t* year, std::int32_t* month, std::int32_t* day) {
    std::int64_t days = std::int64_t(dayNumber) - 1721426;
    // 400 years hold 146097 days; the estimate is at most one year high or low.
    std::int64_t y = floorDivide(days * 400, 146097) + 1;
    while (dayNumberOf(y, 1, 1) > dayNumber) {
        --y;
    }
    while (dayNumberOf(y + 1, 1, 1) <= dayNumber) {
        ++y;
    }
    std::int32_t m = 12;
    while (m > 1 && dayNumberOf(y, m, 1) > dayNumber) {
        --m;
    }
    *year = static_cast<std::int32_t>(y < 1 ? y - 1 : y);
    *month = m;
    *day = static_cast<std::int32_t>(dayNumber - dayNumberOf(y, m, 1) + 1);
}

void appendCharW(char16_t* text, char16_t unit) {
    std::size_t n = strLenW(text);
    text[n] = unit;
    text[n + 1] = 0;
}

int equalStr(const char* first, const char* second) { return std::strcmp(first, second) == 0; }

char toUpperAscii(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; }
