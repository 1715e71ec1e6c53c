package com.pelmar.sforcecloud.engine.session;

import java.sql.Connection;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The catalog the driver reads. HSQLDB's INFORMATION_SCHEMA cannot be extended, and it lacks
 * views and columns the driver's catalog queries name, so those views live in a schema of our
 * own and the names are redirected there when a statement is prepared.
 */
public final class MetaSchema {
    private MetaSchema() {}

    public static final String SCHEMA = "SFORCE_META";

    /** Views served from our schema; the other SYSTEM_ views are HSQLDB's own. */
    static final Set<String> REDIRECTED = Set.of("SYSTEM_COLUMNS", "SYSTEM_TABLES", "SYSTEM_SCHEMAS",
            "SYSTEM_CATALOGS", "SYSTEM_TYPEINFO", "SYSTEM_COLUMNPRIVILEGES", "SYSTEM_TABLEPRIVILEGES",
            "SYSTEM_PARAMETERS", "SYSTEM_FUNCTIONS", "SYSTEM_BESTROWIDENTIFIER");

    /** The cloud field types; the position (from 1) is the field type code of a column description. */
    public static final String[] FIELD_TYPES = {"ANYTYPE", "AUTONUMBER", "BINARY", "CHECKBOX", "COMBOBOX",
        "CURRENCY", "DATE", "DATETIME", "EMAIL", "ENCRYPTEDTEXT", "HTML", "ID", "INT", "LONGTEXTAREA",
        "MULTISELECTPICKLIST", "NUMBER", "PERCENT", "PHONE", "PICKLIST", "REFERENCE", "TEXT", "TEXTAREA",
        "TIME", "URL", "DATACATEGORYGROUPREFERENCE"};

    public static int fieldTypeCode(String name) {
        if (name == null) {
            return 0;
        }
        for (int i = 0; i < FIELD_TYPES.length; i++) {
            if (FIELD_TYPES[i].equalsIgnoreCase(name)) {
                return i + 1;
            }
        }
        return 1;
    }

    // name, DATA_TYPE, PRECISION, NULLABLE, SEARCHABLE, MAXIMUM_SCALE, literal quote
    private static final Object[][] TYPE_ROWS = {
        {"CHECKBOX", -7, 1, 0, 3, 0, false},
        {"BINARY", -4, 5242880, 1, 0, 0, true},
        {"LONGTEXTAREA", -1, 32768, 1, 0, 0, true},
        {"HTML", -1, 32000, 1, 0, 0, true},
        {"INT", 4, 9, 1, 3, 0, false},
        {"NUMBER", 8, 18, 1, 3, 18, false},
        {"CURRENCY", 8, 18, 1, 3, 18, false},
        {"PERCENT", 8, 18, 1, 3, 18, false},
        {"TEXT", 12, 255, 1, 3, 0, true},
        {"TEXTAREA", 12, 255, 1, 3, 0, true},
        {"ID", 12, 18, 0, 3, 0, true},
        {"REFERENCE", 12, 18, 1, 3, 0, true},
        {"AUTONUMBER", 12, 30, 0, 3, 0, true},
        {"URL", 12, 255, 1, 3, 0, true},
        {"EMAIL", 12, 80, 1, 3, 0, true},
        {"PHONE", 12, 40, 1, 3, 0, true},
        {"ENCRYPTEDTEXT", 12, 175, 1, 3, 0, true},
        {"PICKLIST", 12, 255, 1, 3, 0, true},
        {"MULTISELECTPICKLIST", 12, 4000, 1, 3, 0, true},
        {"ANYTYPE", 12, 255, 1, 3, 0, true},
        {"COMBOBOX", 12, 255, 1, 3, 0, true},
        {"DATE", 91, 10, 1, 3, 0, true},
        {"TIME", 92, 8, 1, 3, 0, true},
        {"DATETIME", 93, 19, 1, 3, 0, true},
        {"DATACATEGORYGROUPREFERENCE", 12, 255, 1, 3, 0, true},
    };

    private static final String CHAR_TYPES = "(1, 12, -1, 2005, -15, -9, -16, 2011)";

