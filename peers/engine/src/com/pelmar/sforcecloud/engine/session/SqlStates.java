package com.pelmar.sforcecloud.engine.session;

import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * The SQLSTATE of an error reply. The driver passes a reply's state to the application as it
 * comes, and applications test for the ODBC 3 states (42S02 to tell a missing table, 23000 for
 * any broken constraint), so HSQLDB's own states are answered as those; its error code stays the
 * native error. HSQLDB gives one code to every object it cannot find and to every name already
 * taken, so the kind of object is read from where the name stands in the statement.
 */
final class SqlStates {
    private SqlStates() {}

    private static final int NOT_FOUND = -5501;
    private static final int ALREADY_EXISTS = -5504;
    private static final int COLUMN_COUNT_MISMATCH = -5564;

    /** The ODBC 3 states of the classes whose HSQLDB states are answered otherwise. */
    private static final Set<String> ODBC = Set.of("42000", "42S01", "42S02", "42S11", "42S12", "42S21",
            "42S22", "23000", "28000", "40001", "40002", "40003", "25000", "25S01", "25S02", "25S03");
    /** Words after which a name is a table's. */
    private static final Set<String> TABLE_WORDS = Set.of("FROM", "JOIN", "INTO", "UPDATE", "TABLE", "VIEW",
            "REFERENCES", "USING");
    /** The words that begin the clause a comma-separated name belongs to. */
    private static final Set<String> CLAUSES = Set.of("SELECT", "FROM", "WHERE", "GROUP", "HAVING", "ORDER",
            "SET", "VALUES", "ON", "USING", "INTO", "UPDATE", "JOIN", "BY");

    /** @param sql the statement as the driver sent it, or null when it is not known */
    static String of(SQLException e, String sql) {
        String s = e.getSQLState();
        if (s == null || s.length() != 5) {
            return "HY000";
        }
        String message = e.getMessage() == null ? "" : e.getMessage();
        switch (e.getErrorCode()) {
            case NOT_FOUND:
                return missing(named(message, "object not found: "), sql);
            case ALREADY_EXISTS:
                return taken(named(message, "already exists: "), sql);
            case COLUMN_COUNT_MISMATCH:
                if (sql != null && sql.trim().regionMatches(true, 0, "INSERT", 0, 6)) {
                    return "21S01";
                }
                break;
            default:
                break;
        }
        if (ODBC.contains(s)) {
            return s;
        }
        switch (s.substring(0, 2)) {
            case "42": return "42000";
            case "23": return "23000";
            case "28": return "28000";
            case "40": return "40001";
            case "25": return "25000";
            default: return s;
        }
    }

    /** The name a message ends with, without the statement HSQLDB may quote after it. */
    private static String named(String message, String lead) {
        int at = message.indexOf(lead);
        if (at < 0) {
            return null;
        }
        String rest = message.substring(at + lead.length());
        int end = rest.indexOf(" in statement [");
        return (end < 0 ? rest : rest.substring(0, end)).trim();
    }

    private static String missing(String name, String sql) {
        if (name == null || name.isEmpty()) {
            return "42S02";
        }
        // A table is named alone; a dotted name is a column under its table's name or alias.
        if (name.indexOf('.') >= 0) {
            return "42S22";
        }
        List<String> t = sql == null ? List.of() : tokens(sql);
        String kind = null;
        for (int i = 0; i < t.size(); i++) {
            if (!t.get(i).equals(name)) {
                continue;
            }
            int j = qualifierStart(t, i);
            String before = j > 0 ? t.get(j - 1) : "";
            if (isTablePlace(t, j)) {
                return "42S02";
            }
            if (kind == null) {
                if (before.equals("INDEX")) {
                    kind = "42S12";
                } else if (i + 1 < t.size() && t.get(i + 1).equals("(")) {
                    // A routine: ODBC has no state of its own for one that does not exist.
                    kind = "42000";
                } else {
                    kind = "42S22";
                }
            }
        }
        return kind == null ? "42S02" : kind;
    }

