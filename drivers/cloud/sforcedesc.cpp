// The cloud driver's implementation descriptors and the description of a result from the
// engine's column description.
#include "sforcedesc.h"

#include "resultmetadata.h"
#include "sforceconnection.h"
#include "sforcetypes.h"

#include "zuerror.h"
#include "zuobject.h"

#include <cstring>
#include <new>

ZU_IDENT("sforcedesc.cpp", "1.1", "2027-02-02");

// ---------------------------------------------------------------- records

SforceIRDRecord::~SforceIRDRecord() = default;
int SforceIRDRecord::copyFrom(const BaseRecord& source) { return BaseIRDRecord::copyFrom(source); }

SforceIPDRecord::~SforceIPDRecord() = default;
int SforceIPDRecord::copyFrom(const BaseRecord& source) { return BaseIPDRecord::copyFrom(source); }

SforceCofCRecord::~SforceCofCRecord() = default;
int SforceCofCRecord::copyFrom(const BaseRecord& source) { return BaseCofCRecord::copyFrom(source) ? 1 : 0; }

// ---------------------------------------------------------------- descriptors

namespace {
template <typename D> void releaseRecord0(D& descriptor, BaseRecord* record0) {
    // Record 0 lives inside the descriptor: the record array must not delete it.
    if (descriptor.records.count && descriptor.records.at(0) == record0) {
        descriptor.records.setAt(0, nullptr);
    }
}
} // namespace

SforceIRD::SforceIRD(BaseStatement* statement) : BaseIRD(statement), record0(this) { holdRecord0(&record0); }
SforceIRD::~SforceIRD() { releaseRecord0(*this, &record0); }

int SforceIRD::newRecord(std::uint32_t, BaseRecord** out) {
    *out = new SforceIRDRecord(this);
    return *out ? 0 : 1;
}

SforceIPD::SforceIPD(BaseStatement* statement) : BaseIPD(statement), record0(this, 0) { holdRecord0(&record0); }
SforceIPD::~SforceIPD() { releaseRecord0(*this, &record0); }

int SforceIPD::newRecord(std::uint32_t number, BaseRecord** out) {
    *out = new SforceIPDRecord(this, SQLSMALLINT(number));
    return *out ? 0 : 1;
}

SforceCofC::SforceCofC(BaseStatement* statement) : BaseCofC(statement) {}
SforceCofC::~SforceCofC() = default;

int SforceCofC::newRecord(std::uint32_t, BaseRecord** out) {
    *out = new SforceCofCRecord(this);
    return *out ? 0 : 1;
}

// ---------------------------------------------------------------- the statement's factories

BaseIRD* SforceStatement::createIRD() {
    auto* d = new SforceIRD(this);
    if (!d) {
        recordOutOfMemory();
    }
    return d;
}

BaseIPD* SforceStatement::createIPD() {
    auto* d = new SforceIPD(this);
    if (!d) {
        recordOutOfMemory();
    }
    return d;
}

BaseCofC* SforceStatement::createCofC() {
    auto* d = new SforceCofC(this);
    if (!d) {
        recordOutOfMemory();
    }
    return d;
}

// ---------------------------------------------------------------- the result description

namespace {
char16_t* copyText(const char16_t* text) {
    std::size_t n = 0;
    while (text[n]) {
        ++n;
    }
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (copy) {
        std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    }
    return copy;
}

bool empty(const char16_t* text) { return !text || !text[0]; }

void setCharacter(BaseIRDRecord& r, const DriverTypeRow& row, std::uint32_t size, const SforceConnection& c) {
    r.flags = row.flags;
    r.length = SQLLEN(size);
    if (c.wideCharacters) {
        r.octetLength = SQLLEN(size) * (c.constant2 == 3 ? 3 : 2);
    } else {
        r.octetLength = SQLLEN(size) * SQLLEN(c.maxBytesPerChar);
    }
}
} // namespace

void SforceStatement::forgetBorrowedNames() {
    if (!ird) {
        return;
    }
    for (std::uint32_t n = 1; n <= ird->recordCount(); ++n) {
        auto* r = static_cast<BaseIRDRecord*>(ird->record(n));
        if (!r) {
            continue;
        }
        if (r->nameBorrowed) {
            r->name = nullptr;
            r->nameBorrowed = false;
        }
        if (r->baseColumnBorrowed) {
            r->baseColumnName = nullptr;
            r->baseColumnBorrowed = false;
        }
        if (r->tableBorrowed) {
            r->tableName = nullptr;
            r->tableBorrowed = false;
        }
    }
}

