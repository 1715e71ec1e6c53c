package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.TestWire.Reply;
import com.pelmar.sforcecloud.engine.server.EngineServer;
import com.pelmar.sforcecloud.engine.session.Engine;
import com.pelmar.sforcecloud.sql.JniCommunicator;
import org.junit.After;
import org.junit.Test;

import java.io.DataInputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.Socket;
import java.util.ArrayList;
import java.util.List;
import java.util.UUID;
import java.util.concurrent.ThreadLocalRandom;
import java.util.function.BooleanSupplier;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

/**
 * A request stops when the driver gives up on it: by a cancel from another thread in process,
 * by closing its socket over TCP. What is left is exactly what was there before the request.
 */
public class CancelTest {
    private static final String DIGITS = "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9))";
    /** T holds 0 to 9999. */
    private static final String FILL = "INSERT INTO T SELECT a.X + 10 * b.X + 100 * c.X + 1000 * d.X FROM "
            + DIGITS + " a(X), " + DIGITS + " b(X), " + DIGITS + " c(X), " + DIGITS + " d(X)";
    /** 10^12 rows: it ends only when stopped. */
    private static final String ENDLESS = "SELECT COUNT(*) FROM T a, T b, T c";

    /** Bounds on a loaded machine, far below the 16 s a request runs when nothing stops it. */
    private static final long LOADED_MACHINE_MS = 8000;

    private final List<AutoCloseable> opened = new ArrayList<>();

    @After
    public void closeAll() throws Exception {
        for (AutoCloseable c : opened) {
            c.close();
        }
    }

    private interface Trip {
        byte[] roundTrip(byte[] request) throws Exception;
    }

    /** One session, reached through its link's round trip. */
    private static final class Link {
        final Trip trip;
        int sid1;
        int sid2;

        Link(Trip trip) {
            this.trip = trip;
        }

        Reply call(byte[] request) throws Exception {
            return TestWire.parse(trip.roundTrip(request));
        }

        Reply ok(byte[] request) throws Exception {
            Reply r = call(request);
            if (r.mode == 2) {
                throw new AssertionError("engine error " + r.text2 + ": " + r.text1);
            }
            return r;
        }

        Link connect(String database) throws Exception {
            Reply ack = ok(TestWire.connect(database, null, 0));
            assertEquals(16, ack.mode);
            sid1 = ack.sid1;
            sid2 = ack.sid2;
            return this;
        }

        Reply direct(String sql) throws Exception {
            return ok(TestWire.execDirect(sid1, sid2, 0, sql));
        }

        Link withNumbers() throws Exception {
            direct("CREATE TABLE T (N INTEGER PRIMARY KEY)");
            assertEquals(10000, direct(FILL).count);
            return this;
        }

        /** The count of T's negative numbers, read by a scan of T. */
        long negatives() throws Exception {
            Reply r = direct("SELECT COUNT(*) FROM T WHERE N < 0");
            assertEquals(3, r.mode);
            return (Long) r.rows.get(0)[0];
        }
    }

    private JniCommunicator communicator() {
        JniCommunicator c = new JniCommunicator("", null);
        opened.add(c::close);
        return c;
    }

    private static String database() {
        return "cancel" + UUID.randomUUID().toString().replace("-", "");
    }

    private static void cancelAfter(JniCommunicator c, long millis) {
        Thread t = new Thread(() -> {
            try {
                Thread.sleep(millis);
            } catch (InterruptedException e) {
                return;
            }
            c.cancel();
        });
        t.setDaemon(true);
        t.start();
    }

    private static long millisSince(long t0) {
        return (System.nanoTime() - t0) / 1_000_000;
    }

    private static void assertCancelled(Reply r, int sid1, int sid2) {
        assertEquals("reply mode", 2, r.mode);
        assertEquals("HY008", r.text2);
        assertEquals("the request was cancelled", r.text1);
        assertEquals(sid1, r.sid1);
        assertEquals(sid2, r.sid2);
    }

    /** Sends a request that is cancelled after half a second, and checks how it ends. */
    private static void assertCancelledInTime(JniCommunicator c, byte[] request, int sid1, int sid2) throws Exception {
        cancelAfter(c, 500);
        long t0 = System.nanoTime();
        Reply r = TestWire.parse(c.execute(request));
        long ms = millisSince(t0);
        assertCancelled(r, sid1, sid2);
        // The delay and the query run far longer than the bound: only a cancel answers within it.
        assertTrue("answered after " + ms + " ms", ms >= 450 && ms < LOADED_MACHINE_MS);
    }

