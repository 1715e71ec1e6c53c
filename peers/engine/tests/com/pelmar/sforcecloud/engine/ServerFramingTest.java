package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.server.EngineServer;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryMXBean;
import java.net.ConnectException;
import java.net.InetAddress;
import java.net.Socket;
import java.net.SocketException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

/** The server never trusts a peer's length word. */
public class ServerFramingTest {
    /** Every read of a test is bounded by this, so that a hang fails it. */
    private static final int READ_LIMIT_MILLIS = 20000;

    private EngineServer server;

    @Before
    public void start() throws Exception {
        server = new EngineServer(InetAddress.getLoopbackAddress(), 0, 4096, 4, 1000);
    }

    @After
    public void stop() {
        server.close();
    }

    /** Replaces the default server with one of other bounds. */
    private void restart(int maxFrame, int maxConnections, int frameTimeoutMillis) throws IOException {
        server.close();
        server = new EngineServer(InetAddress.getLoopbackAddress(), 0, maxFrame, maxConnections, frameTimeoutMillis);
    }

    /** The same, with the first frame's own time-out. */
    private void restart(int maxFrame, int maxConnections, int frameTimeoutMillis, int firstFrameMillis)
            throws IOException {
        server.close();
        server = new EngineServer(InetAddress.getLoopbackAddress(), 0, maxFrame, maxConnections, frameTimeoutMillis,
                EngineServer.DEFAULT_MAX_UNIDENTIFIED, firstFrameMillis);
    }

    private static long millisSince(long t0) {
        return (System.nanoTime() - t0) / 1_000_000;
    }

    /** Whether a thread waits in a read for the rest of a frame, inside the server's frame input. */
    private static boolean readingAFrame(StackTraceElement[] frames) {
        if (frames.length == 0 || !frames[0].isNativeMethod()) {
            return false;
        }
        for (StackTraceElement f : frames) {
            if (f.getMethodName().equals("fill") && f.getClassName().endsWith("EngineServer$FrameInput")) {
                return true;
            }
        }
        return false;
    }

    /**
     * Waits until {@code n} of the server's connections have taken in what their peers sent
     * and wait for more: twice in a row, so that a thread only passing through a read does not
     * count.
     */
    private static void awaitConnectionsReading(int n) throws InterruptedException {
        long t0 = System.nanoTime();
        int inARow = 0;
        int reading = 0;
        while (inARow < 2) {
            reading = 0;
            for (Map.Entry<Thread, StackTraceElement[]> e : Thread.getAllStackTraces().entrySet()) {
                if (readingAFrame(e.getValue())) {
                    reading++;
                }
            }
            inARow = reading >= n ? inARow + 1 : 0;
            if (millisSince(t0) > READ_LIMIT_MILLIS) {
                fail("only " + reading + " of " + n + " connections took in what they were sent");
            }
            Thread.sleep(5);
        }
    }

    private static byte[] readFrame(Socket s) throws IOException {
        DataInputStream in = new DataInputStream(s.getInputStream());
        byte[] reply = new byte[in.readInt()];
        in.readFully(reply, 4, reply.length - 4);
        java.nio.ByteBuffer.wrap(reply).putInt(0, reply.length);
        return reply;
    }

    /** The reply to a disconnect of a session that does not exist: an error with 08003, or a refusal. */
    private static TestWire.Reply strangerDisconnect(Socket s) throws IOException {
        s.getOutputStream().write(TestWire.frame(18, 5, 6, o -> { }));
        s.getOutputStream().flush();
        return TestWire.parse(readFrame(s));
    }

    private static void assertRefusal(TestWire.Reply r) {
        assertEquals(2, r.mode);
        assertEquals(0, r.sid1);
        assertEquals(0, r.sid2);
        assertEquals("08004", r.text2);
        assertEquals("", r.text3);
        assertEquals(0, r.statementId);
    }

    private Socket open() throws IOException {
        Socket s = new Socket(InetAddress.getLoopbackAddress(), server.port());
        s.setSoTimeout(READ_LIMIT_MILLIS);
        return s;
    }

    private static void assertClosed(Socket s) throws IOException {
        InputStream in = s.getInputStream();
        try {
            assertEquals("the server closed the connection", -1, in.read());
        } catch (SocketException reset) {
            // A reset is a close as well.
        }
    }

