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

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

/** The server never trusts a peer's length word. */
public class ServerFramingTest {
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
        s.setSoTimeout(5000);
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
        try (Socket s = open()) {
            s.getOutputStream().write(TestWire.hex("00000040 00000012 00000000"));
            s.getOutputStream().flush();
            long t0 = System.nanoTime();
            assertClosed(s);
            long ms = (System.nanoTime() - t0) / 1_000_000;
            if (ms > 4000) {
                fail("closed only after " + ms + " ms");
            }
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
            if (System.nanoTime() - t0 > 2_000_000_000L) {
                fail("the freed slot was not given to a new client");
            }
            Thread.sleep(10);
        }
    }

    @Test
    public void stalledFramesTimeOutAndNeverLockOutAWellFormedClient() throws Exception {
        restart(64 << 20, 16, 250);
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
                // of those before a slot is free.
                if (!"08004".equals(r.text2) || System.nanoTime() - t0 > 3_000_000_000L) {
                    break;
                }
                Thread.sleep(10);
            }
            long ms = (System.nanoTime() - t0) / 1_000_000;
            assertEquals("answered after " + ms + " ms", "08003", r.text2);
            assertTrue("answered only after " + ms + " ms", ms < 3000);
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
                EngineServer.DEFAULT_MAX_UNIDENTIFIED, 1000);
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
            long ms = (System.nanoTime() - t1) / 1_000_000;
            assertTrue("the good client was answered after " + ms + " ms", ms < 1000);
            // Those over the budget are closed at once, the others by the first-frame time-out
            // of a second, though the frame time-out is half a minute.
            for (Socket s : idle) {
                assertClosed(s);
            }
            long all = (System.nanoTime() - t0) / 1_000_000;
            assertTrue("the last idle connection was closed after " + all + " ms", all < 3500);
        } finally {
            for (Socket s : idle) {
                s.close();
            }
        }
    }

    @Test
    public void aDeclaredLengthIsNotAllocatedBeforeItsBytesArrive() throws Exception {
        restart(64 << 20, 64, 5000);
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
            Thread.sleep(200);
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
