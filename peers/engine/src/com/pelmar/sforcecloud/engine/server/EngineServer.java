package com.pelmar.sforcecloud.engine.server;

import com.pelmar.sforcecloud.engine.session.Channel;
import com.pelmar.sforcecloud.engine.session.Engine;
import com.pelmar.sforcecloud.engine.wire.FrameWriter;
import com.pelmar.sforcecloud.engine.wire.Modes;
import com.pelmar.sforcecloud.engine.wire.Replies;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.util.Arrays;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The engine over TCP: the same frames as in process, one reply per request, no handshake.
 *
 * <pre>
 * java -cp sforce.jar com.pelmar.sforcecloud.engine.server.EngineServer
 *      [--port N (19928; 0 picks a free port)] [--bind ADDRESS (127.0.0.1)]
 *      [--max-frame BYTES (67108864)] [--max-connections N (64)] [--frame-timeout MS (30000)]
 *      [--log FILE] [--data-dir DIR]
 * </pre>
 * A peer's length word is never trusted: a frame shorter than a header or longer than the bound
 * closes the connection, and so does a frame that does not arrive whole within the frame time-out
 * of its first byte. A connection over the limit is answered with an error reply and closed.
 * A peer that closes or resets its connection while its request runs has the request cancelled
 * and its sessions ended, as a driver that gives up on a call does not wait for the answer. A
 * peer that sends its next request before reading its reply is served in order, but is only
 * seen to go away once the requests it sent ahead have begun.
 */
public final class EngineServer implements AutoCloseable {
    public static final int DEFAULT_PORT = 19928;
    public static final int DEFAULT_MAX_FRAME = 64 * 1024 * 1024;

    private final ServerSocket listener;
    private final int maxFrame;
    private final int maxConnections;
    private final int frameTimeoutMillis;
    private final Engine engine;
    private final Set<Socket> open = ConcurrentHashMap.newKeySet();
    private final AtomicInteger active = new AtomicInteger();
    private final Thread acceptor;
    private volatile boolean closing;

    public EngineServer(InetAddress bind, int port, int maxFrame, int maxConnections, int frameTimeoutMillis)
            throws IOException {
        this.engine = Engine.get();
        this.maxFrame = maxFrame;
        this.maxConnections = maxConnections;
        this.frameTimeoutMillis = frameTimeoutMillis;
        listener = new ServerSocket();
        listener.setReuseAddress(true);
        listener.bind(new InetSocketAddress(bind, port), 50);
        acceptor = new Thread(this::acceptLoop, "engine-accept");
        acceptor.setDaemon(true);
        acceptor.start();
    }

    public int port() {
        return listener.getLocalPort();
    }

    private void acceptLoop() {
        while (!closing) {
            Socket s;
            try {
                s = listener.accept();
            } catch (IOException e) {
                if (closing) {
                    return;
                }
                continue;
            }
            if (active.incrementAndGet() > maxConnections) {
                active.decrementAndGet();
                refuse(s);
                continue;
            }
            open.add(s);
            Thread t = new Thread(() -> serve(s), "engine-conn-" + s.getPort());
            t.setDaemon(true);
            t.start();
        }
    }

    /**
     * Over the connection limit the peer is told why before the close, in the error-reply form
     * it reads for any request, so that the driver reports a refusal rather than a lost link.
     */
    private void refuse(Socket s) {
        FrameWriter w = new FrameWriter(128);
        Replies.error(w, 0, 0, "the engine serves at most " + maxConnections + " connections", "08004", 0);
        try {
            OutputStream out = s.getOutputStream();
            out.write(w.toByteArray());
            out.flush();
            // A request already received but left unread would turn the close into a reset,
            // which can cost the peer the reply it has not read yet.
            InputStream in = s.getInputStream();
            int waiting = in.available();
            if (waiting > 0) {
                in.skip(waiting);
            }
            s.shutdownOutput();
        } catch (IOException e) {
            // The peer went away before it could be told.
        }
        closeQuietly(s);
    }

    /**
     * The connection's thread only reads: while a worker answers a request, it is already
     * waiting for the next frame, and so it meets the end of a peer that goes away at once.
     */
    private void serve(Socket s) {
        Channel channel = new Channel(engine, "");
        ExecutorService worker = Executors.newSingleThreadExecutor(r -> {
            Thread t = new Thread(r, "engine-work-" + s.getPort());
            t.setDaemon(true);
            return t;
        });
        Future<Boolean> running = null;
        try {
            s.setTcpNoDelay(true);
            OutputStream out = s.getOutputStream();
            FrameInput frames = new FrameInput(s, s.getInputStream());
            byte[] answered = null;
            while (!closing) {
                int length = frames.next();
                if (length < 0) {
                    return;
                }
                if (running != null) {
                    if (!kept(running)) {
                        return;
                    }
                    frames.recycle(answered);
                }
                byte[] frame = frames.take();
                answered = frame;
                running = worker.submit(() -> answer(s, out, channel, frame, length));
            }
        } catch (EOFException | SocketTimeoutException e) {
            // Short frame or stalled peer: close.
        } catch (IOException e) {
            // The peer went away.
        } finally {
            if (running != null && !running.isDone() && channel.cancel()) {
                engine.logLine("the link from port " + s.getPort() + " ended during its request; cancelling it");
            }
            // Closed first, so that a reply still being written fails at once.
            closeQuietly(s);
            worker.shutdown();
            // Waits for the request under way, cancelled by now.
            channel.close();
            open.remove(s);
            active.decrementAndGet();
        }
    }

