#include "sforcetypes.h"

#include "zuobject.h"

ZU_IDENT("sforcetypes.cpp", "1.1", "2027-01-04");

namespace {
constexpr const char16_t* quote = u"'";

// Two leading rows, then the 41 rows in use.
constexpr DriverTypeRow wideTable[2 + SforceWideTypeCount] = {
    {u"LONGTEXTAREA", 20127, -10, 32768, quote, quote, 20109, 1, 0, 4, 0, 0, 0, 0},
    {u"TEXT", 20134, -9, 255, quote, quote, 20109, 1, 3, 4, 0, 0, 0, 0},
    {u"CHECKBOX", 20118, -7, 1, nullptr, nullptr, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"BINARY", 20117, -4, 5242880, quote, quote, 0, 1, 0, 0, 0, 0, 0, 0},
    {u"LONGTEXTAREA", 20127, -10, 32768, quote, quote, 20109, 1, 0, 0, 0, 0, 0, 0},
    {u"HTML", 20125, -10, 32000, quote, quote, 20109, 1, 0, 0, 0, 0, 0, 0},
    {u"INT", 20138, 4, 9, nullptr, nullptr, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"NUMBER", 20129, 8, 18, nullptr, nullptr, 20111, 1, 3, 0, 0, 18, 0, 0},
    {u"CURRENCY", 20120, 8, 18, nullptr, nullptr, 20111, 1, 3, 0, 0, 18, 0, 0},
    {u"PERCENT", 20130, 8, 18, nullptr, nullptr, 20111, 1, 3, 0, 0, 18, 0, 0},
    {u"TEXT", 20134, -9, 255, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"TEXTAREA", 20135, -9, 255, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"ID", 20126, -9, 18, quote, quote, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"REFERENCE", 20133, -9, 18, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"AUTONUMBER", 20116, -9, 30, quote, quote, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"URL", 20137, -9, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"EMAIL", 20123, -9, 80, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"PHONE", 20131, -9, 40, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"ENCRYPTEDTEXT", 20124, -9, 175, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"PICKLIST", 20132, -9, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"MULTISELECTPICKLIST", 20128, -9, 4000, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"ANYTYPE", 20115, -9, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"COMBOBOX", 20119, -9, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"DATE", 20121, 91, 10, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"TIME", 20136, 92, 8, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"DATETIME", 20122, 93, 19, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"DATACATEGORYGROUPREFERENCE", 20139, -9, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"LONGTEXTAREA", 20127, -1, 32768, quote, quote, 20109, 1, 0, 0, 0, 0, 0, 0},
    {u"HTML", 20125, -1, 32000, quote, quote, 20109, 1, 0, 0, 0, 0, 0, 0},
    {u"TEXT", 20134, 12, 255, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"TEXTAREA", 20135, 12, 255, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"ID", 20126, 12, 18, quote, quote, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"REFERENCE", 20133, 12, 18, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"AUTONUMBER", 20116, 12, 30, quote, quote, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"URL", 20137, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"EMAIL", 20123, 12, 80, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"PHONE", 20131, 12, 40, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"ENCRYPTEDTEXT", 20124, 12, 175, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"PICKLIST", 20132, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"MULTISELECTPICKLIST", 20128, 12, 4000, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"ANYTYPE", 20115, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"COMBOBOX", 20119, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"DATACATEGORYGROUPREFERENCE", 20139, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
};

// The leading rows and the first 25 rows of the wide table, with the wide character types
// replaced by their 8-bit twins.
constexpr DriverTypeRow narrowTable[2 + SforceNarrowTypeCount] = {
    {u"LONGTEXTAREA", 20127, -1, 32768, quote, quote, 20109, 1, 0, 4, 0, 0, 0, 0},
    {u"TEXT", 20134, 12, 255, quote, quote, 20109, 1, 3, 4, 0, 0, 0, 0},
    {u"CHECKBOX", 20118, -7, 1, nullptr, nullptr, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"BINARY", 20117, -4, 5242880, quote, quote, 0, 1, 0, 0, 0, 0, 0, 0},
    {u"LONGTEXTAREA", 20127, -1, 32768, quote, quote, 20109, 1, 0, 0, 0, 0, 0, 0},
    {u"HTML", 20125, -1, 32000, quote, quote, 20109, 1, 0, 0, 0, 0, 0, 0},
    {u"INT", 20138, 4, 9, nullptr, nullptr, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"NUMBER", 20129, 8, 18, nullptr, nullptr, 20111, 1, 3, 0, 0, 18, 0, 0},
    {u"CURRENCY", 20120, 8, 18, nullptr, nullptr, 20111, 1, 3, 0, 0, 18, 0, 0},
    {u"PERCENT", 20130, 8, 18, nullptr, nullptr, 20111, 1, 3, 0, 0, 18, 0, 0},
    {u"TEXT", 20134, 12, 255, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"TEXTAREA", 20135, 12, 255, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"ID", 20126, 12, 18, quote, quote, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"REFERENCE", 20133, 12, 18, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"AUTONUMBER", 20116, 12, 30, quote, quote, 0, 0, 3, 0, 0, 0, 0, 0},
    {u"URL", 20137, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"EMAIL", 20123, 12, 80, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"PHONE", 20131, 12, 40, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"ENCRYPTEDTEXT", 20124, 12, 175, quote, quote, 20109, 1, 3, 0, 0, 0, 0, 0},
    {u"PICKLIST", 20132, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"MULTISELECTPICKLIST", 20128, 12, 4000, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"ANYTYPE", 20115, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"COMBOBOX", 20119, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"DATE", 20121, 91, 10, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"TIME", 20136, 92, 8, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"DATETIME", 20122, 93, 19, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
    {u"DATACATEGORYGROUPREFERENCE", 20139, 12, 255, quote, quote, 0, 1, 3, 0, 0, 0, 0, 0},
};
} // namespace

const DriverTypeRow* sforceTypeTable(bool wide, std::uint16_t* count) {
    if (count) {
        *count = wide ? SforceWideTypeCount : SforceNarrowTypeCount;
    }
    return (wide ? wideTable : narrowTable) + 2;
}

SforceTypeRow sforceRowOfRawType(int rawType) {
    switch (rawType) {
    case -1:
        return SforceTypeRow::LeadingLongText;
    case 1:
    case 12:
        return SforceTypeRow::LeadingText;
    case 16:
        return SforceTypeRow::Checkbox;
    case -4:
    case -3:
    case -2:
        return SforceTypeRow::Binary;
    case -6:
    case -5:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return SforceTypeRow::Int;
    case 2:
    case 3:
        return SforceTypeRow::Number;
    case 91:
        return SforceTypeRow::Date;
    case 92:
        return SforceTypeRow::Time;
    case 93:
        return SforceTypeRow::DateTime;
    default:
        return SforceTypeRow::Text;
    }
}

SforceTypeRow sforceRowOfFieldType(std::uint32_t fieldTypeCode) {
    // Indexed by the service's field type code, 1 to 25.
    static constexpr SforceTypeRow byCode[] = {
        SforceTypeRow::AnyType,
        SforceTypeRow::AnyType,
        SforceTypeRow::AutoNumber,
        SforceTypeRow::Binary,
        SforceTypeRow::Checkbox,
        SforceTypeRow::ComboBox,
        SforceTypeRow::Currency,
        SforceTypeRow::Date,
        SforceTypeRow::DateTime,
        SforceTypeRow::Email,
        SforceTypeRow::EncryptedText,
        SforceTypeRow::Html,
        SforceTypeRow::Id,
        SforceTypeRow::Int,
        SforceTypeRow::LongTextArea,
        SforceTypeRow::MultiSelectPicklist,
        SforceTypeRow::Number,
        SforceTypeRow::Percent,
        SforceTypeRow::Phone,
        SforceTypeRow::Picklist,
        SforceTypeRow::Reference,
        SforceTypeRow::Text,
        SforceTypeRow::TextArea,
        SforceTypeRow::Time,
        SforceTypeRow::Url,
        SforceTypeRow::DataCategoryGroupReference,
    };
    return fieldTypeCode < sizeof byCode / sizeof byCode[0] ? byCode[fieldTypeCode] : SforceTypeRow::AnyType;
}