void SforceStatement::replaceResultDescription(ResultMetaData* description) {
    if (description == resultDescription) {
        return;
    }
    if (resultDescription && (flagsA & ResultDescribed)) {
        // The records may borrow the old description's names: they are described again
        // from the new one.
        forgetBorrowedNames();
        flagsA &= ~std::uint32_t(ResultDescribed);
    }
    destroyResultDescription();
    resultDescription = description;
}

int SforceStatement::describeResult() {
    if (flagsA & ResultDescribed) {
        return 0;
    }
    if (!prepared && prepareOnEngine()) {
        return 1;
    }
    flagsA |= ResultDescribed;
    const ResultMetaData* md = resultDescription;
    std::uint32_t count = md ? md->columnCount : 0;
    resultColumnCount = std::uint16_t(count);
    // Fresh records: nothing of an earlier result's columns stays behind.
    if (ird->setRecordCount(0) || ird->setRecordCount(count)) {
        return 1;
    }
    if (!count) {
        return 0;
    }
    SforceConnection& c = sforceConnection();
    const DriverTypeRow* table = c.typeInfoTable;
    const bool wide = c.wideCharacters != 0;
    const bool copyNames = attributes.cursorType == SQL_CURSOR_STATIC;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* r = static_cast<BaseIRDRecord*>(ird->record(i + 1));
        r->updatable = SQL_ATTR_READWRITE_UNKNOWN;
        r->setConciseType(md->types[i]);
        const char16_t* label = md->labels[i];
        const char16_t* column = md->columnNames[i];
        const char16_t* tableName = md->tableNames[i];
        const char16_t* shown = empty(label) ? column : label;
        if (copyNames) {
            // A static cursor's rows outlive the description they came with.
            if (r->setName(shown ? shown : u"", SQL_NTS)) {
                recordOutOfMemory();
                return 1;
            }
            r->baseColumnName = copyText(column ? column : u"");
            if (!r->baseColumnName) {
                recordOutOfMemory();
                return 1;
            }
            if (!empty(tableName)) {
                r->tableName = copyText(tableName);
                if (!r->tableName) {
                    recordOutOfMemory();
                    return 1;
                }
            }
        } else {
            r->name = const_cast<char16_t*>(shown);
            r->nameBorrowed = true;
            r->baseColumnName = const_cast<char16_t*>(column);
            r->baseColumnBorrowed = true;
            r->tableName = const_cast<char16_t*>(tableName);
            r->tableBorrowed = true;
        }
        r->nullable = SQLSMALLINT(md->nullability[i]);
        const std::int16_t raw = md->rawTypes[i];
        const DriverTypeRow* row =
            table ? sforceTypeRow(table, sforceRowOfColumn(md->fieldTypeCodes[i], raw)) : nullptr;
        r->typeInfo = row;
        r->searchable = row ? SQLSMALLINT(row->searchable) : SQLSMALLINT(SQL_PRED_NONE);
        const std::uint32_t size = md->columnSizes[i];
        const DriverTypeRow none{};
        const DriverTypeRow& typeRow = row ? *row : none;
        switch (raw) {
        case -7:
        case -6:
        case -5:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 16:
            r->driverFlag = 1;
            break;
        case -4:
            r->driverFlag = 0;
            r->length = SQLLEN(size);
            r->octetLength = SQLLEN(size);
            break;
        case -3:
        case -2:
            r->driverFlag = 1;
            r->length = SQLLEN(size);
            r->octetLength = SQLLEN(size);
            break;
        case -1:
            if (wide) {
                r->setConciseType(SQL_WLONGVARCHAR);
            }
            r->driverFlag = 0;
            setCharacter(*r, typeRow, size, c);
            break;
        case 1:
            if (wide) {
                r->setConciseType(SQL_WCHAR);
            }
            r->driverFlag = 1;
            setCharacter(*r, typeRow, size, c);
            break;
        case 12:
        case 100:
            if (wide) {
                r->setConciseType(SQL_WVARCHAR);
            }
            r->driverFlag = 1;
            setCharacter(*r, typeRow, size, c);
            break;
        case 2:
        case 3:
            r->precision = SQLSMALLINT(size);
            r->scale = SQLSMALLINT(md->scales[i]);
            r->driverFlag = 1;
            break;
        case 91:
            r->intervalCode = SQL_CODE_DATE;
            r->precision = 10;
            r->driverFlag = 1;
            break;
        case 92:
            r->intervalCode = SQL_CODE_TIME;
            r->precision = 8;
            r->driverFlag = 1;
            break;
        case 93:
            r->intervalCode = SQL_CODE_TIMESTAMP;
            r->scale = SQLSMALLINT(md->scales[i]);
            r->precision = SQLSMALLINT(r->scale ? 20 + r->scale : 19);
            r->driverFlag = 1;
            break;
        default:
            break;
        }
    }
    return 0;
}
