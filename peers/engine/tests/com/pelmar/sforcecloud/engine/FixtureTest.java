package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.wire.ColumnInfo;
import com.pelmar.sforcecloud.engine.wire.FrameWriter;
import com.pelmar.sforcecloud.engine.wire.Modes;
import com.pelmar.sforcecloud.engine.wire.Replies;
import com.pelmar.sforcecloud.engine.wire.Request;
import com.pelmar.sforcecloud.engine.wire.Values;
import com.pelmar.sforcecloud.engine.wire.Warning;
import com.pelmar.sforcecloud.engine.wire.WireFormatException;
import org.junit.Test;

import java.math.BigDecimal;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.util.Arrays;
import java.util.List;

import static com.pelmar.sforcecloud.engine.TestWire.hex;
import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.fail;

/** Frames written out by hand, byte by byte, against the engine's decoder and encoder. */
public class FixtureTest {

    @Test
    public void connectRequestDecodes() {
        byte[] f = hex("00000047 | 00000011 | 00000000 | 00000000 | 00000006"
                + "| 0000000D 70617373776F72643D6162633B"   // "password=abc;"
                + "| 00000008 636C6F756475733D"              // "cloudus="
                + "| 00000002 6462"                          // "db"
                + "| 00000000 | 00000005 | 00000001 | 00000001");
        Request q = Request.decode(f, f.length);
        assertEquals(17, q.mode);
        assertEquals(6, q.argument);
        assertEquals("password=abc;", q.secrets);
        assertEquals("cloudus=", q.engineProperties);
        assertEquals("db", q.database);
        assertEquals(5, q.callLimit);
        assertEquals(1, q.callLimitBehavior);
        assertEquals(1, q.readOnly);
    }

    @Test
    public void simpleRequestsDecode() {
        Object[][] cases = {
            // frame, mode, argument, statement id, rows wanted, sql
            {"00000010 00000012 00000001 00000002", 18, 0, 0, 0, null},
            {"00000014 00000013 00000001 00000002 00000001", 19, 1, 0, 0, null},
            {"00000014 00000016 00000001 00000002 00000007", 22, 0, 7, 0, null},
            {"00000020 0000000C 00000001 00000002 00000007 00000064 00000000 00000000", 12, 0, 7, 100, null},
            {"0000001D 00000017 00000001 00000002 00000000 00000005 53454C4543", 23, 0, 0, 0, "SELEC"},
            {"00000018 0000000F 00000001 00000002 00000002 00000009", 15, 2, 9, 0, null},
            {"00000014 00000018 00000001 00000002 00000066", 24, 102, 0, 0, null},
            {"0000001D 00000018 00000001 00000002 0000272B 00000005 7370312D61", 24, 10027, 0, 0, "sp1-a"},
        };
        for (Object[] c : cases) {
            byte[] f = hex((String) c[0]);
            Request q = Request.decode(f, f.length);
            String what = (String) c[0];
            assertEquals(what, c[1], q.mode);
            assertEquals(what, 1, q.sid1);
            assertEquals(what, 2, q.sid2);
            assertEquals(what, c[2], q.argument);
            assertEquals(what, c[3], q.statementId);
            assertEquals(what, c[4], q.rowsWanted);
            assertEquals(what, c[5], q.sql);
        }
    }

    @Test
    public void executeDirectDecodes() {
        byte[] f = hex("00000030 00000014 00000001 00000002 | 0000001E | 00000063"
                + "| 00000008 53454C4543542031 | 00000000 00000001 00000000 | 00 00 00 00");
        // The driver's array may be longer than the frame: the length word decides.
        Request q = Request.decode(f, f.length);
        assertEquals(30, q.maxRows);
        assertEquals("SELECT 1", q.sql);
        assertEquals(1, q.callLimitBehavior);
        assertEquals(0x30, q.length);
    }

    @Test
    public void parameterBlockDecodesEveryLayout() {
        byte[] f = hex("00000098 00000015 00000001 00000002"
                + "| 00000000 00000003 00000064 00000000 00000000 00000000"
                + "| 0000000D | 0004 000C 0003 0005 FFF9 0010 FFFB 0008 FFFD 005B 005C 005D 0064"
                + "| 00000001"
                + "| 01 FFFFFFFD"                      // INTEGER -3
                + "| 01 00000003 C3A97A"               // VARCHAR "éz"
                + "| 01 00000002 0080 00000002"        // DECIMAL 1.28
                + "| 01 1234"                          // SMALLINT
                + "| 01 01"                            // BIT
                + "| 01 00"                            // raw 16 read as one byte
                + "| 01 0102030405060708"              // BIGINT
                + "| 01 3FF8000000000000"              // DOUBLE 1.5
                + "| 01 00000002 0A0B"                 // VARBINARY
                + "| 01 14 18 02 1D"                   // DATE 2024-02-29
                + "| 01 17 3B 3A"                      // TIME 23:59:58
                + "| 01 14 00 01 01 00 00 01 000003E8" // TIMESTAMP 1 Jan 2000 00:00:01.000001
                + "| 00");                             // raw 100: null
        Request q = Request.decode(f, f.length);
        assertEquals(21, q.mode);
        assertEquals(3, q.statementId);
        assertEquals(100, q.rowsWanted);
        assertEquals(13, q.parameterTypes.length);
        assertEquals(1, q.rows.size());
        Object[] r = q.rows.get(0);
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
        assertEquals(java.time.LocalTime.of(23, 59, 58), r[10]);
        assertEquals(LocalDateTime.of(2000, 1, 1, 0, 0, 1, 1000), r[11]);
        assertNull(r[12]);
    }

