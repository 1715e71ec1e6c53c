#include "result.h"

#include "hsqlbytearrayinputstream.h"
#include "hsqlbytearrayoutputstream.h"
#include "resultdata.h"
#include "resultmetadata.h"
#include "rowinputbinary.h"
#include "rowoutputbinary.h"
#include "sforcediag.h"
#include "zuerror.h"
#include "zuobject.h"

#include <new>

ZU_IDENT("result.cpp", "1.1", "2027-01-04");

namespace {
// The fewest bytes an entry takes on the wire: a warning (two empty strings and a code) and
// a nested frame (its length, mode and session ids).
constexpr std::uint32_t MinWarningBytes = 12;
constexpr std::uint32_t MinFrameBytes = 16;

template <typename T> T* make() {
    void* block = zuMalloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}
template <typename T> void destroy(T* object) {
    if (object) {
        object->~T();
        zuFree(object);
    }
}

void replaceText(char16_t*& text, char16_t* fresh) {
    zuFree(text);
    text = fresh;
}

int refuseCount(const char* what, std::uint32_t count) {
    postSforceFailureNumber(what, static_cast<std::int32_t>(count));
    return 1;
}
} // namespace

bool hsqlIsReplyMode(std::int32_t mode) {
    switch (mode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 9:
    case 10:
    case 16:
    case 17:
    case 18:
    case 22:
    case 25:
    case 26:
        return true;
    default:
        return false;
    }
}

Result::Result(std::int32_t mode) : mode(mode) {}

void Result::freeChain() {
    while (next) {
        Result* after = next->next;
        next->next = nullptr;
        destroy(next);
        next = after;
    }
}

void Result::clear() {
    destroy(rows);
    rows = nullptr;
    destroy(metadata);
    metadata = nullptr;
    replaceText(text1, nullptr);
    replaceText(text2, nullptr);
    replaceText(text3, nullptr);
    freeChain();
}

// ---------------------------------------------------------------- requests

int Result::writeParameterSets(HsqlByteArrayOutputStream& out) {
    // Bulk rows carry no row limit and no block size of their own: the words are sent as 0
    // rather than whatever the previous request left.
    bool bulk = mode == HsqlMode::BulkRows;
    std::uint32_t p = metadata ? metadata->columnCount : 0;
    if (out.writeInt(bulk ? 0 : argument) || out.writeInt(statementId) || out.writeInt(bulk ? 0 : fetchSize) ||
        out.writeInt(callLimit) || out.writeInt(callLimitBehavior) || out.writeInt(readOnly) || out.writeInt(p)) {
        return 1;
    }
    for (std::uint32_t i = 0; i < p; ++i) {
        if (out.writeShort(static_cast<std::uint16_t>(metadata->rawTypes[i]))) {
            return 1;
        }
    }
    std::uint32_t at = out.count;
    if (out.writeInt(0)) {
        return 1;
    }
    if (p == 0 || !rowWriter) {
        return 0;
    }
    std::uint32_t sent = 0;
    if (rowWriter->writeRows(out, *metadata, &sent)) {
        return 1;
    }
    RowOutputBinary::writeIntAt(out, sent, at);
    return 0;
}