    @Test
    public void badLengthWordsCloseTheConnection() throws Exception {
        String[] frames = {
            "0000000F 00000012 00000000 000000",   // below a header
            "00001001 00000012 00000000 00000000", // above the bound of 4096
            "80000000",                            // negative
            "00000000",
        };
        for (String f : frames) {
            try (Socket s = open()) {
                s.getOutputStream().write(TestWire.hex(f));
                s.getOutputStream().flush();
                assertClosed(s);
            }
        }
    }

    @Test
    public void aFrameThatStopsShortIsClosedAfterTheTimeout() throws Exception {
        // The frame time-out of a second is the only one that can close it soon: the first
        // frame's own is a minute.
        restart(4096, 4, 1000, 60000);
        try (Socket s = open()) {
            long t0 = System.nanoTime();
            s.getOutputStream().write(TestWire.hex("00000040 00000012 00000000"));
            s.getOutputStream().flush();
            assertClosed(s);
            long ms = millisSince(t0);
            assertTrue("closed after only " + ms + " ms", ms >= 900);
            assertTrue("closed only after " + ms + " ms", ms < 10000);
        }
    }

    @Test
    public void requestsFollowEachOtherAndMalformedBodiesGetErrors() throws Exception {
        try (Socket s = open()) {
            OutputStream out = s.getOutputStream();
            DataInputStream in = new DataInputStream(s.getInputStream());
            // Two requests in one write: one reply each, in order.
            byte[] a = TestWire.frame(18, 5, 6, o -> { });
            byte[] b = TestWire.frame(23, 5, 6, o -> o.i32(0).i32(99));  // string longer than the frame
            byte[] both = new byte[a.length + b.length];
            System.arraycopy(a, 0, both, 0, a.length);
            System.arraycopy(b, 0, both, a.length, b.length);
            out.write(both);
            out.flush();
            for (String state : new String[] {"08003", "08S01"}) {
                byte[] reply = new byte[in.readInt()];
                in.readFully(reply, 4, reply.length - 4);
                java.nio.ByteBuffer.wrap(reply).putInt(0, reply.length);
                TestWire.Reply r = TestWire.parse(reply);
                assertEquals(2, r.mode);
                assertEquals(state, r.text2);
            }
        }
    }

    @Test
    public void aRefusedConnectionReadsAnErrorFrameBeforeTheClose() throws Exception {
        restart(4096, 1, 1000);
        try (Socket holder = open()) {
            assertEquals("08003", strangerDisconnect(holder).text2);
            try (Socket late = open()) {
                byte[] reply = readFrame(late);
                // Header: the length, mode 2 and both session ids 0, as no session was opened.
                assertArrayEquals(TestWire.hex(String.format("%08X 00000002 00000000 00000000", reply.length)),
                        java.util.Arrays.copyOf(reply, 16));
                assertRefusal(TestWire.parse(reply));
                assertClosed(late);
            }
        }
        // The slot is free again once its holder has gone.
        long t0 = System.nanoTime();
        while (true) {
            try (Socket next = open()) {
                TestWire.Reply r = strangerDisconnect(next);
                if (r.text2.equals("08003")) {
                    break;
                }
                assertRefusal(r);
            }
            if (millisSince(t0) > READ_LIMIT_MILLIS) {
                fail("the freed slot was not given to a new client");
            }
            Thread.sleep(10);
        }
    }

