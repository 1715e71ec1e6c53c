package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.TestWire.Reply;
import com.pelmar.sforcecloud.engine.server.EngineServer;
import com.pelmar.sforcecloud.sql.JniCommunicator;
import org.junit.After;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Test;

import java.io.DataInputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.UUID;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

/**
 * A connect never waits on another session's open transaction: one that finds its schema in
 * place changes nothing, and one that must create or replace it waits a bounded time for the
 * other transactions to end and is refused after that.
 */
public class ConcurrentConnectTest {
    /**
     * The bound of the wait, long enough that a loaded machine connects well within it: a
     * connect that waited for the other transaction takes all of it.
     */
    private static final long CATALOG_WAIT_MILLIS = 2500;
    /** How long a refusal may come after the bound, short of a call's own limit. */
    private static final long LATE_MILLIS = 5000;
    /** Every call is bounded by this, so that a hang fails the test. */
    private static final int CALL_LIMIT_SECONDS = 20;

    static {
        // Read when the engine starts, which is in this class's first connect.
        System.setProperty("sforce.engine.catalogWaitMillis", String.valueOf(CATALOG_WAIT_MILLIS));
    }

    private static EngineServer server;
    private static final ExecutorService CALLS = Executors.newCachedThreadPool(r -> {
        Thread t = new Thread(r, "test-call");
        t.setDaemon(true);
        return t;
    });
    private final List<AutoCloseable> opened = new ArrayList<>();

    @BeforeClass
    public static void start() throws Exception {
        server = new EngineServer(InetAddress.getLoopbackAddress(), 0, 1 << 20, 16, 5000);
    }

    @AfterClass
    public static void stop() {
        server.close();
    }

    @After
    public void closeAll() throws Exception {
        for (AutoCloseable c : opened) {
            c.close();
        }
    }

    private interface Trip {
        byte[] roundTrip(byte[] request) throws Exception;
    }

    /** One link and the session last opened on it; every call is bounded, so a hang fails the test. */
    private final class Link {
        final Trip trip;
        int sid1;
        int sid2;

        Link(boolean tcp) throws Exception {
            if (tcp) {
                Socket s = new Socket(InetAddress.getLoopbackAddress(), server.port());
                s.setSoTimeout(CALL_LIMIT_SECONDS * 1000);
                opened.add(s);
                trip = request -> {
                    s.getOutputStream().write(request);
                    s.getOutputStream().flush();
                    DataInputStream in = new DataInputStream(s.getInputStream());
                    byte[] reply = new byte[in.readInt()];
                    in.readFully(reply, 4, reply.length - 4);
                    ByteBuffer.wrap(reply).putInt(0, reply.length);
                    return reply;
                };
            } else {
                JniCommunicator c = new JniCommunicator("", null);
                opened.add(c::close);
                trip = c::execute;
            }
        }

        Reply call(byte[] request) throws Exception {
            Future<byte[]> f = CALLS.submit(() -> trip.roundTrip(request));
            return TestWire.parse(f.get(CALL_LIMIT_SECONDS, TimeUnit.SECONDS));
        }

        Reply ok(byte[] request) throws Exception {
            Reply r = call(request);
            if (r.mode == 2) {
                throw new AssertionError("engine error " + r.text2 + ": " + r.text1);
            }
            return r;
        }

        /** The reply to a connect; the link's session is the new one when it was opened. */
        Reply connect(String database, String config, String schema, String createMode) throws Exception {
            Reply r = call(TestWire.connect(database, config, 0, schema, createMode));
            if (r.mode == 16) {
                sid1 = r.sid1;
                sid2 = r.sid2;
            }
            return r;
        }

        Reply direct(String sql) throws Exception {
            return ok(TestWire.execDirect(sid1, sid2, 0, sql));
        }

        void commit() throws Exception {
            assertEquals(10, ok(TestWire.frame(19, sid1, sid2, o -> o.i32(0))).mode);
        }

        int rows(String table) throws Exception {
            return direct("SELECT * FROM " + table).rows.size();
        }
    }

    private static long millisSince(long t0) {
        return (System.nanoTime() - t0) / 1_000_000;
    }

