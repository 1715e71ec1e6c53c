#include "zutrace.h"

#include "zuvaluep.h"

#include "zuerror.h"
#include "zutext.h"

#include <cerrno>
#include <cstring>

ZU_IDENT("zutrace.cpp", "1.1", "2026-12-27");

namespace {

// Digits only (after the reader's trimming); false for anything else, without a message:
// a tracer that cannot start leaves packet logging off quietly.
bool parseNumber(const ZuTraceOption& option, std::uint64_t* value) {
    if (option.length == 0) {
        return false;
    }
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < option.length; ++i) {
        char c = option.value[i];
        if (c < '0' || c > '9') {
            return false;
        }
        n = n > 0xFFFFFFFFull ? n : n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *value = n;
    return true;
}

// A size in KB as bytes; from 4194303 KB on the size is 4294967295 bytes.
bool parseKilobytes(const ZuTraceOption& option, std::uint32_t fallback, std::uint32_t* bytes) {
    if (!option.present() || option.length == 0) {
        *bytes = fallback;
        return true;
    }
    std::uint64_t kb;
    if (!parseNumber(option, &kb)) {
        return false;
    }
    *bytes = kb >= 4194303 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb * 1024);
    return true;
}

void postTraceFileError(std::int32_t code, const char* text, const char* value) {
    ZuError* error = postMessageError(ZuMsgTraceFileError)->addSignedParam(code);
    if (text) {
        error->appendTextA(text);
    }
    if (value) {
        error->appendTextA(value);
    }
}

const unsigned char* findBytes(const unsigned char* text, std::size_t n, const unsigned char* needle,
                               std::size_t length) {
    if (length == 0 || length > n) {
        return nullptr;
    }
    const void* found = ::memmem(text, n, needle, length);
    return static_cast<const unsigned char*>(found);
}

} // namespace

ZuTraceOptionReader::~ZuTraceOptionReader() { delete parser; }

int ZuTraceOptionReader::read(const char* text, ZuTraceOptions* options) {
    *options = ZuTraceOptions{};
    delete parser;
    parser = nullptr;
    if (!text) {
        return 0;
    }
    // The options are an attribute string; a repeated key keeps its first value.
    parser = new ZuValueParser(ZuSubString(text, ZuCharSetUtf8), ';', nullptr, 1);
    if (!parser) {
        return 1;
    }
    parser->setQuoteChars(0, 0, 0);
    if (parser->addIdentifierChars("_.()") || parser->parse()) {
        return 1;
    }
    struct Key {
        const char* name;
        ZuTraceOption ZuTraceOptions::*field;
    };
    static const Key keys[] = {
        {"ODBCTraceMode", &ZuTraceOptions::mode},
        {"TraceFile", &ZuTraceOptions::traceFile},
        {"ODBCTraceMaxNumFiles", &ZuTraceOptions::maxNumFiles},
        {"ODBCTraceMaxFileSize", &ZuTraceOptions::maxFileSize},
        {"ODBCTraceMemBuffSize", &ZuTraceOptions::memBuffSize},
        {"ODBCTraceFlush", &ZuTraceOptions::flush},
    };
    for (const Key& key : keys) {
        if (ZuString* value = parser->getValue(key.name)) {
            options->*key.field = ZuTraceOption{value->data ? value->data : "", value->length};
        }
    }
    return 0;
}

int readTraceOptions(const char* text, ZuTraceOptions* options, ZuTraceOptionReader& reader) {
    return reader.read(text, options);
}

// ---- ZuTracing

ZuTracing::~ZuTracing() {
    clearSecrets();
}

int ZuTracing::init(const char* options) {
    ZuTraceOptions read;
    ZuTraceOptionReader reader;
    if (readTraceOptions(options, &read, reader)) {
        return 1;
    }
    return init(read);
}

int ZuTracing::addSecret(const void* bytes, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    ZuLock held(secretLock);
    for (std::size_t i = 0; i < secretCount; ++i) {
        if (secrets[i].length == count && std::memcmp(secrets[i].bytes, bytes, count) == 0) {
            return 0;
        }
    }
    if (secretCount == MaxSecrets) {
        // The oldest secret makes room: a connection registers a handful, and the newest
        // ones are those of its current session.
        zeroBytes(secrets[0].bytes, secrets[0].length);
        zuFree(secrets[0].bytes);
        std::memmove(secrets, secrets + 1, sizeof(Secret) * (MaxSecrets - 1));
        --secretCount;
    }
    auto* copy = static_cast<unsigned char*>(zuMalloc(count));
    if (!copy) {
        return 1;
    }
    copyBytes(copy, bytes, count);
    secrets[secretCount++] = Secret{copy, count};
    return 0;
}

