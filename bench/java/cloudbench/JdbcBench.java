package cloudbench;

import java.math.BigDecimal;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Timestamp;
import java.time.LocalDateTime;

/**
 * The JDBC side of the cloud benchmark, called through JNI in the VM the driver started: it
 * opens the engine's own in-memory database with HSQLDB's JDBC driver, as an engine session
 * does, and answers nanoseconds per row. Every reading loop folds what it read into a sum that
 * the caller checks, so that no getter can be left out by the compiler.
 */
public final class JdbcBench {
    private JdbcBench() {}

    private static final LocalDateTime BASE = LocalDateTime.of(2026, 1, 1, 0, 0);

    /** What the last reading loop added up. */
    public static volatile long lastSum;

    private static Connection open(String url) throws SQLException {
        Connection c = DriverManager.getConnection(url, "SA", "");
        c.setAutoCommit(true);
        // The schema an engine session works in.
        try (Statement s = c.createStatement()) {
            s.execute("SET SCHEMA \"SFORCE\"");
        }
        return c;
    }

    /** ns per row of a full read with getInt, getString, getBigDecimal and getTimestamp. */
    public static double readTyped(String url, String table, int fetchSize) throws SQLException {
        try (Connection c = open(url); Statement s = c.createStatement()) {
            s.setFetchSize(fetchSize);
            long sum = 0;
            long rows = 0;
            long start = System.nanoTime();
            try (ResultSet rs = s.executeQuery("SELECT ID, NAME, AMOUNT, STAMP FROM " + table)) {
                while (rs.next()) {
                    int id = rs.getInt(1);
                    String name = rs.getString(2);
                    BigDecimal amount = rs.getBigDecimal(3);
                    Timestamp stamp = rs.getTimestamp(4);
                    sum += id + name.length() + amount.unscaledValue().longValue() + stamp.getNanos();
                    ++rows;
                }
            }
            long elapsed = System.nanoTime() - start;
            lastSum = sum;
            return rows == 0 ? -1 : (double) elapsed / rows;
        }
    }

    /** ns per row of a full read with getString on every column. */
    public static double readStrings(String url, String table, int fetchSize) throws SQLException {
        try (Connection c = open(url); Statement s = c.createStatement()) {
            s.setFetchSize(fetchSize);
            long sum = 0;
            long rows = 0;
            long start = System.nanoTime();
            try (ResultSet rs = s.executeQuery("SELECT ID, NAME, AMOUNT, STAMP FROM " + table)) {
                while (rs.next()) {
                    for (int i = 1; i <= 4; i++) {
                        sum += rs.getString(i).length();
                    }
                    ++rows;
                }
            }
            long elapsed = System.nanoTime() - start;
            lastSum = sum;
            return rows == 0 ? -1 : (double) elapsed / rows;
        }
    }

    /**
     * ns per row of inserting {@code rows} rows with addBatch and executeBatch every {@code batch}
     * rows; the values are made inside the timed loop, as the ODBC side makes its own.
     */
    public static double insertBatched(String url, String table, int rows, int batch) throws SQLException {
        try (Connection c = open(url);
             PreparedStatement ps = c.prepareStatement("INSERT INTO " + table + " VALUES (?, ?, ?, ?)")) {
            long start = System.nanoTime();
            for (int i = 0; i < rows; i++) {
                ps.setInt(1, i);
                ps.setString(2, name(i));
                ps.setBigDecimal(3, BigDecimal.valueOf(amountCents(i), 2));
                ps.setTimestamp(4, stamp(i));
                ps.addBatch();
                if ((i + 1) % batch == 0 || i + 1 == rows) {
                    ps.executeBatch();
                }
            }
            return (double) (System.nanoTime() - start) / rows;
        }
    }

    /** The table's fingerprint: row count, sums of the ids, name lengths and cents, the last stamp. */
    public static String fingerprint(String url, String table) throws SQLException {
        try (Connection c = open(url); Statement s = c.createStatement();
             ResultSet rs = s.executeQuery("SELECT COUNT(*), SUM(CAST(ID AS BIGINT)), SUM(CAST(CHAR_LENGTH(NAME) AS BIGINT)), "
                     + "SUM(CAST(AMOUNT * 100 AS BIGINT)), MAX(STAMP) FROM " + table)) {
            rs.next();
            return rs.getLong(1) + " " + rs.getLong(2) + " " + rs.getLong(3) + " " + rs.getLong(4) + " " + rs.getString(5);
        }
    }

    // The values of row i; the C++ side makes the same.
    static String name(int i) {
        char[] text = "row 00000000 of the cloud benchmark".toCharArray();
        for (int k = 11, v = i; k >= 4; k--, v /= 10) {
            text[k] = (char) ('0' + v % 10);
        }
        return new String(text);
    }

    static long amountCents(int i) {
        return (long) i * 37 % 100000000L;
    }

    static Timestamp stamp(int i) {
        // 2026-01-01 00:00:00 plus i seconds and (i % 1000) milliseconds, in local time as ODBC sends it.
        return Timestamp.valueOf(BASE.plusSeconds(i).withNano((i % 1000) * 1000000));
    }
}
