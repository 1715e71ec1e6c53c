package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.TestWire.Reply;
import com.pelmar.sforcecloud.sql.JniCommunicator;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.UUID;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;

/**
 * Parameter-set requests answer each set on its own, whichever way the engine runs them: one
 * count or one error per set, in order, the sets after a failing one still applied.
 */
public class BatchSetTest {
    private JniCommunicator communicator;
    private int sid1;
    private int sid2;

    private Reply call(byte[] request) {
        try {
            return TestWire.parse(communicator.execute(request));
        } catch (java.sql.SQLException e) {
            throw new AssertionError(e);
        }
    }

    private Reply ok(byte[] request) {
        Reply r = call(request);
        if (r.mode == 2) {
            throw new AssertionError("engine error " + r.text2 + ": " + r.text1);
        }
        return r;
    }

    @Before
    public void connect() {
        communicator = new JniCommunicator("", null);
        Reply ack = ok(TestWire.connect("db" + UUID.randomUUID().toString().replace("-", ""), "", 0));
        sid1 = ack.sid1;
        sid2 = ack.sid2;
    }

    @After
    public void disconnect() {
        communicator.close();
    }

    private void direct(String sql) {
        ok(TestWire.execDirect(sid1, sid2, 0, sql));
    }

    private int prepare(String sql) {
        return ok(TestWire.prepare(sid1, sid2, sql)).parts.get(0).statementId;
    }

    private List<Object[]> rows(String sql) {
        int st = prepare(sql);
        return ok(TestWire.paramSets(21, sid1, sid2, 0, st, 0, new int[0], 0, o -> { })).rows;
    }

    private static List<Integer> modes(Reply r) {
        List<Integer> out = new ArrayList<>();
        for (Reply p : r.parts) {
            out.add(p.mode);
        }
        return out;
    }

    private static List<Integer> counts(Reply r) {
        List<Integer> out = new ArrayList<>();
        for (Reply p : r.parts) {
            out.add(p.mode == 1 ? p.count : -1);
        }
        return out;
    }

    private static String states(Reply r) {
        StringBuilder sb = new StringBuilder();
        for (Reply p : r.parts) {
            sb.append(p.mode == 2 ? p.text2 : "-").append(' ');
        }
        return sb.toString().trim();
    }

    /** Keys as text, so that a set whose value cannot become an INTEGER fails when it is bound. */
    private Reply insertKeys(int insert, String... keys) {
        return ok(TestWire.paramSets(9, sid1, sid2, 0, insert, 0, new int[] {12}, keys.length, o -> {
            for (String k : keys) {
                o.i8(1).str(k);
            }
        }));
    }

    @Test
    public void eachSetIsAnsweredInOrderWhateverFails() {
        direct("CREATE TABLE K (ID INTEGER PRIMARY KEY)");
        direct("INSERT INTO K VALUES (1)");
        int insert = prepare("INSERT INTO K VALUES (?)");
        // A key twice (fails when it runs), a key that is no number (fails when it is bound), the
        // first and the last set failing: every set has its answer, the others are applied.
        Object[][] cases = {
            {new String[] {"10", "11", "12"}, "- - -", "10 11 12"},
            {new String[] {"10", "10", "11"}, "- 23000 -", "10 11"},
            {new String[] {"20", "x", "21"}, "- 22018 -", "20 21"},
            {new String[] {"30", "30", "y", "31", "31"}, "- 23000 22018 - 23000", "30 31"},
            {new String[] {"1", "40"}, "23000 -", "40"},
            {new String[] {"41", "z"}, "- 22018", "41"},
            {new String[] {"u", "v"}, "22018 22018", ""},
        };
        for (Object[] c : cases) {
            String[] keys = (String[]) c[0];
            direct("DELETE FROM K WHERE ID >= 10");
            Reply b = insertKeys(insert, keys);
            String what = Arrays.toString(keys);
            assertEquals(what, 26, b.mode);
            assertEquals(what, keys.length, b.parts.size());
            assertEquals(what, c[1], states(b));
            for (Reply p : b.parts) {
                if (p.mode == 1) {
                    assertEquals(what, 1, p.count);
                }
            }
            StringBuilder held = new StringBuilder();
            for (Object[] row : rows("SELECT ID FROM K WHERE ID >= 10 ORDER BY ID")) {
                held.append(held.length() == 0 ? "" : " ").append(row[0]);
            }
            assertEquals(what, c[2], held.toString());
        }
    }

