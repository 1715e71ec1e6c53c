#include "zutrace.h"

#include "zuvaluep.h"

#include "zuerror.h"
#include "zutext.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

// Masks byte ranges that end in ascending order without filling a masked byte twice in the
// usual case: a longer secret ending later can still begin before the last range.
struct MaskCursor {
    std::size_t runStart = 0;
    std::size_t maskedTo = 0;

    void cover(unsigned char* bytes, std::size_t start, std::size_t end) {
        if (start >= maskedTo) {
            fillBytes(bytes + start, '*', end - start);
            runStart = start;
        } else {
            if (start < runStart) {
                fillBytes(bytes + start, '*', runStart - start);
                runStart = start;
            }
            fillBytes(bytes + maskedTo, '*', end - maskedTo);
        }
        maskedTo = end;
    }
};

} // namespace

// The registered secrets as a byte trie with failure links: one pass over a block, one step
// a byte, finds every occurrence of every secret, however many are registered, and the
// node reached at the end of a block tells how much of it could still grow into one.
// Nodes are kept in one array (node 0 is the root, whose children are also indexed by
// byte); the array holds the secrets' bytes, so it is wiped whenever it is given back.
class ZuSecretMatcher : public ZuObject {
public:
    ZuSecretMatcher() = default;
    ~ZuSecretMatcher() override { clear(); }

    // 0 when added or already known; 1 when out of memory, the secrets as they were.
    int add(const unsigned char* bytes, std::size_t length);
    void clear();
    bool empty() const { return secretCount == 0; }
    // Links the trie after additions: once for a run of them, not once for each. Before
    // any step; never fails.
    void prepare() {
        if (!linked) {
            link();
        }
    }

    std::uint32_t step(std::uint32_t node, unsigned char byte) const {
        for (;;) {
            if (node == 0) {
                return rootNext[byte];
            }
            if (std::uint32_t next = child(node, byte)) {
                return next;
            }
            node = nodes[node].fail;
        }
    }
    // Length of the longest secret that ends where node stands; 0 for none.
    std::uint32_t matched(std::uint32_t node) const { return nodes ? nodes[node].matched : 0; }
    // The longest end of node's bytes that a further byte could still carry on to a secret.
    std::uint32_t openNode(std::uint32_t node) const { return nodes ? nodes[node].open : 0; }
    std::uint32_t depth(std::uint32_t node) const { return nodes ? nodes[node].depth : 0; }

    // Changes whenever the trie does: node numbers of another generation mean nothing.
    std::uint64_t generation = 1;

private:
    struct Node {
        std::uint32_t firstChild;
        std::uint32_t nextSibling;
        std::uint32_t fail;
        std::uint32_t open;
        std::uint32_t matched;
        std::uint32_t depth;
        unsigned char byte;
        bool ends;
    };

    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        for (std::uint32_t c = nodes[node].firstChild; c != 0; c = nodes[c].nextSibling) {
            if (nodes[c].byte == byte) {
                return c;
            }
        }
        return 0;
    }
    int reserve(std::size_t n);
    void link();

    Node* nodes = nullptr;
    // Breadth-first order for link; as large as the node array, so that linking never fails.
    std::uint32_t* order = nullptr;
    std::size_t nodeCount = 0;
    std::size_t capacity = 0;
    std::size_t secretCount = 0;
    bool linked = true;
    std::uint32_t rootNext[256] = {};
};

int ZuSecretMatcher::reserve(std::size_t n) {
    if (n <= capacity) {
        return 0;
    }
    if (n > 0xFFFFFFFFu) {
        allocationFailed();
        return 1;
    }
    std::size_t grown = capacity * 2 > n ? capacity * 2 : n;
    if (grown < 64) {
        grown = 64;
    }
    if (grown > 0xFFFFFFFFu) {
        grown = n;
    }
    auto* moreNodes = static_cast<Node*>(zuMalloc(grown * sizeof(Node)));
    auto* moreOrder = moreNodes ? static_cast<std::uint32_t*>(zuMalloc(grown * sizeof(std::uint32_t))) : nullptr;
    if (!moreOrder) {
        zuFree(moreNodes);
        return 1;
    }
    // Not realloc: the old block must be wiped before it goes back.
    if (nodes) {
        copyBytes(moreNodes, nodes, nodeCount * sizeof(Node));
        zeroBytes(nodes, capacity * sizeof(Node));
    }
    zuFree(nodes);
    zuFree(order);
    nodes = moreNodes;
    order = moreOrder;
    capacity = grown;
    return 0;
}

