package com.pelmar.sforcecloud.engine.session;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * Parser of the "key=value;" texts of the connect request. A value is either plain (up to the
 * next ';'), between apostrophes with '' standing for one apostrophe, or between double quotes
 * (the nested texts, which carry their own ';' and '=' but no double quote).
 */
public final class PropertyText {
    private PropertyText() {}

    public static Map<String, String> parse(String text) throws EngineException {
        Map<String, String> out = new LinkedHashMap<>();
        if (text == null) {
            return out;
        }
        int i = 0;
        int n = text.length();
        while (i < n) {
            while (i < n && (text.charAt(i) == ';' || Character.isWhitespace(text.charAt(i)))) {
                i++;
            }
            if (i >= n) {
                break;
            }
            int eq = text.indexOf('=', i);
            if (eq < 0) {
                throw new EngineException("HY000", 0, "property without a value at offset " + i);
            }
            String key = text.substring(i, eq).trim();
            i = eq + 1;
            StringBuilder value = new StringBuilder();
            if (i < n && text.charAt(i) == '\'') {
                i++;
                while (true) {
                    if (i >= n) {
                        throw new EngineException("HY000", 0, "unterminated quoted value of " + key);
                    }
                    char c = text.charAt(i++);
                    if (c == '\'') {
                        if (i < n && text.charAt(i) == '\'') {
                            value.append('\'');
                            i++;
                        } else {
                            break;
                        }
                    } else {
                        value.append(c);
                    }
                }
            } else if (i < n && text.charAt(i) == '"') {
                int close = text.indexOf('"', i + 1);
                if (close < 0) {
                    throw new EngineException("HY000", 0, "unterminated quoted value of " + key);
                }
                value.append(text, i + 1, close);
                i = close + 1;
            } else {
                int semi = text.indexOf(';', i);
                int stop = semi < 0 ? n : semi;
                value.append(text, i, stop);
                i = stop;
            }
            if (i < n && text.charAt(i) != ';') {
                throw new EngineException("HY000", 0, "unexpected text after the value of " + key);
            }
            // Keys are matched without regard to case; a repeated key keeps its first value so
            // that text appended later cannot override what came before it.
            out.putIfAbsent(key.toLowerCase(java.util.Locale.ROOT), value.toString());
        }
        return out;
    }
}