    /**
     * A batch is decoded by column: its rows read back as the row-by-row reading of the same
     * block gives them, and a block cut anywhere is refused with the same message.
     */
    @Test
    public void batchBlockReadsAsTheRowByRowReading() {
        byte[] f = hex("000000B7 00000015 00000001 00000002"
                + "| 00000000 00000003 00000064 00000000 00000000 00000000"
                + "| 0000000D | 0004 000C 0003 0005 FFF9 0010 FFFB 0008 FFFD 005B 005C 005D 0064"
                + "| 00000002"
                + "| 01 FFFFFFFD | 01 00000003 C3A97A | 01 00000002 0080 00000002 | 01 1234 | 01 01 | 01 00"
                + "| 01 0102030405060708 | 01 3FF8000000000000 | 01 00000002 0A0B | 01 14 18 02 1D"
                + "| 01 17 3B 3A | 01 14 00 01 01 00 00 01 000003E8 | 00"
                + "| 00 | 00 | 01 00000009 000000000000000001 00000000 | 00 | 00 | 01 01"
                + "| 00 | 00 | 00 | 00 | 00 | 00 | 01 00000001 41");
        for (int cut = Modes.HEADER_BYTES; cut <= f.length; cut++) {
            byte[] single = java.util.Arrays.copyOf(f, cut);
            single[0] = (byte) (cut >>> 24);
            single[1] = (byte) (cut >>> 16);
            single[2] = (byte) (cut >>> 8);
            single[3] = (byte) cut;
            byte[] batch = single.clone();
            batch[7] = (byte) Modes.BATCH_EXECUTE;
            String singleFailure = null;
            String batchFailure = null;
            Request one = null;
            Request many = null;
            try {
                one = Request.decode(single, single.length);
            } catch (WireFormatException e) {
                singleFailure = e.getMessage();
            }
            try {
                many = Request.decode(batch, batch.length);
            } catch (WireFormatException e) {
                batchFailure = e.getMessage();
            }
            assertEquals("cut at " + cut, singleFailure, batchFailure);
            if (one == null) {
                continue;
            }
            assertEquals(cut, f.length);
            assertEquals(2, many.rows.size());
            for (int k = 0; k < 2; k++) {
                assertArrayEquals("set " + k, one.rows.get(k), many.rows.get(k));
            }
            assertEquals(new BigDecimal("1"), many.rows.get(1)[2]);
            assertEquals("A", many.rows.get(1)[12]);
        }
    }

    @Test
    public void parameterBlockWithoutParameters() {
        byte[] f = hex("00000030 00000015 00000001 00000002 00000000 00000004 00000000 00000000 00000000 00000000"
                + "| 00000000 | 00000000");
        Request q = Request.decode(f, f.length);
        assertEquals(0, q.parameterTypes.length);
        assertEquals(0, q.rows.size());
    }

    @Test
    public void malformedRequestsAreRefused() {
        String[] bad = {
            "0000000C 00000012 00000001",                            // shorter than a header
            "00000020 00000012 00000001 00000002",                   // length beyond what arrived
            "0000000F 00000012 00000001 00000002",                   // length word below a header
            "0000001D 00000017 00000001 00000002 00000000 00000005 53454C45",  // string cut short
            "00000019 00000017 00000001 00000002 00000000 00000001 FF",        // not UTF-8
            "0000001C 00000017 00000001 00000002 00000000 FFFFFFFF 00000000",  // negative count
            // a row count that the remaining bytes cannot hold
            "00000034 00000015 00000001 00000002 00000000 00000001 00000000 00000000 00000000 00000000"
                + " 00000001 0004 7FFFFFFF 00",
        };
        for (String b : bad) {
            byte[] f = hex(b);
            try {
                Request.decode(f, f.length);
                fail("accepted " + b);
            } catch (WireFormatException expected) {
                // refused
            }
        }
    }

