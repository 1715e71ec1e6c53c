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

    /** A chain that comes back to its first exception, A then B then A; the causes go round too. */
    public static void cycle() throws SQLException {
        SQLException a = withoutTrace(new SQLException("A", "42000", 1));
        SQLException b = withoutTrace(new SQLException("B", "42000", 2));
        a.setNextException(b);
        b.setNextException(a);
        a.initCause(b);
        b.initCause(a);
        throw a;
    }

    /** An exception that is its own next exception. */
    public static void selfNext() throws SQLException {
        SQLException e = withoutTrace(new SQLException("self", "42000", 3));
        e.setNextException(e);
        throw e;
    }

    /** A chain of a hundred exceptions, the i-th with message and native code i. */
    public static void hundred() throws SQLException {
        SQLException first = withoutTrace(new SQLException("0", "42000", 0));
        SQLException last = first;
        for (int i = 1; i < 100; ++i) {
            SQLException next = withoutTrace(new SQLException(Integer.toString(i), "42000", i));
            last.setNextException(next);
            last = next;
        }
        throw first;
    }

    private static <T extends Throwable> T withoutTrace(T t) {
        t.setStackTrace(new StackTraceElement[0]);
        return t;
    }
}
