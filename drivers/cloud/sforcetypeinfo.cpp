// The connection's type table: the built-in one of its width, refined after each connect
// with what the engine reports of its types; and the statements a connect runs itself.
#include "sforceconnection.h"
#include "sforcediag.h"

#include "sforcejvm.h"
#include "sforcestatement.h"
#include "sforcetypes.h"

#include "basesql.h"
#include "basetoc.h"
#include "basevalue.h"
#include "zuerror.h"
#include "zuobject.h"
#include "zustring.h"
#include "zutext.h"

#include <cstring>
#include <memory>

ZU_IDENT("sforcetypeinfo.cpp", "1.1", "2027-02-02");

namespace {
constexpr char16_t TypeInfoQuery[] =
    u"SELECT TYPE_NAME,DATA_TYPE,PRECISION,NULLABLE,CASE_SENSITIVE,SEARCHABLE,UNSIGNED_ATTRIBUTE,AUTO_INCREMENT,"
    u"MINIMUM_SCALE,MAXIMUM_SCALE FROM INFORMATION_SCHEMA.SYSTEM_TYPEINFO";
constexpr int LeadingRows = 2;

// One column of the current row into a typed variable; null leaves the indicator at
// SQL_NULL_DATA.
int readColumn(SforceStatement& s, SQLUSMALLINT column, SQLSMALLINT cType, void* buffer, SQLLEN size,
               SQLLEN* indicator) {
    *indicator = 0;
    BaseCOutput out;
    out.cType = cType;
    out.buffer = buffer;
    out.bufferLength = size;
    out.length = indicator;
    out.indicator = indicator;
    BasePieceState piece;
    return s.getData(column, out, &piece);
}
} // namespace

void SforceConnection::useTypeTable(const DriverTypeRow* firstInUse, std::uint16_t count) {
    typeInfoTable = firstInUse;
    typeInfoCount = count;
    request.typeTable = firstInUse;
    reply.typeTable = firstInUse;
}

void SforceConnection::useBuiltInTypeTable() {
    std::uint16_t count = 0;
    const DriverTypeRow* rows = sforceTypeTable(wideCharacters != 0, &count);
    useTypeTable(rows, count);
}