    /** Answers one request on the worker; false when the link is to close, which it has closed. */
    private boolean answer(Socket s, OutputStream out, Channel channel, byte[] frame, int length) {
        Channel.Outcome o = channel.handle(frame, length);
        boolean keep = !o.drop;
        if (keep) {
            try {
                out.write(o.reply);
                out.flush();
                // A spoiled reply (test fault) would leave the peer waiting for bytes that never come.
                keep = o.reply.length >= Modes.HEADER_BYTES && readInt(o.reply) == o.reply.length;
            } catch (IOException e) {
                keep = false;
            }
        }
        if (!keep) {
            closeQuietly(s);
        }
        return keep;
    }

    private static boolean kept(Future<Boolean> answer) {
        try {
            return answer.get();
        } catch (ExecutionException e) {
            return false;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return false;
        }
    }

    /**
     * The frames of one connection. A link may idle between frames for as long as the driver
     * likes, but from the first byte of a frame the whole frame must arrive within the frame
     * time-out, however the peer spaces its bytes. The buffer grows with what has arrived, never
     * with what the length word promises.
     */
    private final class FrameInput {
        private static final int INITIAL = 32768;
        /** A buffer grown past this by one large frame is not kept for the idle time after it. */
        private static final int RETAINED = 1 << 20;

        private final Socket socket;
        private final InputStream in;
        private byte[] buf = new byte[INITIAL];
        /** The buffer of the request answered last, read into once it is free again. */
        private byte[] spare;
        private long deadline;

        FrameInput(Socket socket, InputStream in) {
            this.socket = socket;
            this.in = in;
        }

        /** Hands over the buffer holding the frame just read; the next frame goes elsewhere. */
        byte[] take() {
            byte[] b = buf;
            buf = spare != null ? spare : new byte[INITIAL];
            spare = null;
            return b;
        }

        /** Gives back a buffer taken before, once its request has been answered. */
        void recycle(byte[] b) {
            if (b != null && b.length <= RETAINED) {
                spare = b;
            }
        }

        /** The length of the next frame, now at the start of the buffer; -1 to close the link. */
        int next() throws IOException {
            if (buf.length > RETAINED) {
                buf = new byte[INITIAL];
            }
            socket.setSoTimeout(0);
            int first = in.read();
            if (first < 0) {
                return -1;
            }
            deadline = System.nanoTime() + frameTimeoutMillis * 1_000_000L;
            buf[0] = (byte) first;
            fill(1, 4);
            int length = readInt(buf);
            if (length < Modes.HEADER_BYTES || length > maxFrame) {
                engine.logLine("closing a connection that sent a frame length of " + length);
                return -1;
            }
            int have = 4;
            while (have < length) {
                if (have == buf.length) {
                    buf = Arrays.copyOf(buf, (int) Math.min(length, 2L * buf.length));
                }
                have = fill(have, Math.min(length, buf.length));
            }
            return length;
        }

        /** Reads until {@code end}, at least one byte at a time, within the frame's deadline. */
        private int fill(int from, int end) throws IOException {
            int at = from;
            while (at < end) {
                long left = (deadline - System.nanoTime()) / 1_000_000L;
                if (left <= 0) {
                    throw new SocketTimeoutException("frame not complete within " + frameTimeoutMillis + " ms");
                }
                socket.setSoTimeout((int) Math.min(Integer.MAX_VALUE, left));
                int n = in.read(buf, at, end - at);
                if (n < 0) {
                    throw new EOFException("the peer closed inside a frame");
                }
                at += n;
            }
            return at;
        }
    }

    private static int readInt(byte[] b) {
        return ((b[0] & 0xFF) << 24) | ((b[1] & 0xFF) << 16) | ((b[2] & 0xFF) << 8) | (b[3] & 0xFF);
    }

    private static void closeQuietly(Socket s) {
        try {
            s.close();
        } catch (IOException e) {
            // Nothing to do.
        }
    }

    @Override
    public void close() {
        closing = true;
        try {
            listener.close();
        } catch (IOException e) {
            // Nothing to do.
        }
        for (Socket s : open) {
            closeQuietly(s);
        }
        try {
            acceptor.join(2000);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    public static void main(String[] args) throws Exception {
        int port = DEFAULT_PORT;
        String bind = "127.0.0.1";
        int maxFrame = DEFAULT_MAX_FRAME;
        int maxConnections = 64;
        int frameTimeout = 30000;
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            String v = i + 1 < args.length ? args[i + 1] : null;
            if (v == null) {
                usage("missing value after " + a);
            }
            switch (a) {
                case "--port": port = Integer.parseInt(v); break;
                case "--bind": bind = v; break;
                case "--max-frame": maxFrame = Integer.parseInt(v); break;
                case "--max-connections": maxConnections = Integer.parseInt(v); break;
                case "--frame-timeout": frameTimeout = Integer.parseInt(v); break;
                case "--log": System.setProperty("sforce.engine.log", v); break;
                case "--data-dir": System.setProperty("sforce.engine.dataDir", v); break;
                default: usage("unknown argument " + a);
            }
            i++;
        }
        if (maxFrame < Modes.HEADER_BYTES) {
            usage("--max-frame must be at least " + Modes.HEADER_BYTES);
        }
        EngineServer server = new EngineServer(InetAddress.getByName(bind), port, maxFrame, maxConnections, frameTimeout);
        Runtime.getRuntime().addShutdownHook(new Thread(server::close));
        System.out.println("engine listening on " + bind + ":" + server.port());
        System.out.flush();
        Thread.currentThread().join();
    }

    private static void usage(String why) {
        System.err.println(why);
        System.err.println("usage: EngineServer [--port N] [--bind ADDRESS] [--max-frame BYTES]"
                + " [--max-connections N] [--frame-timeout MS] [--log FILE] [--data-dir DIR]");
        System.exit(2);
    }
}
