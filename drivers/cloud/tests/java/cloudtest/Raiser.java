package cloudtest;

import java.sql.SQLException;

/** Java calls that end in the exceptions the driver's bridge must report. Test use only. */
public final class Raiser {
    private Raiser() {}

    /** Three SQL exceptions chained by next exception; the causes are not part of the chain. */
    public static void chain() throws SQLException {
        SQLException first = new SQLException("first", "42S02", 208);
        first.initCause(new IllegalStateException("cause of first"));
        SQLException second = new SQLException("second \u03a9\u00fc", "23000", 2627);
        second.initCause(new SQLException("cause of second", "08S01", 1));
        first.setNextException(second);
        first.setNextException(new SQLException("third", "HY008", -7));
        throw first;
    }

    /** No message and no SQLSTATE, with a stack trace of a native frame and a plain one. */
    public static void bare() throws SQLException {
        SQLException e = new SQLException(null, null, 0);
        e.setStackTrace(new StackTraceElement[] {
            new StackTraceElement("cloudtest.Native", "call", null, -2),
            new StackTraceElement("cloudtest.Raiser", "bare", "Raiser.java", 42)});
        throw e;
    }

    public static void longState() throws SQLException {
        throw withoutTrace(new SQLException("long state", "42S02X", 5));
    }

    public static void shortState() throws SQLException {
        throw withoutTrace(new SQLException("short state", "4200", 6));
    }

    public static void plain() {
        throw withoutTrace(new IllegalArgumentException("bad value"));
    }

    /** A throwable whose description is absent. */
    public static void undescribed() {
        throw withoutTrace(new RuntimeException() {
            @Override
            public String toString() {
                return null;
            }
        });
    }

    private static <T extends Throwable> T withoutTrace(T t) {
        t.setStackTrace(new StackTraceElement[0]);
        return t;
    }
}