    @Test
    public void updatesAnswerTheRowsEachSetChanged() {
        direct("CREATE TABLE G (ID INTEGER, GRP INTEGER)");
        direct("INSERT INTO G VALUES (1, 1), (2, 1), (3, 2), (4, 3), (5, 3), (6, 3)");
        int update = prepare("UPDATE G SET ID = ID + 100 WHERE GRP = ?");
        Reply b = ok(TestWire.paramSets(9, sid1, sid2, 0, update, 0, new int[] {4}, 4,
                o -> o.i8(1).i32(3).i8(1).i32(9).i8(1).i32(1).i8(1).i32(2)));
        assertEquals(Arrays.asList(3, 0, 2, 1), counts(b));
    }

    @Test
    public void aSetCountThatDoesNotMatchTheMarkersFailsEverySet() {
        direct("CREATE TABLE P (A INTEGER, B INTEGER)");
        int insert = prepare("INSERT INTO P VALUES (?, ?)");
        Reply b = ok(TestWire.paramSets(9, sid1, sid2, 0, insert, 0, new int[] {4}, 2,
                o -> o.i8(1).i32(1).i8(1).i32(2)));
        assertEquals(Arrays.asList(2, 2), modes(b));
        assertEquals("07001 07001", states(b));
        assertEquals("the statement has 2 parameters, 1 values were sent", b.parts.get(0).text1);
        assertEquals(0, rows("SELECT * FROM P").size());
    }

    @Test
    public void underManualTransactionsAFailedSetLeavesTheOthersToTheRollback() {
        direct("CREATE TABLE M (ID INTEGER PRIMARY KEY)");
        direct("ENGINE TRANSACTIONS MANUAL");
        int insert = prepare("INSERT INTO M VALUES (?)");
        Reply b = insertKeys(insert, "1", "1", "2");
        assertEquals("- 23000 -", states(b));
        assertEquals(2, rows("SELECT * FROM M").size());
        ok(TestWire.frame(19, sid1, sid2, o -> o.i32(1)));
        assertEquals(0, rows("SELECT * FROM M").size());
    }

    @Test
    public void valuesArriveAsSentWhateverTheirWidth() {
        direct("CREATE TABLE V (N DECIMAL(38, 4), T VARCHAR(20), S TIMESTAMP, D DATE)");
        int insert = prepare("INSERT INTO V VALUES (?, ?, ?, ?)");
        BigDecimal[] numbers = {
            BigDecimal.ZERO.setScale(4), new BigDecimal("-0.0001"), new BigDecimal("12345.6789"),
            new BigDecimal("-922337203685477.5808"),               // the smallest long, unscaled
            new BigDecimal("922337203685477.5808"),                // one past the largest: nine bytes
            new BigDecimal("-1234567890123456789012345.6789"),
        };
        String[] texts = {"", "plain", "\u00e9t\u00e9", "\u4e2d\u6587", "a\u0000b", "\ud83d\ude00"};
        Reply b = ok(TestWire.paramSets(9, sid1, sid2, 0, insert, 0, new int[] {3, 12, 93, 91}, numbers.length, o -> {
            for (int i = 0; i < numbers.length; i++) {
                BigInteger u = numbers[i].unscaledValue();
                o.i8(1).bin(u.signum() == 0 ? new byte[0] : u.toByteArray()).i32(4);
                o.i8(1).str(texts[i]);
                o.i8(1).i8(19 + i).i8(99).i8(12).i8(31).i8(23).i8(59).i8(58).i32(i * 1000);
                if (i == 2) {
                    o.i8(0);
                } else {
                    o.i8(1).i8(20).i8(i).i8(2).i8(28);
                }
            }
        }));
        assertEquals("- - - - - -", states(b));
        List<Object[]> back = rows("SELECT N, T, S, D FROM V ORDER BY S");
        assertEquals(numbers.length, back.size());
        for (int i = 0; i < numbers.length; i++) {
            Object[] r = back.get(i);
            assertEquals("row " + i, numbers[i], r[0]);
            assertEquals("row " + i, texts[i], r[1]);
            assertEquals("row " + i, String.format("%04d-12-31 23:59:58.%09d", (19 + i) * 100 + 99, i * 1000), r[2]);
            if (i == 2) {
                assertNull(r[3]);
            } else {
                assertEquals("row " + i, String.format("20%02d-02-28", i), r[3]);
            }
        }
        // Malformed UTF-8 is still refused, the frame as a whole.
        Reply bad = call(TestWire.paramSets(9, sid1, sid2, 0, insert, 0, new int[] {3, 12, 93, 91}, 1,
                o -> o.i8(0).i8(1).bin(new byte[] {'a', (byte) 0xC3}).i8(0).i8(0)));
        assertEquals(2, bad.mode);
        assertEquals(numbers.length, rows("SELECT * FROM V").size());
    }
}