    // A CASE over literals is typed CHAR of the longest one and pads the shorter names with
    // blanks, which a cast to VARCHAR keeps; only a trim gives the names back as they are.
    private static final String DERIVED_TYPE_NAME = "TRIM(TRAILING FROM CASE C.DATA_TYPE WHEN 16 THEN 'CHECKBOX' WHEN -7 THEN 'CHECKBOX'"
            + " WHEN 4 THEN 'INT' WHEN 5 THEN 'INT' WHEN -6 THEN 'INT' WHEN -5 THEN 'NUMBER' WHEN 2 THEN 'NUMBER'"
            + " WHEN 3 THEN 'NUMBER' WHEN 6 THEN 'NUMBER' WHEN 7 THEN 'NUMBER' WHEN 8 THEN 'NUMBER'"
            + " WHEN 91 THEN 'DATE' WHEN 92 THEN 'TIME' WHEN 93 THEN 'DATETIME' WHEN 2013 THEN 'TIME'"
            + " WHEN 2014 THEN 'DATETIME' WHEN -1 THEN 'LONGTEXTAREA' WHEN 2005 THEN 'LONGTEXTAREA'"
            + " WHEN -2 THEN 'BINARY' WHEN -3 THEN 'BINARY' WHEN -4 THEN 'BINARY' WHEN 2004 THEN 'BINARY'"
            + " ELSE 'TEXT' END)";