    private static void awaitTrue(String what, long millis, BooleanSupplier condition) throws InterruptedException {
        long t0 = System.nanoTime();
        while (!condition.getAsBoolean()) {
            if (millisSince(t0) > millis) {
                fail(what + " not within " + millis + " ms");
            }
            Thread.sleep(10);
        }
    }

    // ---- in process ----------------------------------------------------------------------

    @Test
    public void aCancelledDelayAnswersAtOnceAndTheNextRequestRunsInFull() throws Exception {
        JniCommunicator c = communicator();
        Link a = new Link(c::execute).connect(database());
        a.direct("ENGINE FAULT delay*1:16000");
        assertCancelledInTime(c, TestWire.execDirect(a.sid1, a.sid2, 0, "VALUES (1)"), a.sid1, a.sid2);
        // A cancel left behind would cut this delay short or answer it with HY008.
        a.direct("ENGINE FAULT delay*1:300");
        long t0 = System.nanoTime();
        Reply r = a.direct("VALUES (7)");
        assertTrue(millisSince(t0) >= 290);
        assertEquals(7, r.rows.get(0)[0]);
    }

    @Test
    public void aCancelWithNothingUnderWayChangesNothing() throws Exception {
        JniCommunicator c = communicator();
        Link a = new Link(c::execute).connect(database()).withNumbers();
        // Inside a transaction, where HSQLDB would keep a cancel for the session's next statement.
        a.direct("ENGINE TRANSACTIONS MANUAL");
        a.direct("UPDATE T SET N = -1 WHERE N = 0");
        c.cancel();
        c.cancel();
        assertEquals(1, a.negatives());
        a.direct("ENGINE FAULT delay*1:300");
        long t0 = System.nanoTime();
        a.direct("VALUES (1)");
        assertTrue(millisSince(t0) >= 290);
    }

    @Test
    public void aCancelledConnectLeavesNoSession() throws Exception {
        JniCommunicator c = communicator();
        String db = database();
        Link a = new Link(c::execute).connect(db);
        // The session is opened, then its acknowledgement is held back: the driver never learns of it.
        a.direct("ENGINE FAULT delay@17*1:16000");
        int before = Engine.get().openSessions();
        assertCancelledInTime(c, TestWire.connect(db, null, 0), 0, 0);
        assertEquals(before, Engine.get().openSessions());
        assertEquals(1, a.direct("VALUES (1)").rows.get(0)[0]);
    }

    @Test
    public void aLongQueryIsCancelledAndItsSessionGoesOn() throws Exception {
        // {transactions manual, prepared}: a cancel stops the statement, never the transaction.
        boolean[][] cases = {{false, false}, {true, true}};
        for (boolean[] k : cases) {
            boolean manual = k[0];
            JniCommunicator c = communicator();
            Link a = new Link(c::execute).connect(database()).withNumbers();
            if (manual) {
                a.direct("ENGINE TRANSACTIONS MANUAL");
            }
            a.direct("UPDATE T SET N = -1 WHERE N = 0");
            byte[] request;
            if (k[1]) {
                int id = a.ok(TestWire.prepare(a.sid1, a.sid2, ENDLESS)).parts.get(0).statementId;
                request = TestWire.paramSets(21, a.sid1, a.sid2, 0, id, 0, new int[0], 0, o -> { });
            } else {
                request = TestWire.execDirect(a.sid1, a.sid2, 0, ENDLESS);
            }
            assertCancelledInTime(c, request, a.sid1, a.sid2);
            assertEquals(1, a.negatives());
            if (manual) {
                assertEquals(10, a.ok(TestWire.frame(19, a.sid1, a.sid2, o -> o.i32(1))).mode);
                assertEquals(0, a.negatives());
            }
        }
    }

