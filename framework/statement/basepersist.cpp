// The persistence and bulk-export services a statement's open result is handed to by the
// driver statement attributes 1053 and 1055.
#include "basestmt.h"

ZU_IDENT("basepersist.cpp", "1.0", "2027-02-02");

// Result persistence and export are not offered yet: the attribute road ends here.
int BaseStatement::persistResultAsXml(const char16_t*, SQLINTEGER) {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}

// Result persistence and export are not offered yet: the attribute road ends here.
int BaseStatement::exportToFile(const char16_t*, const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t, const char16_t*) {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}