int ZuTracing::addSecretW(const char16_t* text, std::size_t length) {
    if (length == 0) {
        return 0;
    }
    // UTF-16LE form.
    auto* wide = static_cast<unsigned char*>(zuMalloc(length * 2));
    if (!wide) {
        return 1;
    }
    for (std::size_t i = 0; i < length; ++i) {
        wide[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        wide[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
    int result = addSecret(wide, length * 2);
    zeroBytes(wide, length * 2);
    zuFree(wide);
    // UTF-8 form.
    auto* narrow = static_cast<unsigned char*>(zuMalloc(length * 3));
    if (!narrow) {
        return 1;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            narrow[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            narrow[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            narrow[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            narrow[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            narrow[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            narrow[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            narrow[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            narrow[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            narrow[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            narrow[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    if (addSecret(narrow, n)) {
        result = 1;
    }
    zeroBytes(narrow, length * 3);
    zuFree(narrow);
    return result;
}

void ZuTracing::clearSecrets() {
    ZuLock held(secretLock);
    for (std::size_t i = 0; i < secretCount; ++i) {
        zeroBytes(secrets[i].bytes, secrets[i].length);
        zuFree(secrets[i].bytes);
        secrets[i] = Secret{};
    }
    secretCount = 0;
}

bool ZuTracing::hasSecretIn(const unsigned char* bytes, std::size_t count) const {
    ZuLock held(const_cast<ZuCriticalSection&>(secretLock));
    for (std::size_t i = 0; i < secretCount; ++i) {
        if (findBytes(bytes, count, secrets[i].bytes, secrets[i].length)) {
            return true;
        }
    }
    return false;
}

std::size_t ZuTracing::maskSecrets(unsigned char* bytes, std::size_t count) const {
    ZuLock held(const_cast<ZuCriticalSection&>(secretLock));
    std::size_t masked = 0;
    // Longest first, so that a secret containing a shorter one is masked whole.
    bool done[MaxSecrets] = {};
    for (std::size_t round = 0; round < secretCount; ++round) {
        std::size_t pick = MaxSecrets;
        for (std::size_t i = 0; i < secretCount; ++i) {
            if (!done[i] && (pick == MaxSecrets || secrets[i].length > secrets[pick].length)) {
                pick = i;
            }
        }
        if (pick == MaxSecrets) {
            break;
        }
        done[pick] = true;
        const Secret& s = secrets[pick];
        unsigned char* from = bytes;
        while (const unsigned char* hit =
                   findBytes(from, count - static_cast<std::size_t>(from - bytes), s.bytes, s.length)) {
            auto* at = const_cast<unsigned char*>(hit);
            fillBytes(at, '*', s.length);
            from = at + s.length;
            ++masked;
        }
    }
    return masked;
}

int ZuTracing::write(const void* bytes, std::size_t count) {
    auto* data = static_cast<const unsigned char*>(bytes);
    if (count == 0 || !hasSecretIn(data, count)) {
        return writeRaw(bytes, count);
    }
    auto* copy = static_cast<unsigned char*>(zuMalloc(count));
    if (!copy) {
        // Better no trace than a secret in it.
        return 1;
    }
    copyBytes(copy, data, count);
    maskSecrets(copy, count);
    int result = writeRaw(copy, count);
    zuFree(copy);
    return result;
}

int ZuTracing::writeText(const char* text) {
    return write(text, std::strlen(text));
}

ZuTracing* createTracing(const ZuTraceOptions& options) {
    std::uint64_t mode;
    if (!options.mode.present() || options.mode.length == 0) {
        postMessageError(ZuMsgTraceModeInvalid);
        return nullptr;
    }
    if (!parseNumber(options.mode, &mode)) {
        return nullptr;
    }
    switch (mode) {
    case 0:
        return new ZuFileTracing;
    case 1:
        return new ZuMemFileTracing;
    case 2:
        return new ZuMemoryTracing;
    default:
        postMessageError(ZuMsgTraceModeInvalid);
        return nullptr;
    }
}

ZuTracing* createTracing(const char* options) {
    ZuTraceOptions read;
    ZuTraceOptionReader reader;
    if (readTraceOptions(options, &read, reader)) {
        return nullptr;
    }
    return createTracing(read);
}

// ---- ZuFileTracing

ZuFileTracing::~ZuFileTracing() {
    close();
}

int ZuFileTracing::closeFileLocked() {
    if (!file) {
        return 0;
    }
    int result = 0;
    if (std::fclose(file) != 0) {
        postTraceFileError(errno, nullptr, nullptr);
        result = 1;
    }
    file = nullptr;
    return result;
}

int ZuFileTracing::init(const ZuTraceOptions& options) {
    ZuLock held(lock);
    closeFileLocked();
    zuFree(fileName);
    fileName = nullptr;
    counter = 0;
    bytesWritten = 0;

    std::uint64_t value;
    maxFiles = 10;
    counterWidth = 2;
    if (options.maxNumFiles.present() && options.maxNumFiles.length > 0) {
        if (!parseNumber(options.maxNumFiles, &value)) {
            return 1;
        }
        maxFiles = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
        counterWidth = static_cast<std::uint32_t>(options.maxNumFiles.length);
    }
    flushMode = 0;
    if (options.flush.present() && options.flush.length > 0) {
        if (!parseNumber(options.flush, &value)) {
            return 1;
        }
        flushMode = static_cast<std::uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
    }
    if (!options.traceFile.present() || options.traceFile.length == 0) {
        postTraceFileError(0, " No trace file", nullptr);
        return 1;
    }

    // Directory and base name, then the counter field, then the extension.
    const char* path = options.traceFile.value;
    std::size_t pathLength = options.traceFile.length;
    std::size_t baseStart = 0;
    for (std::size_t i = 0; i < pathLength; ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            baseStart = i + 1;
        }
    }
    std::size_t dot = pathLength;
    for (std::size_t i = pathLength; i > baseStart; --i) {
        if (path[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    bool hasExtension = dot < pathLength;
    std::size_t baseLength = dot - baseStart;
    bool tooLong = pathLength + counterWidth >= 261 || baseLength + counterWidth >= 130 ||
                   (!hasExtension && pathLength + counterWidth + 4 > 260);
    if (tooLong) {
        char shown[1024];
        copyStrNBounded(shown, sizeof shown, path, pathLength);
        postTraceFileError(0, " Trace file too long: ", shown);
        return 1;
    }
    const char* extension = hasExtension ? path + dot + 1 : "LOG";
    std::size_t extensionLength = hasExtension ? pathLength - dot - 1 : 3;
    std::size_t nameLength = dot + counterWidth + 1 + extensionLength;
    fileName = static_cast<char*>(zuMalloc(nameLength + 1));
    if (!fileName) {
        return 1;
    }
    for (std::size_t i = 0; i < dot; ++i) {
        fileName[i] = path[i] == '\\' ? '/' : path[i];
    }
    counterPosition = dot;
    fillBytes(fileName + dot, '0', counterWidth);
    fileName[dot + counterWidth] = '.';
    std::memcpy(fileName + dot + counterWidth + 1, extension, extensionLength);
    fileName[nameLength] = 0;

    std::uint32_t bytes;
    if (!parseKilobytes(options.maxFileSize, 10240u * 1024u, &bytes)) {
        return 1;
    }
    maxFileSize = bytes;
    return openNextFile();
}

int ZuFileTracing::openNextFile() {
    if (closeFileLocked()) {
        return 1;
    }
    ++counter;
    bytesWritten = 0;
    if (counter > maxFiles || counter == 0) {
        counter = 1;
    }
    fillBytes(fileName + counterPosition, '0', counterWidth);
    std::uint32_t c = counter;
    for (std::uint32_t i = counterWidth; i > 0 && c > 0; --i, c /= 10) {
        fileName[counterPosition + i - 1] = static_cast<char>('0' + c % 10);
    }
    file = std::fopen(fileName, "wb");
    if (!file) {
        postTraceFileError(errno, " ", fileName);
        return 1;
    }
    return 0;
}

int ZuFileTracing::writeRaw(const void* bytes, std::size_t count) {
    ZuLock held(lock);
    if (!file) {
        return 0;
    }
    // An empty file takes any block: rotating away from it would only empty the next file.
    if (bytesWritten > 0 && bytesWritten + count > maxFileSize && openNextFile()) {
        return 1;
    }
    if (count > 0 && std::fwrite(bytes, 1, count, file) != count) {
        postTraceFileError(errno ? errno : EIO, nullptr, nullptr);
        return 1;
    }
    bytesWritten += count;
    if (flushMode == 2) {
        std::fflush(file);
    }
    return 0;
}

int ZuFileTracing::close() {
    ZuLock held(lock);
    zuFree(fileName);
    fileName = nullptr;
    if (file) {
        std::fflush(file);
    }
    return closeFileLocked();
}

int ZuFileTracing::flush() {
    ZuLock held(lock);
    if (flushMode == 1 && file) {
        std::fflush(file);
    }
    return 0;
}

// ---- ZuMemoryTracing

ZuMemoryTracing::~ZuMemoryTracing() {
    zeroBytes(buffer, size);
    zuFree(buffer);
}

int ZuMemoryTracing::init(const ZuTraceOptions& options) {
    ZuLock held(lock);
    std::uint32_t bytes;
    if (!parseKilobytes(options.memBuffSize, 1024u * 1024u, &bytes)) {
        return 1;
    }
    zeroBytes(buffer, size);
    zuFree(buffer);
    buffer = nullptr;
    size = 0;
    fill = 0;
    if (bytes > 0) {
        buffer = static_cast<unsigned char*>(zuMalloc(bytes));
        if (!buffer) {
            return 1;
        }
    }
    size = bytes;
    return 0;
}

int ZuMemoryTracing::writeRaw(const void* bytes, std::size_t count) {
    ZuLock held(lock);
    auto* from = static_cast<const unsigned char*>(bytes);
    if (fill + count > size) {
        fill = 0;
        if (count > size) {
            from += count - size;
            count = size;
        }
    }
    if (count > 0) {
        copyBytes(buffer + fill, from, count);
        fill += count;
    }
    return 0;
}

// ---- ZuMemFileTracing

ZuMemFileTracing::~ZuMemFileTracing() {
    close();
}

int ZuMemFileTracing::closeLocked() {
    int result = 0;
    if (memory && files && memory->fill > 0 && files->writeRaw(memory->buffer, memory->fill)) {
        result = 1;
    }
    if (memory) {
        memory->fill = 0;
    }
    if (files && files->close()) {
        result = 1;
    }
    delete memory;
    delete files;
    memory = nullptr;
    files = nullptr;
    return result;
}

int ZuMemFileTracing::init(const ZuTraceOptions& options) {
    ZuLock held(lock);
    closeLocked();
    ZuTraceOptions fileOptions = options;
    fileOptions.flush = ZuTraceOption{"1", 1};
    memory = new ZuMemoryTracing;
    files = new ZuFileTracing;
    if (!memory || !files || memory->init(options) || files->init(fileOptions)) {
        delete memory;
        delete files;
        memory = nullptr;
        files = nullptr;
        return 1;
    }
    return 0;
}

int ZuMemFileTracing::writeRaw(const void* bytes, std::size_t count) {
    ZuLock held(lock);
    if (!memory || !files) {
        return 0;
    }
    auto* from = static_cast<const unsigned char*>(bytes);
    if (memory->fill + count > memory->size) {
        if (memory->fill > 0) {
            if (files->writeRaw(memory->buffer, memory->fill)) {
                return 1;
            }
            files->flush();
            memory->fill = 0;
        }
        if (memory->size == 0) {
            // No buffer to stage in: everything goes straight to the files.
            int result = files->writeRaw(from, count);
            files->flush();
            return result;
        }
        while (count > memory->size) {
            if (files->writeRaw(from, memory->size)) {
                return 1;
            }
            files->flush();
            from += memory->size;
            count -= memory->size;
        }
    }
    return memory->writeRaw(from, count);
}

int ZuMemFileTracing::close() {
    ZuLock held(lock);
    return closeLocked();
}