    /**
     * Waits until a connect sleeps in the engine's wait for the other transactions: a thread of
     * this process (the engine's, over TCP; the caller's, in process) asleep inside
     * changeCatalog.
     */
    private static void awaitCatalogWait() throws InterruptedException {
        long t0 = System.nanoTime();
        while (millisSince(t0) < CALL_LIMIT_SECONDS * 1000L) {
            for (java.util.Map.Entry<Thread, StackTraceElement[]> e : Thread.getAllStackTraces().entrySet()) {
                StackTraceElement[] frames = e.getValue();
                if (e.getKey().getState() != Thread.State.TIMED_WAITING || frames.length == 0
                        || !frames[0].getClassName().equals("java.lang.Thread")) {
                    continue;
                }
                for (StackTraceElement f : frames) {
                    if (f.getMethodName().equals("changeCatalog") && f.getClassName().endsWith("Engine$Database")) {
                        return;
                    }
                }
            }
            Thread.sleep(2);
        }
        throw new AssertionError("no connect came to wait for the open transaction");
    }

    @Test
    public void inProcess() throws Exception {
        connectsBesideAnOpenTransaction(false);
    }

    @Test
    public void overTcp() throws Exception {
        connectsBesideAnOpenTransaction(true);
    }

    private void connectsBesideAnOpenTransaction(boolean tcp) throws Exception {
        String db = "conn" + UUID.randomUUID().toString().replace("-", "");
        Link a = new Link(tcp);
        assertEquals(16, a.connect(db, "TransactionMode=1", "SFORCE", "NotExist").mode);
        a.direct("CREATE TABLE X (K INTEGER)");
        a.commit();
        a.direct("INSERT INTO X VALUES (1)");

        Object[][] cases = {
            // config options, schema, create mode, refused
            {null, "SFORCE", "NotExist", false},
            {"TransactionMode=2", "SFORCE", "NotExist", false},
            {"TransactionMode=1", "SFORCE", "ForceNew", true},
            {null, "OTHER", "NotExist", true},
        };
        for (Object[] c : cases) {
            String label = c[0] + " " + c[1] + " " + c[2];
            Link b = new Link(tcp);
            long t0 = System.nanoTime();
            Reply r = b.connect(db, (String) c[0], (String) c[1], (String) c[2]);
            long ms = millisSince(t0);
            if ((Boolean) c[3]) {
                assertEquals(label, 2, r.mode);
                assertEquals(label, "08004", r.text2);
                assertTrue(label + " refused after " + ms + " ms",
                        ms >= CATALOG_WAIT_MILLIS - 20 && ms < CATALOG_WAIT_MILLIS + LATE_MILLIS);
            } else {
                assertEquals(label + ": " + r.text1, 16, r.mode);
                assertTrue(label + " connected after " + ms + " ms", ms < CATALOG_WAIT_MILLIS);
                assertEquals(label, 0, b.rows("X"));
                // Its read holds a transaction open with transactions on; the disconnect ends it.
                assertEquals(label, 18, b.ok(TestWire.frame(18, b.sid1, b.sid2, o -> { })).mode);
            }
        }
        // Nothing was dropped by the refused ForceNew.
        a.commit();
        Link b = new Link(tcp);
        assertEquals(16, b.connect(db, null, "SFORCE", "NotExist").mode);
        assertEquals(1, b.rows("X"));

        // A ForceNew that meets an open transaction goes ahead once it ends within the bound.
        a.direct("INSERT INTO X VALUES (2)");
        Link c = new Link(tcp);
        Future<Reply> forceNew = CALLS.submit(() -> c.connect(db, null, "SFORCE", "ForceNew"));
        awaitCatalogWait();
        assertTrue("the ForceNew did not wait for the open transaction", !forceNew.isDone());
        a.commit();
        assertEquals(16, forceNew.get(CALL_LIMIT_SECONDS, TimeUnit.SECONDS).mode);
        assertEquals("42S02", c.call(TestWire.execDirect(c.sid1, c.sid2, 0, "SELECT * FROM X")).text2);
    }
}