int SforceConnection::loadTypeInfo(SforceStatement& statement) {
    zuFree(typeTableCopy);
    typeTableCopy = nullptr;
    useBuiltInTypeTable();
    const bool wide = wideCharacters != 0;
    std::uint16_t inUse = 0;
    const DriverTypeRow* builtIn = sforceTypeTable(wide, &inUse) - LeadingRows;
    const std::uint32_t total = inUse + LeadingRows;

    auto fail = [&]() {
        if (ZuErrorList* list = currentErrorList()) {
            list->appendCopiesOf(statement.errorList);
        }
        statement.errorList.clear();
        zuFree(typeTableCopy);
        typeTableCopy = nullptr;
        useBuiltInTypeTable();
        return 1;
    };

    statement.origin = BaseStmtOrigin::ExecDirect;
    BaseSqlStringW sql(TypeInfoQuery, std::int32_t(sizeof TypeInfoQuery / sizeof(char16_t) - 1));
    if (statement.prepareSql(sql) || statement.executePreparedStmt() || statement.numResultColumns()) {
        return fail();
    }
    typeTableCopy = static_cast<DriverTypeRow*>(zuMalloc(total * sizeof(DriverTypeRow)));
    if (!typeTableCopy) {
        recordOutOfMemory();
        return fail();
    }
    std::memcpy(typeTableCopy, builtIn, total * sizeof(DriverTypeRow));
    for (;;) {
        bool noRow = false;
        if (statement.fetchRow(&noRow)) {
            return fail();
        }
        if (noRow) {
            break;
        }
        char16_t name[128];
        std::int16_t dataType = 0;
        SQLLEN nameLength = 0;
        SQLLEN indicator = 0;
        if (readColumn(statement, 1, SQL_C_WCHAR, name, sizeof name, &nameLength) ||
            readColumn(statement, 2, SQL_C_SSHORT, &dataType, sizeof dataType, &indicator)) {
            return fail();
        }
        if (nameLength == SQL_NULL_DATA) {
            continue;
        }
        for (std::uint32_t i = 0; i < total; ++i) {
            DriverTypeRow& row = typeTableCopy[i];
            if (compareNoCaseW(row.typeName, name) != 0) {
                continue;
            }
            std::int32_t size = 0;
            std::int16_t nullable = 0;
            std::int16_t searchable = 0;
            std::int16_t minimumScale = 0;
            std::int16_t maximumScale = 0;
            unsigned char caseSensitive = 0;
            unsigned char unsignedAttribute = 0;
            unsigned char autoIncrement = 0;
            SQLLEN sizeNull = 0, nullableNull = 0, caseNull = 0, searchableNull = 0, unsignedNull = 0, autoNull = 0,
                   minimumNull = 0, maximumNull = 0;
            if (readColumn(statement, 3, SQL_C_SLONG, &size, sizeof size, &sizeNull) ||
                readColumn(statement, 4, SQL_C_SSHORT, &nullable, sizeof nullable, &nullableNull) ||
                readColumn(statement, 5, SQL_C_UTINYINT, &caseSensitive, 1, &caseNull) ||
                readColumn(statement, 6, SQL_C_SSHORT, &searchable, sizeof searchable, &searchableNull) ||
                readColumn(statement, 7, SQL_C_UTINYINT, &unsignedAttribute, 1, &unsignedNull) ||
                readColumn(statement, 8, SQL_C_UTINYINT, &autoIncrement, 1, &autoNull) ||
                readColumn(statement, 9, SQL_C_SSHORT, &minimumScale, sizeof minimumScale, &minimumNull) ||
                readColumn(statement, 10, SQL_C_SSHORT, &maximumScale, sizeof maximumScale, &maximumNull)) {
                return fail();
            }
            // A NULL leaves the built-in value.
            if (sizeNull != SQL_NULL_DATA) {
                row.columnSize = std::uint32_t(size);
            }
            if (nullableNull != SQL_NULL_DATA) {
                row.nullable = std::uint16_t(nullable);
            }
            if (searchableNull != SQL_NULL_DATA) {
                row.searchable = std::uint16_t(searchable);
            }
            // The engine has no unsigned attribute for its character types: the built-in
            // flags, the leading rows' case sensitivity among them, stay.
            if (unsignedNull != SQL_NULL_DATA) {
                row.flags = std::uint16_t((row.flags & 0xFF00u) | unsignedAttribute);
            }
            if (caseNull != SQL_NULL_DATA && caseSensitive) {
                row.flags |= DriverTypeFlag::CaseSensitive;
            }
            if (autoNull != SQL_NULL_DATA && autoIncrement) {
                row.flags |= DriverTypeFlag::AutoUnique;
            }
            if (minimumNull != SQL_NULL_DATA) {
                row.minimumScale = minimumScale;
            }
            if (maximumNull != SQL_NULL_DATA) {
                row.maximumScale = maximumScale;
            }
            // Without wide types a name stands for one row; with them the character types
            // appear once per width under the same name.
            if (!wide || !isCharacterSqlType(dataType)) {
                break;
            }
        }
    }
    if (statement.closeResults(0, 0)) {
        return fail();
    }
    useTypeTable(typeTableCopy + LeadingRows, std::uint16_t(total - LeadingRows));
    return 0;
}

int SforceConnection::runInitializationSql(SforceStatement& statement) {
    if (!initializationText || !initializationText[0]) {
        return 0;
    }
    statement.origin = BaseStmtOrigin::ExecDirect;
    BaseSqlStringW sql(initializationText, std::int32_t(strLenW(initializationText)));
    if (statement.prepareSql(sql) || statement.executePreparedStmt()) {
        if (ZuErrorList* list = currentErrorList()) {
            list->appendCopiesOf(statement.errorList);
        }
        return 1;
    }
    return 0;
}

int SforceConnection::runConnectStatements() {
    BaseStatement* made = nullptr;
    if (createStatement(&made) || !made) {
        return 1;
    }
    std::unique_ptr<BaseStatement> owned(made);
    auto& statement = static_cast<SforceStatement&>(*made);
    if (statement.initialize()) {
        return 1;
    }
    int failed = loadTypeInfo(statement);
    if (!failed) {
        statement.closeResults(0, 0);
        failed = runInitializationSql(statement);
    }
    if (failed && !linkAlive()) {
        // Neither the type load nor the initialization SQL failed: the link did, and says so.
        ZuErrorList* list = currentErrorList();
        bool told = false;
        for (std::uint32_t i = 0; list && i < list->count; ++i) {
            char16_t state[6];
            list->at(i)->effectiveSqlState(state);
            told = told || equalBytes(state, u"08S01", 5 * sizeof(char16_t));
        }
        if (!told) {
            postSforceError(ZuSqlStateIndex::S08S01, " connection lost");
        }
    } else if (failed) {
        postErrorMessage(ZuSqlStateIndex::SHY000, SforceMessage::InitializationFailed)
            ->addParam(initializationText ? initializationText : u"");
    }
    statement.closeResults(1, 0);
    return failed;
}
