package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.wire.ColumnInfo;
import com.pelmar.sforcecloud.engine.wire.FrameWriter;
import com.pelmar.sforcecloud.engine.wire.Replies;
import com.pelmar.sforcecloud.engine.wire.Request;
import com.pelmar.sforcecloud.engine.wire.Values;
import com.pelmar.sforcecloud.engine.wire.Warning;
import org.junit.Test;

import java.io.IOException;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.Arrays;
import java.util.List;
import java.util.function.Consumer;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;

/**
 * The frames that the driver's own tests are pinned to, written by hand into the fixtures
 * directory the build names in "cloud.fixtures": each request decodes to what the driver
 * meant, and the engine's encoding of each reply is those bytes exactly.
 */
public class SharedFixtureTest {

    static byte[] fixture(String name) {
        Path dir = Paths.get(System.getProperty("cloud.fixtures", "drivers/cloud/tests/fixtures"));
        try {
            StringBuilder hex = new StringBuilder();
            for (String line : Files.readAllLines(dir.resolve(name), StandardCharsets.UTF_8)) {
                int comment = line.indexOf('#');
                hex.append(comment < 0 ? line : line.substring(0, comment));
            }
            byte[] bytes = TestWire.hex(hex.toString());
            assertEquals(name + ": length word", bytes.length, java.nio.ByteBuffer.wrap(bytes).getInt());
            return bytes;
        } catch (IOException e) {
            throw new AssertionError("fixture " + name, e);
        }
    }