int ZuSecretMatcher::add(const unsigned char* bytes, std::size_t length) {
    // Room for the worst case first, so that a failure changes nothing.
    if (reserve((nodeCount == 0 ? 1 : nodeCount) + length)) {
        return 1;
    }
    if (nodeCount == 0) {
        nodes[0] = Node{};
        nodeCount = 1;
    }
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t next = node == 0 ? rootNext[bytes[i]] : child(node, bytes[i]);
        if (next == 0) {
            next = static_cast<std::uint32_t>(nodeCount++);
            nodes[next] = Node{};
            nodes[next].byte = bytes[i];
            nodes[next].depth = nodes[node].depth + 1;
            nodes[next].nextSibling = nodes[node].firstChild;
            nodes[node].firstChild = next;
            if (node == 0) {
                rootNext[bytes[i]] = next;
            }
        }
        node = next;
    }
    if (nodes[node].ends) {
        return 0;
    }
    nodes[node].ends = true;
    ++secretCount;
    linked = false;
    ++generation;
    return 0;
}

void ZuSecretMatcher::link() {
    // Breadth first: a node's failure link points to a shallower node, already linked.
    std::size_t head = 0;
    std::size_t tail = 0;
    order[tail++] = 0;
    while (head < tail) {
        std::uint32_t parent = order[head++];
        for (std::uint32_t c = nodes[parent].firstChild; c != 0; c = nodes[c].nextSibling) {
            Node& n = nodes[c];
            n.fail = parent == 0 ? 0 : step(nodes[parent].fail, n.byte);
            n.matched = n.ends ? n.depth : nodes[n.fail].matched;
            n.open = n.firstChild != 0 ? c : nodes[n.fail].open;
            order[tail++] = c;
        }
    }
    linked = true;
}

void ZuSecretMatcher::clear() {
    if (nodes) {
        zeroBytes(nodes, capacity * sizeof(Node));
    }
    zuFree(nodes);
    zuFree(order);
    nodes = nullptr;
    order = nullptr;
    nodeCount = 0;
    capacity = 0;
    secretCount = 0;
    linked = true;
    zeroWords(rootNext, 256);
    ++generation;
}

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
    delete secrets;
    if (heldBytes) {
        zeroBytes(heldBytes, heldCapacity);
    }
    zuFree(heldBytes);
    zuFree(heldMasked);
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
    if (!secrets) {
        secrets = new ZuSecretMatcher;
        if (!secrets) {
            return 1;
        }
    }
    return secrets->add(static_cast<const unsigned char*>(bytes), count);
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
    if (secrets) {
        secrets->clear();
    }
}

bool ZuTracing::hasSecretIn(const unsigned char* bytes, std::size_t count) const {
    ZuLock held(const_cast<ZuCriticalSection&>(secretLock));
    if (!secrets || secrets->empty()) {
        return false;
    }
    secrets->prepare();
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < count; ++i) {
        node = secrets->step(node, bytes[i]);
        if (secrets->matched(node)) {
            return true;
        }
    }
    return false;
}

std::size_t ZuTracing::maskSecrets(unsigned char* bytes, std::size_t count) const {
    ZuLock held(const_cast<ZuCriticalSection&>(secretLock));
    if (!secrets || secrets->empty()) {
        return 0;
    }
    secrets->prepare();
    // The longest secret ending at a byte covers every shorter one ending there, so masking
    // it at each byte masks every byte of every occurrence, overlapping ones included.
    std::size_t found = 0;
    MaskCursor mask;
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < count; ++i) {
        node = secrets->step(node, bytes[i]);
        if (std::uint32_t length = secrets->matched(node)) {
            mask.cover(bytes, i + 1 - length, i + 1);
            ++found;
        }
    }
    return found;
}

std::size_t ZuTracing::findSecrets(const unsigned char* head, std::size_t headCount, const unsigned char* block,
                                   std::size_t count, unsigned char* masked, std::size_t* open) const {
    *open = 0;
    ZuLock held(const_cast<ZuCriticalSection&>(secretLock));
    if (!secrets || secrets->empty()) {
        return 0;
    }
    secrets->prepare();
    // Starting from the root at the head is enough: whatever came before the head could not
    // begin a secret, or the caller would have held it back too.
    std::size_t found = 0;
    MaskCursor mask;
    std::uint32_t node = 0;
    auto scan = [&](const unsigned char* bytes, std::size_t n, std::size_t base) {
        for (std::size_t i = 0; i < n; ++i) {
            node = secrets->step(node, bytes[i]);
            if (std::uint32_t length = secrets->matched(node)) {
                if (masked) {
                    mask.cover(masked, base + i + 1 - length, base + i + 1);
                }
                ++found;
            }
        }
    };
    scan(head, headCount, 0);
    scan(block, count, headCount);
    *open = secrets->depth(secrets->openNode(node));
    return found;
}

