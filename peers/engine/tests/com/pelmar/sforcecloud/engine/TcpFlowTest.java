package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.server.EngineServer;
import org.junit.AfterClass;
import org.junit.BeforeClass;

import java.io.DataInputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.Socket;

/** The same conversation over the TCP server on loopback. */
public class TcpFlowTest extends FlowTests {
    private static EngineServer server;
    private Socket socket;

    @BeforeClass
    public static void start() throws Exception {
        server = new EngineServer(InetAddress.getLoopbackAddress(), 0, 1 << 20, 8, 5000);
    }

    @AfterClass
    public static void stop() {
        server.close();
    }

    @Override
    protected void openLink() throws Exception {
        socket = new Socket(InetAddress.getLoopbackAddress(), server.port());
        socket.setSoTimeout(10000);
    }

    @Override
    protected void closeLink() throws Exception {
        socket.close();
    }

    @Override
    protected byte[] roundTrip(byte[] request) throws Exception {
        OutputStream out = socket.getOutputStream();
        out.write(request);
        out.flush();
        DataInputStream in = new DataInputStream(socket.getInputStream());
        int length = in.readInt();
        byte[] reply = new byte[length];
        reply[0] = (byte) (length >>> 24);
        reply[1] = (byte) (length >>> 16);
        reply[2] = (byte) (length >>> 8);
        reply[3] = (byte) length;
        in.readFully(reply, 4, length - 4);
        return reply;
    }
}