    private static final String[][] VIEWS = {
        {"SYSTEM_COLUMNS", "SELECT C.TABLE_CAT, C.TABLE_SCHEM, C.TABLE_NAME, C.COLUMN_NAME,"
            + " CAST(CASE C.DATA_TYPE WHEN 2005 THEN -1 WHEN 2011 THEN -1 WHEN -16 THEN -1 WHEN 2004 THEN -4"
            + " WHEN -15 THEN 1 WHEN -9 THEN 12 WHEN 2013 THEN 92 WHEN 2014 THEN 93 ELSE C.DATA_TYPE END AS SMALLINT) AS DATA_TYPE,"
            + " CAST(COALESCE(F.FIELD_TYPE, " + DERIVED_TYPE_NAME + ") AS VARCHAR(128)) AS TYPE_NAME,"
            + " C.COLUMN_SIZE, C.BUFFER_LENGTH, C.DECIMAL_DIGITS, C.NUM_PREC_RADIX, C.NULLABLE, C.REMARKS,"
            + " C.COLUMN_DEF, C.SQL_DATA_TYPE, C.SQL_DATETIME_SUB,"
            // The driver scales the octet length of character columns as if it counted two bytes
            // per character.
            + " CASE WHEN C.DATA_TYPE IN " + CHAR_TYPES + " THEN CASE WHEN C.COLUMN_SIZE > 1073741823"
            + " THEN 2147483647 ELSE C.COLUMN_SIZE * 2 END ELSE C.CHAR_OCTET_LENGTH END AS CHAR_OCTET_LENGTH,"
            + " C.ORDINAL_POSITION, C.IS_NULLABLE, C.SCOPE_CATALOG AS SCOPE_CATLOG, C.SCOPE_SCHEMA, C.SCOPE_TABLE,"
            + " C.SOURCE_DATA_TYPE, C.IS_AUTOINCREMENT,"
            + " CAST(COALESCE(F.IS_EXTERNAL_ID, 'NO') AS VARCHAR(3)) AS IS_EXTERNAL_ID,"
            + " CASE WHEN C.IS_AUTOINCREMENT = 'YES' THEN 2 ELSE 1 END AS TYPE_SUB"
            + " FROM INFORMATION_SCHEMA.SYSTEM_COLUMNS C LEFT JOIN " + SCHEMA + ".FIELD_TYPES F"
            + " ON F.TABLE_SCHEM = C.TABLE_SCHEM AND F.TABLE_NAME = C.TABLE_NAME AND F.COLUMN_NAME = C.COLUMN_NAME"
            + " WHERE C.TABLE_SCHEM <> '" + SCHEMA + "'"},
        {"SYSTEM_TABLES", "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_TABLES WHERE TABLE_SCHEM <> '" + SCHEMA + "'"},
        // A primary key identifies a row for the whole session (the service's record ids never
        // change), where HSQLDB reports only the current row.
        {"SYSTEM_BESTROWIDENTIFIER", "SELECT CAST(CASE WHEN IN_KEY THEN 2 ELSE SCOPE END AS SMALLINT) AS SCOPE,"
            + " COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, PSEUDO_COLUMN,"
            + " TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NULLABLE, IN_KEY FROM INFORMATION_SCHEMA.SYSTEM_BESTROWIDENTIFIER"},
        {"SYSTEM_SCHEMAS", "SELECT TABLE_SCHEM, TABLE_CATALOG, IS_DEFAULT FROM INFORMATION_SCHEMA.SYSTEM_SCHEMAS"
            + " WHERE TABLE_SCHEM <> '" + SCHEMA + "'"},
        {"SYSTEM_CATALOGS", "SELECT DISTINCT TABLE_CATALOG AS TABLE_CAT FROM INFORMATION_SCHEMA.SYSTEM_SCHEMAS"},
        {"SYSTEM_COLUMNPRIVILEGES", "SELECT TABLE_CATALOG AS TABLE_CAT, TABLE_SCHEMA AS TABLE_SCHEM, TABLE_NAME,"
            + " COLUMN_NAME, GRANTOR, GRANTEE, CAST(PRIVILEGE_TYPE AS VARCHAR(128)) AS PRIVILEGE, IS_GRANTABLE"
            + " FROM INFORMATION_SCHEMA.COLUMN_PRIVILEGES WHERE TABLE_SCHEMA <> '" + SCHEMA + "'"},
        {"SYSTEM_TABLEPRIVILEGES", "SELECT TABLE_CATALOG AS TABLE_CAT, TABLE_SCHEMA AS TABLE_SCHEM, TABLE_NAME,"
            + " GRANTOR, GRANTEE, CAST(PRIVILEGE_TYPE AS VARCHAR(128)) AS PRIVILEGE, IS_GRANTABLE"
            + " FROM INFORMATION_SCHEMA.TABLE_PRIVILEGES WHERE TABLE_SCHEMA <> '" + SCHEMA + "'"},
        {"SYSTEM_PARAMETERS", "SELECT PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME, COLUMN_NAME AS PARAMETER_NAME,"
            + " COLUMN_TYPE, DATA_TYPE, TYPE_NAME, PRECISION AS COLUMN_SIZE, LENGTH AS BUFFER_LENGTH,"
            + " SCALE AS DECIMAL_DIGITS, RADIX AS NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF, SQL_DATA_TYPE,"
            + " SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE"
            + " FROM INFORMATION_SCHEMA.SYSTEM_PROCEDURECOLUMNS"},
        {"SYSTEM_FUNCTIONS", "SELECT ROUTINE_CATALOG AS FUNCTION_CAT, ROUTINE_SCHEMA AS FUNCTION_SCHEM,"
            + " ROUTINE_NAME AS FUNCTION_NAME, CAST(NULL AS VARCHAR(256)) AS REMARKS,"
            + " CAST(1 AS SMALLINT) AS FUNCTION_TYPE, SPECIFIC_NAME"
            + " FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION'"},
    };