int ZuTracing::reserveHeld(std::size_t n) {
    if (n <= heldCapacity) {
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(zuMalloc(n));
    auto* masked = bytes ? static_cast<unsigned char*>(zuMalloc(n)) : nullptr;
    if (!masked) {
        zuFree(bytes);
        return 1;
    }
    if (heldBytes) {
        copyBytes(bytes, heldBytes, heldCount);
        copyBytes(masked, heldMasked, heldCount);
        zeroBytes(heldBytes, heldCapacity);
    }
    zuFree(heldBytes);
    zuFree(heldMasked);
    heldBytes = bytes;
    heldMasked = masked;
    heldCapacity = n;
    return 0;
}

void ZuTracing::rescanHeldTail() {
    if (secrets) {
        secrets->prepare();
    }
    std::uint64_t generation = secrets ? secrets->generation : 0;
    if (generation == heldGeneration) {
        return;
    }
    // A secret registered (or dropped) meanwhile: find where the matcher stands after the
    // held bytes, and mask what they now hold. Masks already made stay.
    heldGeneration = generation;
    heldState = 0;
    if (!secrets) {
        return;
    }
    for (std::size_t i = 0; i < heldCount; ++i) {
        heldState = secrets->step(heldState, heldBytes[i]);
        if (std::uint32_t length = secrets->matched(heldState)) {
            fillBytes(heldMasked + i + 1 - length, 1, length);
        }
    }
}

int ZuTracing::write(const void* bytes, std::size_t count) {
    ZuLock streamHeld(lock);
    ZuLock secretsHeld(secretLock);
    auto* data = static_cast<const unsigned char*>(bytes);
    rescanHeldTail();
    bool watching = secrets && !secrets->empty();
    if (!watching && heldCount == 0) {
        return writeRaw(bytes, count);
    }
    // The held tail and the block as they go out, masked; made only when something is to be
    // masked or a tail has to go in front, so that a block without secrets is not copied.
    std::size_t total = heldCount + count;
    unsigned char* out = nullptr;
    auto makeOut = [&]() {
        out = static_cast<unsigned char*>(zuMalloc(total));
        if (out) {
            for (std::size_t i = 0; i < heldCount; ++i) {
                out[i] = heldMasked[i] ? '*' : heldBytes[i];
            }
            copyBytes(out + heldCount, data, count);
        }
        return out != nullptr;
    };
    if (heldCount > 0 && !makeOut()) {
        // Better no trace than a secret in it.
        return 1;
    }
    // The matcher carries on from the held tail, so a secret begun there is found here; as
    // nothing before the held tail could begin one, every occurrence lies inside out.
    std::uint32_t node = heldState;
    MaskCursor mask;
    for (std::size_t i = 0; watching && i < count; ++i) {
        node = secrets->step(node, data[i]);
        if (std::uint32_t length = secrets->matched(node)) {
            if (!out && !makeOut()) {
                return 1;
            }
            std::size_t end = heldCount + i + 1;
            mask.cover(out, end - length, end);
        }
    }
    std::uint32_t open = watching ? secrets->openNode(node) : 0;
    std::size_t keep = watching ? secrets->depth(open) : 0;
    if (reserveHeld(keep)) {
        if (out) {
            zeroBytes(out, total);
            zuFree(out);
        }
        return 1;
    }
    std::size_t pass = total - keep;
    // Moving down within the held bytes, so an ascending copy is safe.
    for (std::size_t i = 0; i < keep; ++i) {
        std::size_t at = pass + i;
        heldBytes[i] = at < heldCount ? heldBytes[at] : data[at - heldCount];
        heldMasked[i] = out && out[at] == '*';
    }
    heldCount = keep;
    heldState = open;
    int result = 0;
    if (pass > 0) {
        result = writeRaw(out ? out : data, pass);
    }
    if (out) {
        zeroBytes(out, total);
        zuFree(out);
    }
    return result;
}

int ZuTracing::releaseHeldTail() {
    ZuLock streamHeld(lock);
    ZuLock secretsHeld(secretLock);
    if (heldCount == 0) {
        return 0;
    }
    rescanHeldTail();
    for (std::size_t i = 0; i < heldCount; ++i) {
        if (heldMasked[i]) {
            heldBytes[i] = '*';
        }
    }
    int result = writeRaw(heldBytes, heldCount);
    zeroBytes(heldBytes, heldCount);
    heldCount = 0;
    heldState = 0;
    return result;
}

int ZuTracing::writeText(const char* text) { return write(text, std::strlen(text)); }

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

ZuFileTracing::~ZuFileTracing() { close(); }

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
    releaseHeldTail();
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
    // A trace holds what the connections sent and received: a file it creates is its
    // owner's alone from the start, whatever the umask. A file that is already there is
    // emptied and keeps the mode it has.
    int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        postTraceFileError(error, " ", fileName);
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
    int result = releaseHeldTail();
    zuFree(fileName);
    fileName = nullptr;
    if (file) {
        std::fflush(file);
    }
    return closeFileLocked() | result;
}

int ZuFileTracing::flush() {
    ZuLock held(lock);
    releaseHeldTail();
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
    releaseHeldTail();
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

int ZuMemoryTracing::close() { return releaseHeldTail(); }

int ZuMemoryTracing::flush() {
    releaseHeldTail();
    return 0;
}

// ---- ZuMemFileTracing

ZuMemFileTracing::~ZuMemFileTracing() { close(); }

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
    releaseHeldTail();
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
    int result = releaseHeldTail();
    return closeLocked() | result;
}

int ZuMemFileTracing::flush() {
    releaseHeldTail();
    return 0;
}