int Result::write(HsqlByteArrayOutputStream& out) {
    std::uint32_t start = out.count;
    if (RowOutputBinary::writeSize(out) || out.writeInt(mode) || out.writeInt(sessionId1) || out.writeInt(sessionId2)) {
        return 1;
    }
    int rc = 0;
    switch (mode) {
    case HsqlMode::BatchExecute:
    case HsqlMode::BulkRows:
    case HsqlMode::ExecutePrepared:
        rc = writeParameterSets(out);
        break;
    case HsqlMode::Fetch:
        rc = out.writeInt(statementId) || out.writeInt(fetchSize) || out.writeInt(callLimit) ||
             out.writeInt(callLimitBehavior);
        break;
    case HsqlMode::BulkPrepare:
    case HsqlMode::Prepare:
        // The option word is not the driver's to set: 0, not the previous request's word.
        rc = out.writeInt(0) || RowOutputBinary::writeString(out, text1, -3);
        break;
    case HsqlMode::BulkEnd:
        rc = out.writeInt(argument) || out.writeInt(statementId);
        break;
    case HsqlMode::Connect:
        rc = out.writeInt(argument) || RowOutputBinary::writeString(out, text1, -3) ||
             RowOutputBinary::writeString(out, text2, -3) || RowOutputBinary::writeString(out, text3, -3) ||
             out.writeInt(0) || out.writeInt(callLimit) || out.writeInt(callLimitBehavior) || out.writeInt(readOnly);
        break;
    case HsqlMode::Disconnect:
        break;
    case HsqlMode::EndTransaction:
        rc = out.writeInt(argument);
        break;
    case HsqlMode::ExecuteDirect:
        // No engine statement stands behind a direct execution: its id word is 0.
        rc = out.writeInt(argument) || out.writeInt(0) || RowOutputBinary::writeString(out, text1, -3) ||
             out.writeInt(callLimit) || out.writeInt(callLimitBehavior) || out.writeInt(readOnly);
        break;
    case HsqlMode::CloseStatement:
        rc = out.writeInt(statementId);
        break;
    case HsqlMode::SetAttribute:
        rc = out.writeInt(argument) ||
             (argument == HsqlMode::SavepointNameAttribute && RowOutputBinary::writeString(out, text1, -3));
        break;
    default:
        postSforceFailureNumber(" Result::write) invalid message mode: ", mode);
        return 1;
    }
    if (rc) {
        return 1;
    }
    RowOutputBinary::writeIntAt(out, out.count - start, start);
    return 0;
}

// ---------------------------------------------------------------- replies

int Result::readWarnings(HsqlByteArrayInputStream& in) {
    std::uint32_t n;
    if (in.readInt(&n)) {
        return 1;
    }
    if (n > in.remaining() / MinWarningBytes) {
        return refuseCount(" Result::readWarnings invalid warning count: ", n);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        char16_t* message = nullptr;
        char16_t* state = nullptr;
        std::uint32_t stateUnits = 0;
        std::uint32_t native = 0;
        int rc = in.readUtf8String(&message, nullptr) || in.readUtf8String(&state, &stateUnits) || in.readInt(&native);
        if (rc == 0) {
            ZuErrorList* list = currentErrorList();
            ZuError* record =
                list ? list->addToCurrent(list->newError(0, message, true, zuIndex(ZuSqlStateIndex::S01000),
                                                         static_cast<std::int32_t>(native)))
                     : nullptr;
            if (record && stateUnits == 5) {
                char narrow[6];
                bool ascii = true;
                for (int k = 0; k < 5; ++k) {
                    ascii = ascii && state[k] < 0x80;
                    narrow[k] = static_cast<char>(state[k]);
                }
                narrow[5] = 0;
                if (ascii) {
                    record->setSqlStateText(narrow);
                }
            }
        }
        zuFree(message);
        zuFree(state);
        if (rc) {
            return 1;
        }
    }
    return 0;
}

int Result::readTexts(HsqlByteArrayInputStream& in) {
    char16_t* fresh = nullptr;
    for (char16_t** text : {&text1, &text2, &text3}) {
        fresh = nullptr;
        int rc = in.readUtf8String(&fresh, nullptr);
        replaceText(*text, fresh);
        if (rc) {
            return 1;
        }
    }
    return 0;
}

int Result::readRows(HsqlByteArrayInputStream& in) {
    std::uint32_t r;
    if (in.readInt(&r)) {
        return 1;
    }
    // Each value takes at least its presence byte; rows without columns have no place here.
    std::uint32_t c = metadata->columnCount;
    if (c == 0 ? r != 0 : r > in.remaining() / c) {
        return refuseCount(" Result::process invalid row count: ", r);
    }
    if (rows) {
        if (rows->reinit(*metadata, r, in.remaining())) {
            return 1;
        }
    } else {
        rows = make<ResultData>();
        if (!rows || rows->init(*metadata, r, in.remaining())) {
            return 1;
        }
    }
    for (std::uint32_t i = 0; i < r; ++i) {
        if (RowInputBinary::readData(in, *rows, *metadata, i)) {
            return 1;
        }
    }
    return 0;
}

int Result::process(HsqlByteArrayInputStream& in) { return processAt(in, 0); }

int Result::processMulti(HsqlByteArrayInputStream& in) { return processMultiAt(in, 0); }