    @Test
    public void cancelsAtAnyMomentNeverReachTheNextRequest() throws Exception {
        JniCommunicator c = communicator();
        Link a = new Link(c::execute).connect(database()).withNumbers();
        a.direct("ENGINE TRANSACTIONS MANUAL");
        a.direct("UPDATE T SET N = -1 WHERE N = 0");
        byte[] scan = TestWire.execDirect(a.sid1, a.sid2, 0, "SELECT COUNT(*) FROM T WHERE N < 0");
        int cancelled = 0;
        for (int i = 0; i < 150; i++) {
            long at = System.nanoTime() + ThreadLocalRandom.current().nextLong(400_000);
            Thread canceller = new Thread(() -> {
                while (System.nanoTime() < at) {
                    Thread.onSpinWait();
                }
                c.cancel();
            });
            canceller.start();
            Reply r = a.call(scan);
            canceller.join();
            if (r.mode == 2) {
                assertCancelled(r, a.sid1, a.sid2);
                cancelled++;
            }
            // No cancel is under way now, so this one runs in full.
            assertEquals("after " + i + " turns", 1, a.negatives());
        }
        assertTrue("no request was caught by a cancel", cancelled > 0);
    }

    // ---- over TCP ------------------------------------------------------------------------

    private EngineServer server() throws IOException {
        EngineServer s = new EngineServer(InetAddress.getLoopbackAddress(), 0, 1 << 20, 8, 5000);
        opened.add(s);
        return s;
    }

    private Socket open(EngineServer server) throws IOException {
        Socket s = new Socket(InetAddress.getLoopbackAddress(), server.port());
        s.setSoTimeout(10000);
        opened.add(s);
        return s;
    }

    private static void send(Socket s, byte[] request) throws IOException {
        s.getOutputStream().write(request);
        s.getOutputStream().flush();
    }

    private static byte[] receive(Socket s) throws IOException {
        DataInputStream in = new DataInputStream(s.getInputStream());
        byte[] reply = new byte[in.readInt()];
        in.readFully(reply, 4, reply.length - 4);
        java.nio.ByteBuffer.wrap(reply).putInt(0, reply.length);
        return reply;
    }

    private static Link over(Socket s) {
        return new Link(request -> {
            send(s, request);
            return receive(s);
        });
    }

    @Test
    public void aPeerThatGoesAwayDuringADelayHasItsWorkEnded() throws Exception {
        EngineServer server = server();
        int before = Engine.get().openSessions();
        Socket gone = open(server);
        Link a = over(gone).connect(database());
        a.direct("ENGINE FAULT delay*1:16000");
        send(gone, TestWire.execDirect(a.sid1, a.sid2, 0, "VALUES (1)"));
        Thread.sleep(300);
        gone.close();
        // The session ends only once the request has let go of its channel.
        awaitTrue("the session of the peer that went away ended", LOADED_MACHINE_MS,
                () -> Engine.get().openSessions() == before);
        Link b = over(open(server)).connect(database());
        assertEquals(2, b.direct("VALUES (2)").rows.get(0)[0]);
    }

    @Test
    public void aPeerThatGoesAwayDuringALongQueryReleasesItsLocks() throws Exception {
        EngineServer server = server();
        String db = database();
        int before = Engine.get().openSessions();
        Socket gone = open(server);
        Link a = over(gone).connect(db).withNumbers();
        // Before A's transaction opens: a connect runs DDL, which waits for every transaction.
        Socket waiting = open(server);
        Link b = over(waiting).connect(db);
        a.direct("ENGINE TRANSACTIONS MANUAL");
        a.direct("UPDATE T SET N = -1 WHERE N = 0");
        send(gone, TestWire.execDirect(a.sid1, a.sid2, 0, ENDLESS));
        // Waits for the row that A changed and holds until its transaction ends.
        send(waiting, TestWire.execDirect(b.sid1, b.sid2, 0, "UPDATE T SET N = -2 WHERE N = 0"));
        Thread.sleep(300);
        assertEquals("answered while the row was held", 0, waiting.getInputStream().available());

        long t0 = System.nanoTime();
        gone.close();
        Reply r = TestWire.parse(receive(waiting));
        long ms = millisSince(t0);
        assertEquals(1, r.mode);
        assertEquals("A's change was rolled back", 1, r.count);
        assertTrue("the row was free only after " + ms + " ms", ms < LOADED_MACHINE_MS);
        awaitTrue("the session of the peer that went away ended", LOADED_MACHINE_MS,
                () -> Engine.get().openSessions() == before + 1);
        assertEquals(1, b.negatives());
    }
}