    @Test
    public void stalledFramesTimeOutAndNeverLockOutAWellFormedClient() throws Exception {
        // Only the stalled frames' own time-out can free anything soon: the first frame's is
        // a minute.
        restart(64 << 20, 16, 250, 60000);
        List<Socket> stalled = new ArrayList<>();
        try {
            // Interleaved: half a length word, and a declared 64 MiB of which only the header comes.
            for (int i = 0; i < 130; i++) {
                Socket s = open();
                stalled.add(s);
                s.getOutputStream().write(TestWire.hex(i % 2 == 0 && i < 120
                        ? "0400000000000011 0000000000000000" : "0000"));
                s.getOutputStream().flush();
            }
            long t0 = System.nanoTime();
            TestWire.Reply r;
            while (true) {
                try (Socket s = open()) {
                    r = strangerDisconnect(s);
                }
                // The stalled frames time out after 250 ms; a loaded machine may take a few
                // of those before a slot is free, never the first frame's minute.
                if (!"08004".equals(r.text2) || millisSince(t0) > 10000) {
                    break;
                }
                Thread.sleep(10);
            }
            long ms = millisSince(t0);
            assertEquals("answered after " + ms + " ms", "08003", r.text2);
            assertTrue("answered only after " + ms + " ms", ms < 10000);
            // Each stalled client was either refused with an error frame or closed at its time-out.
            for (Socket s : stalled) {
                InputStream in = s.getInputStream();
                int first;
                try {
                    first = in.read();
                } catch (SocketException reset) {
                    continue;
                }
                if (first >= 0) {
                    byte[] rest = in.readNBytes(3);
                    int length = (first << 24) | ((rest[0] & 0xFF) << 16) | ((rest[1] & 0xFF) << 8) | (rest[2] & 0xFF);
                    byte[] reply = new byte[length];
                    reply[0] = (byte) first;
                    System.arraycopy(rest, 0, reply, 1, 3);
                    assertEquals(length - 4, in.readNBytes(reply, 4, length - 4));
                    assertRefusal(TestWire.parse(reply));
                    assertClosed(s);
                }
            }
        } finally {
            for (Socket s : stalled) {
                s.close();
            }
        }
    }

    @Test
    public void connectionsWithoutAWholeFirstFrameTakeNoPlaceAndAreClosedAtTheirDeadline() throws Exception {
        server.close();
        server = new EngineServer(InetAddress.getLoopbackAddress(), 0, 4096, 64, 30000,
                EngineServer.DEFAULT_MAX_UNIDENTIFIED, 4000);
        List<Socket> idle = new ArrayList<>();
        try {
            // More than the connection limit, each with half a length word.
            long t0 = System.nanoTime();
            for (int i = 0; i < 100; i++) {
                Socket s = open();
                idle.add(s);
                s.getOutputStream().write(new byte[] {0, 0});
                s.getOutputStream().flush();
            }
            long t1 = System.nanoTime();
            try (Socket good = open()) {
                assertEquals("08003", strangerDisconnect(good).text2);
            }
            // Well before the first idle connection's deadline could have made room for it.
            long ms = millisSince(t1);
            assertTrue("the good client was answered after " + ms + " ms", ms < 2000);
            // Those over the budget are closed at once, the others by the first-frame time-out
            // of four seconds, though the frame time-out is half a minute.
            for (Socket s : idle) {
                assertClosed(s);
            }
            long all = millisSince(t0);
            assertTrue("the last idle connection was closed after " + all + " ms", all < 12000);
        } finally {
            for (Socket s : idle) {
                s.close();
            }
        }
    }

    @Test
    public void aDeclaredLengthIsNotAllocatedBeforeItsBytesArrive() throws Exception {
        // No time-out closes them while the test looks.
        restart(64 << 20, 64, 60000, 60000);
        MemoryMXBean memory = ManagementFactory.getMemoryMXBean();
        System.gc();
        long before = memory.getHeapMemoryUsage().getUsed();
        List<Socket> declared = new ArrayList<>();
        try {
            for (int i = 0; i < 60; i++) {
                Socket s = open();
                declared.add(s);
                s.getOutputStream().write(TestWire.hex("04000000 00000011 00000000 00000000 00000006"));
                s.getOutputStream().flush();
            }
            // The server has read every length word and waits for what it promises.
            awaitConnectionsReading(declared.size());
            System.gc();
            long grown = memory.getHeapMemoryUsage().getUsed() - before;
            assertTrue("the heap grew by " + (grown >> 20) + " MiB", grown < (32L << 20));
            // All of them are still waiting for the rest of their frames.
            for (Socket s : declared) {
                s.setSoTimeout(1);
                try {
                    fail("closed early: " + s.getInputStream().read());
                } catch (java.net.SocketTimeoutException expected) {
                    // still open
                }
            }
        } finally {
            for (Socket s : declared) {
                s.close();
            }
        }
    }

    @Test
    public void closingTheServerStopsListening() throws Exception {
        int port = server.port();
        Socket idle = open();
        server.close();
        assertClosed(idle);
        idle.close();
        try (Socket s = new Socket(InetAddress.getLoopbackAddress(), port)) {
            fail("still accepting on " + s.getPort());
        } catch (ConnectException expected) {
            // stopped
        }
    }
}
