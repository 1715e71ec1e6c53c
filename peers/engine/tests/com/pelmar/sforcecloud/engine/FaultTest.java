package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.sql.JniCommunicator;
import org.junit.Test;

import java.sql.SQLException;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

/** Fault knobs set by control statement spoil the following replies as asked. */
public class FaultTest {
    private final JniCommunicator c = new JniCommunicator("faults", null);
    private int sid1;
    private int sid2;

    private TestWire.Reply connect() throws Exception {
        TestWire.Reply ack = TestWire.parse(c.execute(TestWire.connect("faults", null, 0)));
        sid1 = ack.sid1;
        sid2 = ack.sid2;
        return ack;
    }

    private void control(String fault) throws Exception {
        TestWire.Reply r = TestWire.parse(c.execute(TestWire.execDirect(sid1, sid2, 0, "ENGINE FAULT " + fault)));
        assertEquals(1, r.mode);
    }

    @Test
    public void errorDelayTruncateGarbleAndDrop() throws Exception {
        connect();
        control("error@23*1:42S02:17:no such object");
        TestWire.Reply e = TestWire.parse(c.execute(TestWire.prepare(sid1, sid2, "SELECT 1 FROM (VALUES(0))")));
        assertEquals(2, e.mode);
        assertEquals("42S02", e.text2);
        assertEquals(17, e.statementId);
        assertEquals("no such object", e.text1);
        // Used once: the next prepare works.
        assertEquals(26, TestWire.parse(c.execute(TestWire.prepare(sid1, sid2, "SELECT 1 FROM (VALUES(0))"))).mode);

        control("delay*1:300");
        long t0 = System.nanoTime();
        c.execute(TestWire.frame(19, sid1, sid2, o -> o.i32(0)));
        assertTrue((System.nanoTime() - t0) / 1_000_000 >= 290);

        control("truncate*1:15");
        assertEquals(15, c.execute(TestWire.frame(19, sid1, sid2, o -> o.i32(0))).length);

        control("garble*1");
        byte[] g = c.execute(TestWire.frame(19, sid1, sid2, o -> o.i32(0)));
        assertEquals(16, g.length);
        assertEquals(16, g[3]);
        assertEquals(10 ^ 0x5A, g[7]);

        control("drop@19");
        try {
            c.execute(TestWire.frame(19, sid1, sid2, o -> o.i32(0)));
            fail("not dropped");
        } catch (SQLException dropped) {
            assertEquals("08S01", dropped.getSQLState());
        }
        // The dropped link lost its session; a new connect still works, and the fault stays
        // armed for mode 19 until cleared.
        connect();
        control("clear");
        assertEquals(10, TestWire.parse(c.execute(TestWire.frame(19, sid1, sid2, o -> o.i32(0)))).mode);
        assertEquals(2, TestWire.parse(c.execute(TestWire.execDirect(sid1, sid2, 0, "ENGINE FAULT bogus"))).mode);
        c.close();
    }
}