int Result::processAt(HsqlByteArrayInputStream& in, int depth) {
    std::uint32_t word;
    if (in.readInt(&word)) {
        return 1;
    }
    mode = static_cast<std::int32_t>(word);
    if (mode == 0) {
        return 1;
    }
    freeChain();
    if (mode == HsqlMode::Multi) {
        return processMultiAt(in, depth);
    }
    std::uint32_t id1, id2;
    if (in.readInt(&id1) || in.readInt(&id2)) {
        return 1;
    }
    sessionId1 = static_cast<std::int32_t>(id1);
    sessionId2 = static_cast<std::int32_t>(id2);
    if (!hsqlIsReplyMode(mode)) {
        postSforceFailureNumber(" Result::process) invalid message mode: ", mode & 0xFF);
        return 1;
    }
    switch (mode) {
    case HsqlMode::UpdateCount:
        if (readWarnings(in) || in.readInt(&word)) {
            return 1;
        }
        argument = static_cast<std::int32_t>(word);
        return 0;
    case HsqlMode::Error:
    case HsqlMode::Connect:
        if (readTexts(in) || in.readInt(&word)) {
            return 1;
        }
        statementId = static_cast<std::int32_t>(word);
        return 0;
    case HsqlMode::Data:
    case HsqlMode::ParameterDescription: {
        if (readWarnings(in) || in.readInt(&fetchSize)) {
            return 1;
        }
        destroy(metadata);
        metadata = make<ResultMetaData>();
        if (!metadata || metadata->read(in, mode, typeTable)) {
            return 1;
        }
        return readRows(in);
    }
    case HsqlMode::StatementId:
    case HsqlMode::CloseStatement:
        if (in.readInt(&word)) {
            return 1;
        }
        statementId = static_cast<std::int32_t>(word);
        return 0;
    case HsqlMode::BatchExecute: {
        std::uint32_t dropped, c;
        if (in.readInt(&dropped) || in.readInt(&word) || in.readInt(&fetchSize) || in.readInt(&dropped) ||
            in.readInt(&dropped) || in.readInt(&dropped) || in.readInt(&c)) {
            return 1;
        }
        statementId = static_cast<std::int32_t>(word);
        if (c > in.remaining() / 2) {
            return refuseCount(" Result::process invalid column count: ", c);
        }
        destroy(metadata);
        metadata = make<ResultMetaData>();
        if (!metadata || metadata->allocate(c)) {
            return 1;
        }
        for (std::uint32_t i = 0; i < c; ++i) {
            std::uint16_t raw;
            if (in.readShort(&raw)) {
                return 1;
            }
            metadata->rawTypes[i] = static_cast<std::int16_t>(raw);
            metadata->types[i] = hsqlMappedType(metadata->rawTypes[i]);
        }
        return readRows(in);
    }
    case HsqlMode::ConnectAck:
        if (readWarnings(in) || readTexts(in) || in.readInt(&word)) {
            return 1;
        }
        readOnly = static_cast<std::int32_t>(word);
        return 0;
    default: // the acknowledgements
        return 0;
    }
}

int Result::processMultiAt(HsqlByteArrayInputStream& in, int depth) {
    mode = HsqlMode::Multi;
    if (depth >= MaxNesting) {
        postSforceFailure(" Result::processMulti multi replies nested too deep");
        return 1;
    }
    std::uint32_t id1, id2, k;
    if (in.readInt(&id1) || in.readInt(&id2)) {
        return 1;
    }
    sessionId1 = static_cast<std::int32_t>(id1);
    sessionId2 = static_cast<std::int32_t>(id2);
    if (readWarnings(in) || in.readInt(&k)) {
        return 1;
    }
    if (k > in.remaining() / MinFrameBytes) {
        return refuseCount(" Result::processMulti invalid message count: ", k);
    }
    Result* last = nullptr;
    for (std::uint32_t i = 0; i < k; ++i) {
        std::uint32_t length;
        if (in.readInt(&length)) {
            return 1;
        }
        Result* part = make<Result>();
        if (!part) {
            return 1;
        }
        part->typeTable = typeTable;
        if (part->processAt(in, depth + 1)) {
            destroy(part);
            return 1;
        }
        (last ? last->next : next) = part;
        // A nested multi reply brings its own chain, which joins this one in order.
        for (last = part; last->next; last = last->next) {
        }
    }
    return 0;
}
