package com.pelmar.sforcecloud.engine.session;

import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * A procedure call whose arguments are given by name, {@code CALL P(A = ?, B = ?)}, as the driver
 * sends a call whose parameters the application bound by name. HSQLDB knows only positional
 * arguments, so the call is rewritten into the procedure's own parameter order, and each marker
 * of the text as sent is mapped to the marker that now stands in its place. Positional arguments
 * may come first, as in {@code CALL P(1, B = ?)}.
 */
final class NamedCall {
    /** The text to prepare. */
    final String sql;
    /** For each marker of the text as sent, in order, its 1-based index in {@link #sql}. */
    final int[] parameterOrder;

    private NamedCall(String sql, int[] parameterOrder) {
        this.sql = sql;
        this.parameterOrder = parameterOrder;
    }

    /** An argument as written: its text, the markers it holds, and its name when it is named. */
    private static final class Argument {
        String text;
        String name;
        boolean quotedName;
        final List<Integer> markers = new ArrayList<>();
    }

    /** The shape of a call: the routine's name parts as written and its arguments. */
    private static final class Shape {
        String nameText;
        final List<String> nameParts = new ArrayList<>();
        final List<Boolean> quotedParts = new ArrayList<>();
        final List<Argument> arguments = new ArrayList<>();
    }

    /**
     * The rewrite of {@code text}, or null when it is not a call with named arguments (it is
     * then prepared as it stands).
     */
    static NamedCall rewrite(Connection c, String text) throws SQLException, EngineException {
        Shape shape = parse(text);
        if (shape == null) {
            return null;
        }
        int positional = 0;
        boolean named = false;
        for (Argument a : shape.arguments) {
            if (a.name == null) {
                if (named) {
                    throw new EngineException("42000", 0, "a positional argument follows a named one in: " + text);
                }
                positional++;
            } else {
                named = true;
            }
        }
        if (!named) {
            return null;
        }
        int n = shape.nameParts.size();
        String routine = fold(shape.nameParts.get(n - 1), shape.quotedParts.get(n - 1));
        String schema = n >= 2 ? fold(shape.nameParts.get(n - 2), shape.quotedParts.get(n - 2)) : c.getSchema();
        Map<String, List<String>> overloads = parameterNames(c, schema, routine);
        if (overloads.isEmpty()) {
            throw new EngineException("42000", 0, "no procedure " + schema + "." + routine);
        }
        int given = shape.arguments.size();
        int[] chosen = null;
        boolean countFits = false;
        for (List<String> params : overloads.values()) {
            if (params.size() != given) {
                continue;
            }
            countFits = true;
            int[] positionOf = positions(shape.arguments, positional, params);
            if (positionOf == null) {
                continue;
            }
            if (chosen != null && !java.util.Arrays.equals(chosen, positionOf)) {
                throw new EngineException("42000", 0, "the argument names fit more than one procedure "
                        + schema + "." + routine);
            }
            chosen = positionOf;
        }
        if (!countFits) {
            throw new EngineException("07002", 0, "no procedure " + schema + "." + routine + " takes "
                    + given + " parameters");
        }
        if (chosen == null) {
            throw new EngineException("42000", 0, "procedure " + schema + "." + routine
                    + " has no parameters by the names given in: " + text);
        }
        Argument[] byPosition = new Argument[given];
        for (int k = 0; k < given; k++) {
            byPosition[chosen[k]] = shape.arguments.get(k);
        }
        int markers = 0;
        for (Argument a : shape.arguments) {
            markers += a.markers.size();
        }
        int[] order = new int[markers];
        StringBuilder sql = new StringBuilder("CALL ").append(shape.nameText).append('(');
        int next = 0;
        for (int p = 0; p < given; p++) {
            Argument a = byPosition[p];
            sql.append(p == 0 ? "" : ", ").append(a.name == null ? a.text : "?");
            for (int m : a.markers) {
                order[m] = ++next;
            }
        }
        return new NamedCall(sql.append(')').toString(), order);
    }

    /**
     * The 0-based procedure position of each argument, or null when a name is not a parameter
     * of these, is given twice, or names a parameter that a positional argument already fills.
     */
    private static int[] positions(List<Argument> args, int positional, List<String> params)
            throws EngineException {
        int[] out = new int[args.size()];
        boolean[] taken = new boolean[params.size()];
        for (int k = 0; k < args.size(); k++) {
            Argument a = args.get(k);
            int p = k;
            if (a.name != null) {
                p = -1;
                for (int i = 0; i < params.size(); i++) {
                    String param = params.get(i);
                    if (a.quotedName ? a.name.equals(param) : a.name.equalsIgnoreCase(param)) {
                        p = i;
                        if (param.equals(a.name)) {
                            break;
                        }
                    }
                }
                if (p < 0 || p < positional) {
                    return null;
                }
                if (taken[p]) {
                    throw new EngineException("42000", 0, "parameter " + params.get(p) + " is given twice");
                }
            }
            taken[p] = true;
            out[k] = p;
        }
        return out;
    }