    @Test
    public void decimalsUseTheShortestTwosComplement() {
        Object[][] cases = {
            {"128", "01 00000002 0080 00000000"},
            {"-128", "01 00000001 80 00000000"},
            {"0", "01 00000001 00 00000000"},
            {"-1", "01 00000001 FF 00000000"},
            {"-1.5", "01 00000001 F1 00000001"},
            {"1E+2", "01 00000001 64 00000000"},
        };
        for (Object[] c : cases) {
            FrameWriter w = new FrameWriter();
            Values.writeDecimal(w, new BigDecimal((String) c[0]));
            assertArrayEquals((String) c[0], hex((String) c[1]), w.toByteArray());
        }
    }

    @Test
    public void errorAndCountRepliesEncode() {
        FrameWriter w = new FrameWriter();
        Replies.error(w, 1, 2, "gone", "42S02", 17);
        assertArrayEquals(hex("00000029 00000002 00000001 00000002 | 00000004 676F6E65 | 00000005 3432533032"
                + "| 00000000 | 00000011"), w.toByteArray());

        w = new FrameWriter();
        Replies.updateCount(w, 1, 2, List.of(new Warning("w", "01000", -5)), 3);
        assertArrayEquals(hex("0000002A 00000001 00000001 00000002 | 00000001 | 00000001 77 | 00000005 3031303030"
                + "| FFFFFFFB | 00000003"), w.toByteArray());
    }

    @Test
    public void connectAckAndAcksEncode() {
        FrameWriter w = new FrameWriter();
        Replies.connectAck(w, 3, 4, null, "d", "02.07", "1.2.3", 1);
        assertArrayEquals(hex("0000002F 00000010 00000003 00000004 | 00000000 | 00000001 64 | 00000005 30322E3037"
                + "| 00000005 312E322E33 | 00000001"), w.toByteArray());
        w = new FrameWriter();
        Replies.ack(w, 18, 3, 4);
        assertArrayEquals(hex("00000010 00000012 00000003 00000004"), w.toByteArray());
    }

    @Test
    public void dataReplyEncodesDescriptionAndRows() {
        ColumnInfo id = new ColumnInfo(4, 10, 0, "ID");
        id.table = "T";
        id.column = "ID";
        id.fieldTypeCode = 13;
        id.flags = 0x20;
        ColumnInfo d = new ColumnInfo(91, 10, 0, "D");
        d.nullability(1);
        FrameWriter w = new FrameWriter();
        int f = w.beginFrame(3, 1, 2);
        w.i32(0).i32(1);
        Replies.columns(w, Arrays.asList(id, d), false);
        w.i32(2);
        Values.write(w, 4, 7);
        Values.write(w, 91, LocalDate.of(1999, 12, 31));
        Values.write(w, 4, null);
        Values.write(w, 91, null);
        w.endFrame(f);
        assertArrayEquals(hex("0000007E 00000003 00000001 00000002 | 00000000 | 00000001 | 00000002"
                + "| 0004 0000000A 00000000 0000000D 00000002 4944 00000001 54 00000002 4944 00000000 00000020 00000000"
                + "| 005B 0000000A 00000000 00000000 00000001 44 00000000 00000000 00000000 00000001 00000000"
                + "| 00000002 | 01 00000007 01 13 63 0C 1F | 00 00"), w.toByteArray());
    }

    @Test
    public void parameterDescriptionAndMultiEncode() {
        ColumnInfo p = new ColumnInfo(12, 20, 0, "");
        p.parameterMode = 1;
        FrameWriter w = new FrameWriter();
        int m = w.beginFrame(26, 1, 2);
        w.i32(0).i32(2);
        Replies.statementId(w, 1, 2, 5);
        Replies.emptyData(w, 5, 1, 2, List.of(p));
        w.endFrame(m);
        assertArrayEquals(hex("00000076 0000001A 00000001 00000002 | 00000000 | 00000002"
                + "| 00000014 00000004 00000001 00000002 00000005"
                + "| 0000004A 00000005 00000001 00000002 | 00000000 | 00000000 | 00000001"
                + "| 000C 00000014 00000000 00000000 00000000 00000000 00000000 00000000 00000002 00000000 00000001"
                + "| 00000000"), w.toByteArray());
    }

    @Test
    public void timestampsCarryCalendarFieldsAndNanos() {
        FrameWriter w = new FrameWriter();
        Values.write(w, 93, LocalDateTime.of(2024, 7, 4, 13, 5, 59, 123456789));
        Values.write(w, 92, java.time.LocalTime.of(1, 2, 3));
        assertArrayEquals(hex("01 14 18 07 04 0D 05 3B 075BCD15 | 01 01 02 03"), w.toByteArray());
    }
}