    /** Hex in groups of four bytes, so that a mismatch shows where it starts. */
    static String hexDump(byte[] bytes) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < bytes.length; i++) {
            out.append(i > 0 && i % 4 == 0 ? " " : "").append(String.format("%02X", bytes[i] & 0xFF));
        }
        return out.toString();
    }

    static Request request(String name) {
        byte[] f = fixture(name);
        Request q = Request.decode(f, f.length);
        assertEquals(name, f.length, q.length);
        return q;
    }

    static void assertReply(String name, Consumer<FrameWriter> write) {
        FrameWriter w = new FrameWriter();
        write.accept(w);
        assertEquals(name, hexDump(fixture(name)), hexDump(w.toByteArray()));
    }

    @Test
    public void connectAndSessionRequests() {
        Request c = request("req-connect.hex");
        assertEquals(17, c.mode);
        assertEquals(0, c.sid1);
        assertEquals(0, c.sid2);
        assertEquals(6, c.argument);
        assertEquals("password=abc;", c.secrets);
        assertEquals("cloudschema=SFORCE;", c.engineProperties);
        assertEquals("db", c.database);
        assertEquals(0, c.fifthWord);
        assertEquals(5, c.callLimit);
        assertEquals(1, c.callLimitBehavior);
        assertEquals(1, c.readOnly);

        Object[][] cases = {
            // fixture, mode, argument, statement id, rows wanted, call limit, behaviour, sql
            {"req-disconnect.hex", 18, 0, 0, 0, 0, 0, null},
            {"req-endtran.hex", 19, 1, 0, 0, 0, 0, null},
            {"req-close.hex", 22, 0, 7, 0, 0, 0, null},
            {"req-fetch.hex", 12, 0, 7, 100, 5, 2, null},
            {"req-prepare.hex", 23, 0, 0, 0, 0, 0, "SELECT ?"},
            {"req-bulkprepare.hex", 13, 0, 0, 0, 0, 0, "BULK INSERT T"},
            {"req-bulkend.hex", 15, 2, 9, 0, 0, 0, null},
            {"req-setattr.hex", 24, 102, 0, 0, 0, 0, null},
            {"req-setattr-savepoint.hex", 24, 10027, 0, 0, 0, 0, "sp1-a"},
        };
        for (Object[] k : cases) {
            String name = (String) k[0];
            Request q = request(name);
            assertEquals(name, k[1], q.mode);
            assertEquals(name, 1, q.sid1);
            assertEquals(name, 2, q.sid2);
            assertEquals(name, k[2], q.argument);
            assertEquals(name, k[3], q.statementId);
            assertEquals(name, k[4], q.rowsWanted);
            assertEquals(name, k[5], q.callLimit);
            assertEquals(name, k[6], q.callLimitBehavior);
            assertEquals(name, k[7], q.sql);
        }

        Request d = request("req-execdirect.hex");
        assertEquals(20, d.mode);
        assertEquals(30, d.maxRows);
        assertEquals(0, d.statementId);
        assertEquals("SELECT '\u00e9'", d.sql);
        assertEquals(1, d.callLimitBehavior);
        assertEquals(0, d.readOnly);
    }

    @Test
    public void parameterSetRequests() {
        Request e = request("req-execute.hex");
        assertEquals(21, e.mode);
        assertEquals(3, e.statementId);
        assertEquals(100, e.rowsWanted);
        assertArrayEquals(new short[] {4, 12, 3, 5, -7, 16, -5, 8, -3, 91, 92, 93, 100}, e.parameterTypes);
        assertEquals(1, e.rows.size());
        Object[] r = e.rows.get(0);
        assertEquals(-3, r[0]);
        assertEquals("\u00e9z", r[1]);
        assertEquals(new BigDecimal("1.28"), r[2]);
        assertEquals((short) 0x1234, r[3]);
        assertEquals(true, r[4]);
        assertEquals(false, r[5]);
        assertEquals(0x0102030405060708L, r[6]);
        assertEquals(1.5, r[7]);
        assertArrayEquals(new byte[] {0x0A, 0x0B}, (byte[]) r[8]);
        assertEquals(LocalDate.of(2024, 2, 29), r[9]);
        assertEquals(LocalTime.of(23, 59, 58), r[10]);
        assertEquals(LocalDateTime.of(2000, 1, 1, 0, 0, 1, 1000), r[11]);
        assertNull(r[12]);

        Request none = request("req-execute-noparams.hex");
        assertEquals(10, none.maxRows);
        assertEquals(4, none.statementId);
        assertEquals(50, none.rowsWanted);
        assertEquals(1, none.readOnly);
        assertEquals(0, none.parameterTypes.length);
        assertEquals(0, none.rows.size());

        Request b = request("req-batch.hex");
        assertEquals(9, b.mode);
        assertEquals(5, b.statementId);
        assertEquals(20, b.rowsWanted);
        assertEquals(2, b.rows.size());
        assertEquals(1, b.rows.get(0)[0]);
        assertEquals("a", b.rows.get(0)[1]);
        assertNull(b.rows.get(1)[0]);
        assertEquals("bc", b.rows.get(1)[1]);

        Request bulk = request("req-bulkrows.hex");
        assertEquals(14, bulk.mode);
        assertEquals(9, bulk.statementId);
        assertEquals(0, bulk.maxRows);
        assertEquals(0, bulk.rowsWanted);
        assertEquals(1, bulk.rows.size());
        assertEquals("x", bulk.rows.get(0)[0]);
    }

    @Test
    public void shortRepliesEncodeAsTheFixtures() {
        assertReply("rep-error.hex", w -> Replies.error(w, 1, 2, "gone", "42S02", 17));
        assertReply("rep-updatecount.hex",
            w -> Replies.updateCount(w, 1, 2, List.of(new Warning("w", "01S07", -5)), 3));
        assertReply("rep-connectack.hex", w -> Replies.connectAck(w, 3, 4, null, "d", "02.07", "1.2.3", 1));
        assertReply("rep-stmtid.hex", w -> Replies.statementId(w, 1, 2, 5));
        assertReply("rep-stmtid22.hex", w -> {
            int f = w.beginFrame(22, 1, 2);
            w.i32(6);
            w.endFrame(f);
        });
        for (int mode : new int[] {7, 10, 18, 25}) {
            assertReply("rep-ack" + mode + ".hex", w -> Replies.ack(w, mode, 3, 4));
        }
        assertReply("rep-connect2.hex", w -> {
            int f = w.beginFrame(17, 0, 0);
            w.string("m").string("08001").string("").i32(1000);
            w.endFrame(f);
        });
    }

    static ColumnInfo parameter() {
        ColumnInfo p = new ColumnInfo(12, 20, 0, "");
        p.parameterMode = 1;
        return p;
    }

    @Test
    public void descriptionsAndMultiRepliesEncodeAsTheFixtures() {
        assertReply("rep-paramdesc.hex", w -> Replies.emptyData(w, 5, 1, 2, List.of(parameter())));
        assertReply("rep-multi.hex", w -> {
            int m = w.beginFrame(26, 1, 2);
            Replies.warnings(w, List.of(new Warning("multi", "01000", 0)));
            w.i32(3);
            Replies.statementId(w, 1, 2, 5);
            Replies.emptyData(w, 3, 1, 2, List.of(new ColumnInfo(4, 10, 0, "X")));
            Replies.emptyData(w, 5, 1, 2, List.of(parameter()));
            w.endFrame(m);
        });
        assertReply("rep-multi-empty.hex", w -> {
            int m = w.beginFrame(26, 1, 2);
            Replies.warnings(w, List.of(new Warning("none", "01000", 7)));
            w.i32(0);
            w.endFrame(m);
        });
    }

    static ColumnInfo column(int type, int size, int scale, int fieldType, String label, int flags) {
        ColumnInfo c = new ColumnInfo(type, size, scale, label);
        c.fieldTypeCode = fieldType;
        c.flags = flags;
        return c;
    }

    @Test
    public void dataRepliesEncodeAsTheFixtures() {
        ColumnInfo id = column(4, 10, 0, 13, "ID", 0x20);
        id.table = "T";
        id.column = "ID";
        ColumnInfo n = column(12, 0, 0, 21, "N", 0x11);
        n.extra1 = "x";
        n.extra2 = "y";
        List<ColumnInfo> cols = Arrays.asList(id, n, column(3, 18, 2, 6, "A", 1), column(93, 19, 0, 8, "TS", 1),
            column(100, 0, 0, 0, "V", 2), column(-6, 3, 0, 0, "S", 1), column(16, 1, 0, 4, "B", 1),
            column(-3, 0, 0, 3, "VB", 1), column(1, 0, 0, 0, "C", 1), column(-1, 0, 0, 14, "L", 1),
            column(-4, 0, 0, 3, "LB", 1), column(-2, 0, 0, 0, "BI", 1), column(91, 10, 0, 7, "D", 1),
            column(92, 8, 0, 23, "TM", 1), column(-5, 19, 0, 0, "G", 1), column(8, 15, 0, 16, "F", 1));
        Object[][] rows = {
            {7, "\u00e9z", new BigDecimal("0.00"), LocalDateTime.of(2024, 7, 4, 13, 5, 59, 123456789), "abc",
                (short) 127, true, new byte[] {0x0A, 0x0B}, "hi", "long", new byte[] {0, 1, 2},
                new byte[] {(byte) 0xDE, (byte) 0xAD}, LocalDate.of(1999, 12, 31), LocalTime.of(23, 59, 58),
                0x0102030405060708L, 1.5},
            {Integer.MIN_VALUE, null, new BigDecimal("-1"), null, null, (short) -128, false, null, null, null, null,
                null, null, null, null, null},
            {null, "", new BigDecimal("128"), null, null, null, null, null, null, null, null, null, null, null,
                null, null},
        };
        assertReply("rep-data.hex", w -> {
            int f = w.beginFrame(3, 1, 2);
            Replies.warnings(w, List.of(new Warning("note", "0100", 0)));
            w.i32(1);
            Replies.columns(w, cols, false);
            w.i32(rows.length);
            for (Object[] row : rows) {
                for (int c = 0; c < row.length; c++) {
                    Values.write(w, cols.get(c).rawType, row[c]);
                }
            }
            w.endFrame(f);
        });
        assertReply("rep-batchdata.hex", w -> {
            int f = w.beginFrame(9, 1, 2);
            w.i32(0).i32(5).i32(0).i32(0).i32(0).i32(0).i32(2).i16(4).i16(100).i32(2);
            Values.write(w, 4, 1);
            Values.write(w, 100, "a");
            Values.write(w, 4, null);
            Values.write(w, 100, "bc");
            w.endFrame(f);
        });
        assertReply("rep-charcut.hex", w -> {
            int f = w.beginFrame(3, 1, 2);
            w.i32(0).i32(0);
            Replies.columns(w, List.of(column(1, 2, 0, 0, "C", 1)), false);
            w.i32(1);
            Values.write(w, 1, "0123456789\u20ac");
            w.endFrame(f);
        });
        assertReply("rep-widechar.hex", w -> {
            int f = w.beginFrame(3, 1, 2);
            w.i32(0).i32(0);
            Replies.columns(w, List.of(column(1, 100, 0, 0, "C", 1)), false);
            w.i32(1);
            Values.write(w, 1, "ABCDEFGHIJ".repeat(6));
            w.endFrame(f);
        });
    }
}