    /** Creates or refreshes our catalog schema; the field-type table keeps its rows. */
    static void install(Connection c) throws SQLException {
        try (Statement s = c.createStatement()) {
            s.execute("CREATE SCHEMA IF NOT EXISTS " + SCHEMA + " AUTHORIZATION DBA");
            s.execute("CREATE TABLE IF NOT EXISTS " + SCHEMA + ".FIELD_TYPES (TABLE_SCHEM VARCHAR(128) NOT NULL,"
                    + " TABLE_NAME VARCHAR(128) NOT NULL, COLUMN_NAME VARCHAR(128) NOT NULL,"
                    + " FIELD_TYPE VARCHAR(32) NOT NULL, IS_EXTERNAL_ID VARCHAR(3) DEFAULT 'NO' NOT NULL,"
                    + " PRIMARY KEY (TABLE_SCHEM, TABLE_NAME, COLUMN_NAME))");
            for (String[] v : VIEWS) {
                s.execute("DROP VIEW " + SCHEMA + "." + v[0] + " IF EXISTS");
                s.execute("CREATE VIEW " + SCHEMA + "." + v[0] + " AS " + v[1]);
            }
            s.execute("DROP TABLE " + SCHEMA + ".SYSTEM_TYPEINFO IF EXISTS");
            s.execute("CREATE TABLE " + SCHEMA + ".SYSTEM_TYPEINFO (TYPE_NAME VARCHAR(128) NOT NULL,"
                    + " DATA_TYPE SMALLINT, PRECISION INTEGER, LITERAL_PREFIX VARCHAR(8), LITERAL_SUFFIX VARCHAR(8),"
                    + " CREATE_PARAMS VARCHAR(64), NULLABLE SMALLINT, CASE_SENSITIVE BOOLEAN, SEARCHABLE SMALLINT,"
                    + " UNSIGNED_ATTRIBUTE BOOLEAN, FIXED_PREC_SCALE BOOLEAN, AUTO_INCREMENT BOOLEAN,"
                    + " LOCAL_TYPE_NAME VARCHAR(128), MINIMUM_SCALE SMALLINT, MAXIMUM_SCALE SMALLINT,"
                    + " SQL_DATA_TYPE INTEGER, SQL_DATETIME_SUB INTEGER, NUM_PREC_RADIX INTEGER,"
                    + " INTERVAL_PRECISION INTEGER)");
            StringBuilder sb = new StringBuilder("INSERT INTO " + SCHEMA + ".SYSTEM_TYPEINFO VALUES ");
            for (int i = 0; i < TYPE_ROWS.length; i++) {
                Object[] r = TYPE_ROWS[i];
                int type = (Integer) r[1];
                boolean quoted = (Boolean) r[6];
                boolean numeric = type == 8 || type == 4;
                String createParams = (Integer) r[5] > 0 ? "'precision,scale'"
                        : (type == 12 || type == -1) ? "'length'" : "NULL";
                int sqlDataType = type >= 91 && type <= 93 ? 9 : type;
                String sub = type >= 91 && type <= 93 ? String.valueOf(type - 90) : "NULL";
                if (i > 0) {
                    sb.append(", ");
                }
                sb.append('(').append('\'').append(r[0]).append("', ").append(type).append(", ").append(r[2])
                        .append(", ").append(quoted ? "'''', ''''" : "NULL, NULL").append(", ").append(createParams)
                        .append(", ").append(r[3]).append(", FALSE, ").append(r[4]).append(", ")
                        .append(numeric ? "FALSE" : "NULL").append(", FALSE, FALSE, '").append(r[0])
                        .append("', 0, ").append(r[5]).append(", ").append(sqlDataType).append(", ")
                        .append(sub).append(", ").append(numeric ? "10" : "NULL").append(", NULL)");
            }
            s.execute(sb.toString());
        }
    }

    private static final Pattern SCHEMAS = Pattern.compile(
            "\\s*SELECT\\s+NULL\\s*,\\s*\\*\\s*,\\s*NULL\\s*,\\s*NULL\\s+FROM\\s+INFORMATION_SCHEMA\\s*\\.\\s*SYSTEM_SCHEMAS\\s*",
            Pattern.CASE_INSENSITIVE);
    private static final Pattern CATALOGS = Pattern.compile(
            "\\s*SELECT\\s+\\*\\s*,\\s*NULL\\s*,\\s*NULL\\s*,\\s*NULL\\s+FROM\\s+INFORMATION_SCHEMA\\s*\\.\\s*SYSTEM_CATALOGS\\s*",
            Pattern.CASE_INSENSITIVE);
    private static final Pattern TABLE_TYPES = Pattern.compile(
            "\\s*SELECT\\s+NULL\\s*,\\s*NULL\\s*,\\s*NULL\\s*,\\s*\\*\\s*,\\s*NULL\\s+FROM\\s+INFORMATION_SCHEMA\\s*\\.\\s*SYSTEM_TABLETYPES\\s*",
            Pattern.CASE_INSENSITIVE);
    private static final String NULL_TEXT = "CAST(NULL AS VARCHAR(128))";