    /** The parameter names of each overload of the routine, by specific name, in position order. */
    private static Map<String, List<String>> parameterNames(Connection c, String schema, String routine)
            throws SQLException {
        Map<String, List<String>> out = new LinkedHashMap<>();
        try (PreparedStatement ps = c.prepareStatement("SELECT R.SPECIFIC_NAME, P.PARAMETER_NAME"
                + " FROM INFORMATION_SCHEMA.ROUTINES R JOIN INFORMATION_SCHEMA.PARAMETERS P"
                + " ON P.SPECIFIC_SCHEMA = R.SPECIFIC_SCHEMA AND P.SPECIFIC_NAME = R.SPECIFIC_NAME"
                + " WHERE R.ROUTINE_SCHEMA = ? AND R.ROUTINE_NAME = ? AND P.ORDINAL_POSITION > 0"
                + " ORDER BY R.SPECIFIC_NAME, P.ORDINAL_POSITION")) {
            ps.setString(1, schema);
            ps.setString(2, routine);
            try (ResultSet rs = ps.executeQuery()) {
                while (rs.next()) {
                    String name = rs.getString(2);
                    out.computeIfAbsent(rs.getString(1), k -> new ArrayList<>()).add(name == null ? "" : name);
                }
            }
        }
        return out;
    }

    private static String fold(String part, boolean quoted) {
        return quoted ? part : part.toUpperCase(Locale.ROOT);
    }

    // ---- the text --------------------------------------------------------------------------

    private static boolean isNameStart(char ch) {
        return Character.isLetter(ch) || ch == '_';
    }

    private static boolean isNamePart(char ch) {
        return Character.isLetterOrDigit(ch) || ch == '_' || ch == '$';
    }

    private static int skipBlanks(String s, int i) {
        while (i < s.length() && Character.isWhitespace(s.charAt(i))) {
            i++;
        }
        return i;
    }

    /** End of the quoted text that opens at {@code i} (the index after its closing quote), or -1. */
    private static int skipQuoted(String s, int i) {
        char q = s.charAt(i);
        int j = i + 1;
        while (j < s.length()) {
            if (s.charAt(j) == q) {
                if (j + 1 < s.length() && s.charAt(j + 1) == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            j++;
        }
        return -1;
    }

    /** An identifier at {@code i}: {end, quoted 0/1}, its text in {@code out}; null when there is none. */
    private static int[] identifier(String s, int i, StringBuilder out) {
        if (i >= s.length()) {
            return null;
        }
        char ch = s.charAt(i);
        if (ch == '"') {
            int end = skipQuoted(s, i);
            if (end < 0 || end - i < 3) {
                return null;
            }
            out.append(s.substring(i + 1, end - 1).replace("\"\"", "\""));
            return new int[] {end, 1};
        }
        if (!isNameStart(ch)) {
            return null;
        }
        int j = i + 1;
        while (j < s.length() && isNamePart(s.charAt(j))) {
            j++;
        }
        out.append(s, i, j);
        return new int[] {j, 0};
    }

    /** The call's shape, or null for any other text (comments included, which are left alone). */
    private static Shape parse(String s) {
        if (s.contains("--") || s.contains("/*")) {
            return null;
        }
        int i = skipBlanks(s, 0);
        if (!s.regionMatches(true, i, "CALL", 0, 4) || i + 4 >= s.length()
                || !Character.isWhitespace(s.charAt(i + 4))) {
            return null;
        }
        Shape shape = new Shape();
        i = skipBlanks(s, i + 4);
        int nameStart = i;
        while (true) {
            StringBuilder part = new StringBuilder();
            int[] id = identifier(s, i, part);
            if (id == null) {
                return null;
            }
            shape.nameParts.add(part.toString());
            shape.quotedParts.add(id[1] == 1);
            i = skipBlanks(s, id[0]);
            if (i < s.length() && s.charAt(i) == '.') {
                i = skipBlanks(s, i + 1);
                continue;
            }
            break;
        }
        if (shape.nameParts.size() > 3 || i >= s.length() || s.charAt(i) != '(') {
            return null;
        }
        shape.nameText = s.substring(nameStart, i).trim();
        int depth = 0;
        int argStart = i + 1;
        int marker = 0;
        Argument current = new Argument();
        for (i = i + 1; i < s.length(); i++) {
            char ch = s.charAt(i);
            if (ch == '\'' || ch == '"') {
                int end = skipQuoted(s, i);
                if (end < 0) {
                    return null;
                }
                i = end - 1;
            } else if (ch == '?') {
                current.markers.add(marker++);
            } else if (ch == '(') {
                depth++;
            } else if (ch == ')' && depth > 0) {
                depth--;
            } else if ((ch == ',' || ch == ')') && depth == 0) {
                current.text = s.substring(argStart, i).trim();
                if (current.text.isEmpty()) {
                    return null;
                }
                nameArgument(current);
                shape.arguments.add(current);
                current = new Argument();
                argStart = i + 1;
                if (ch == ')') {
                    break;
                }
            }
        }
        if (i >= s.length() || skipBlanks(s, i + 1) != s.length()) {
            return null;
        }
        return shape;
    }

    /** Marks an argument of the form {@code name = ?} as named. */
    private static void nameArgument(Argument a) {
        StringBuilder name = new StringBuilder();
        int[] id = identifier(a.text, 0, name);
        if (id == null || a.markers.size() != 1) {
            return;
        }
        int i = skipBlanks(a.text, id[0]);
        if (i >= a.text.length() || a.text.charAt(i) != '=') {
            return;
        }
        i = skipBlanks(a.text, i + 1);
        if (i < a.text.length() && a.text.charAt(i) == '?' && skipBlanks(a.text, i + 1) == a.text.length()) {
            a.name = name.toString();
            a.quotedName = id[1] == 1;
        }
    }
}