    private static String taken(String name, String sql) {
        List<String> t = sql == null ? List.of() : tokens(sql);
        if (name == null || name.isEmpty()) {
            // HSQLDB names no object when a column added by ALTER TABLE is already there.
            int add = t.indexOf("ADD");
            boolean column = add >= 0 && (add + 1 >= t.size() || !Set.of("CONSTRAINT", "PRIMARY", "UNIQUE",
                    "FOREIGN", "CHECK").contains(t.get(add + 1)));
            return column ? "42S21" : "42000";
        }
        for (int i = 0; i < t.size(); i++) {
            if (!t.get(i).equals(name)) {
                continue;
            }
            int j = qualifierStart(t, i);
            switch (j > 0 ? t.get(j - 1) : "") {
                case "TABLE": case "VIEW": return "42S01";
                case "INDEX": return "42S11";
                case "(": case ",": case "COLUMN": case "ADD": return "42S21";
                default: break;
            }
        }
        return "42000";
    }

    /** Where a name at {@code i} begins with the schema that may qualify it. */
    private static int qualifierStart(List<String> t, int i) {
        return i >= 2 && t.get(i - 1).equals(".") ? i - 2 : i;
    }

    private static boolean isTablePlace(List<String> t, int j) {
        if (j == 0) {
            return false;
        }
        String before = t.get(j - 1);
        if (TABLE_WORDS.contains(before)) {
            return true;
        }
        if (before.equals("ON")) {
            // CREATE INDEX name ON table
            return j >= 3 && t.get(j - 3).equals("INDEX");
        }
        return before.equals(",") && "FROM".equals(clause(t, j - 1));
    }

    /** The word that opens the clause around {@code at}, at the same depth of parentheses. */
    private static String clause(List<String> t, int at) {
        int depth = 0;
        for (int k = at - 1; k >= 0; k--) {
            String w = t.get(k);
            if (w.equals(")")) {
                depth++;
            } else if (w.equals("(")) {
                if (depth == 0) {
                    return null;
                }
                depth--;
            } else if (depth == 0 && CLAUSES.contains(w)) {
                return w;
            }
        }
        return null;
    }

    /**
     * Words folded to upper case as HSQLDB folds names, quoted names as written, one token per
     * other character; literals and comments are skipped, so that no name is found inside them.
     */
    static List<String> tokens(String sql) {
        List<String> t = new ArrayList<>();
        int n = sql.length();
        int i = 0;
        while (i < n) {
            char c = sql.charAt(i);
            if (Character.isWhitespace(c)) {
                i++;
            } else if (c == '-' && i + 1 < n && sql.charAt(i + 1) == '-') {
                int end = sql.indexOf('\n', i);
                i = end < 0 ? n : end + 1;
            } else if (c == '/' && i + 1 < n && sql.charAt(i + 1) == '*') {
                int end = sql.indexOf("*/", i + 2);
                i = end < 0 ? n : end + 2;
            } else if (c == '\'' || c == '"') {
                StringBuilder b = new StringBuilder();
                i++;
                while (i < n) {
                    char d = sql.charAt(i++);
                    if (d == c) {
                        if (i < n && sql.charAt(i) == c) {
                            b.append(c);
                            i++;
                            continue;
                        }
                        break;
                    }
                    b.append(d);
                }
                t.add(c == '"' ? b.toString() : "'");
            } else if (Character.isLetterOrDigit(c) || c == '_' || c == '$') {
                int start = i;
                while (i < n && (Character.isLetterOrDigit(sql.charAt(i)) || sql.charAt(i) == '_' || sql.charAt(i) == '$')) {
                    i++;
                }
                t.add(sql.substring(start, i).toUpperCase(Locale.ROOT));
            } else {
                t.add(String.valueOf(c));
                i++;
            }
        }
        return t;
    }
}