    /**
     * Redirects the catalog names to our schema. The enumeration queries of SQLTables select bare
     * NULLs, which HSQLDB refuses as duplicate unnamed columns; they are given the result shape of
     * SQLTables with named columns instead.
     */
    public static String rewrite(String sql) {
        if (SCHEMAS.matcher(sql).matches()) {
            return "SELECT " + NULL_TEXT + " AS TABLE_CAT, TABLE_SCHEM, " + NULL_TEXT + " AS TABLE_NAME, "
                    + NULL_TEXT + " AS TABLE_TYPE, " + NULL_TEXT + " AS REMARKS FROM " + SCHEMA + ".SYSTEM_SCHEMAS";
        }
        if (CATALOGS.matcher(sql).matches()) {
            return "SELECT TABLE_CAT, " + NULL_TEXT + " AS TABLE_SCHEM, " + NULL_TEXT + " AS TABLE_NAME, "
                    + NULL_TEXT + " AS TABLE_TYPE, " + NULL_TEXT + " AS REMARKS FROM " + SCHEMA + ".SYSTEM_CATALOGS";
        }
        if (TABLE_TYPES.matcher(sql).matches()) {
            return "SELECT " + NULL_TEXT + " AS TABLE_CAT, " + NULL_TEXT + " AS TABLE_SCHEM, " + NULL_TEXT
                    + " AS TABLE_NAME, TABLE_TYPE, " + NULL_TEXT + " AS REMARKS FROM INFORMATION_SCHEMA.SYSTEM_TABLETYPES";
        }
        return redirectNames(sql);
    }

    private static final Pattern QUALIFIED = Pattern.compile(
            "INFORMATION_SCHEMA\\s*\\.\\s*(SYSTEM_[A-Z_]+)", Pattern.CASE_INSENSITIVE);

    /** Replaces INFORMATION_SCHEMA.SYSTEM_x outside literals, quoted names and comments. */
    static String redirectNames(String sql) {
        if (sql.toUpperCase(Locale.ROOT).indexOf("INFORMATION_SCHEMA") < 0) {
            return sql;
        }
        StringBuilder out = new StringBuilder(sql.length() + 16);
        int i = 0;
        int n = sql.length();
        while (i < n) {
            char c = sql.charAt(i);
            if (c == '\'' || c == '"') {
                int j = i + 1;
                while (j < n) {
                    if (sql.charAt(j) == c) {
                        if (j + 1 < n && sql.charAt(j + 1) == c) {
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    j++;
                }
                j = Math.min(j + 1, n);
                out.append(sql, i, j);
                i = j;
            } else if (c == '-' && i + 1 < n && sql.charAt(i + 1) == '-') {
                int j = sql.indexOf('\n', i);
                j = j < 0 ? n : j;
                out.append(sql, i, j);
                i = j;
            } else if (c == '/' && i + 1 < n && sql.charAt(i + 1) == '*') {
                int j = sql.indexOf("*/", i + 2);
                j = j < 0 ? n : j + 2;
                out.append(sql, i, j);
                i = j;
            } else if ((c == 'I' || c == 'i') && (i == 0 || !isNamePart(sql.charAt(i - 1)))) {
                Matcher m = QUALIFIED.matcher(sql).region(i, n);
                if (m.lookingAt() && (m.end() == n || !isNamePart(sql.charAt(m.end())))
                        && REDIRECTED.contains(m.group(1).toUpperCase(Locale.ROOT))) {
                    out.append(SCHEMA).append('.').append(m.group(1).toUpperCase(Locale.ROOT));
                    i = m.end();
                } else {
                    out.append(c);
                    i++;
                }
            } else {
                out.append(c);
                i++;
            }
        }
        return out.toString();
    }

    private static boolean isNamePart(char c) {
        return Character.isLetterOrDigit(c) || c == '_' || c == '$';
    }
}
