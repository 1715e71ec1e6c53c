package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.server.EngineServer;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.ConnectException;
import java.net.InetAddress;
import java.net.Socket;
import java.net.SocketException;

import static org.junit.Assert.assertEquals;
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
