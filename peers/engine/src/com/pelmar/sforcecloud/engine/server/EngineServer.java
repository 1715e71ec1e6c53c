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
import java.util.Iterator;
import java.util.LinkedHashSet;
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
 * java -jar sforce.jar (or java -cp sforce.jar com.pelmar.sforcecloud.engine.server.EngineServer)
 *      [--port N (19928; 0 picks a free port)] [--bind ADDRESS (127.0.0.1)]
 *      [--max-frame BYTES (67108864)] [--max-connections N (512)] [--frame-timeout MS (30000)]
 *      [--max-unidentified N (64)] [--first-frame-timeout MS (5000)]
 *      [--log FILE] [--data-dir DIR] [--help]
 * </pre>
 * A peer's length word is never trusted: a frame shorter than a header or longer than the bound
 * closes the connection, and so does a frame that does not arrive whole within the frame
 * time-out of its first byte.
 *
 * A connection takes one of the places of the connection limit only once its first frame has
 * arrived whole. Until then it is unidentified: it must send that frame within the first-frame
 * time-out of its accept, and when more than the unidentified budget wait for theirs, the one
 * that has waited longest is closed to make room. So peers that open connections and send
 * nothing, or a byte at a time, cost a bounded number of threads and never a place a client
 * that speaks at once needs: the newest connection is always given its chance. A connection
 * accepted while every place is taken, or whose first frame finds them all taken, is answered
 * with an error reply and closed.
 *
 * A peer that closes or resets its connection while its request runs has the request cancelled
 * and its sessions ended, as a driver that gives up on a call does not wait for the answer. A
 * peer that sends its next request before reading its reply is served in order, but is only
 * seen to go away once the requests it sent ahead have begun.
 */
public final class EngineServer implements AutoCloseable {
    public static final int DEFAULT_PORT = 19928;
    public static final int DEFAULT_MAX_FRAME = 64 * 1024 * 1024;
    public static final int DEFAULT_MAX_CONNECTIONS = 512;
    public static final int DEFAULT_FRAME_TIMEOUT = 30000;
    public static final int DEFAULT_MAX_UNIDENTIFIED = 64;
    public static final int DEFAULT_FIRST_FRAME_TIMEOUT = 5000;

    private final ServerSocket listener;
    private final int maxFrame;
    private final int maxConnections;
    private final int frameTimeoutMillis;
    private final int maxUnidentified;
    private final int firstFrameMillis;
    private final Engine engine;
    private final Set<Socket> open = ConcurrentHashMap.newKeySet();
    /** Connections that have sent a whole frame: the ones the connection limit counts. */
    private final AtomicInteger identified = new AtomicInteger();
    /** The others, oldest first. */
    private final Set<Link> unidentified = new LinkedHashSet<>();
    private final Thread acceptor;
    private volatile boolean closing;

    public EngineServer(InetAddress bind, int port, int maxFrame, int maxConnections, int frameTimeoutMillis)
            throws IOException {
        this(bind, port, maxFrame, maxConnections, frameTimeoutMillis, DEFAULT_MAX_UNIDENTIFIED,
                DEFAULT_FIRST_FRAME_TIMEOUT);
    }

    public EngineServer(InetAddress bind, int port, int maxFrame, int maxConnections, int frameTimeoutMillis,
                        int maxUnidentified, int firstFrameMillis) throws IOException {
        this.engine = Engine.get();
        this.maxFrame = maxFrame;
        this.maxConnections = maxConnections;
        this.frameTimeoutMillis = frameTimeoutMillis;
        this.maxUnidentified = Math.max(1, maxUnidentified);
        this.firstFrameMillis = firstFrameMillis;
        listener = new ServerSocket();
        listener.setReuseAddress(true);
        listener.bind(new InetSocketAddress(bind, port), Math.max(50, this.maxUnidentified));
        acceptor = new Thread(this::acceptLoop, "engine-accept");
        acceptor.setDaemon(true);
        acceptor.start();
    }

    public int port() {
        return listener.getLocalPort();
    }

    /** One accepted connection, as far as the limits are concerned. */
    private static final class Link {
        static final int UNIDENTIFIED = 0;
        static final int IDENTIFIED = 1;
        static final int EVICTED = 2;

        final Socket socket;
        final long firstFrameDeadline;
        final AtomicInteger state = new AtomicInteger(UNIDENTIFIED);

        Link(Socket socket, long firstFrameDeadline) {
            this.socket = socket;
            this.firstFrameDeadline = firstFrameDeadline;
        }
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
            if (identified.get() >= maxConnections) {
                refuse(s);
                continue;
            }
            Link link = new Link(s, System.nanoTime() + firstFrameMillis * 1_000_000L);
            Link oldest = null;
            synchronized (unidentified) {
                if (unidentified.size() >= maxUnidentified) {
                    Iterator<Link> it = unidentified.iterator();
                    oldest = it.next();
                    it.remove();
                }
                unidentified.add(link);
            }
            // Its thread is blocked in a read; the close ends that read, and the thread the rest.
            if (oldest != null && oldest.state.compareAndSet(Link.UNIDENTIFIED, Link.EVICTED)) {
                closeQuietly(oldest.socket);
            }
            open.add(s);
            Thread t = new Thread(() -> serve(link), "engine-conn-" + s.getPort());
            t.setDaemon(true);
            t.start();
        }
    }

    /** Moves a connection whose first frame arrived into the counted places; false when it is to close. */
    private boolean identify(Link link) {
        if (!link.state.compareAndSet(Link.UNIDENTIFIED, Link.IDENTIFIED)) {
            return false;
        }
        synchronized (unidentified) {
            unidentified.remove(link);
        }
        if (identified.incrementAndGet() > maxConnections) {
            identified.decrementAndGet();
            link.state.set(Link.EVICTED);
            refuse(link.socket);
            return false;
        }
        return true;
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
    private void serve(Link link) {
        Socket s = link.socket;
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
            FrameInput frames = new FrameInput(s, s.getInputStream(), link.firstFrameDeadline);
            byte[] answered = null;
            while (!closing) {
                int length = frames.next();
                if (length < 0) {
                    return;
                }
                if (frames.firstFrameDeadline != 0) {
                    if (!identify(link)) {
                        return;
                    }
                    frames.firstFrameDeadline = 0;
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
            // The peer went away, or its place was given to a newer connection.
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
            if (link.state.get() == Link.IDENTIFIED) {
                identified.decrementAndGet();
            } else {
                synchronized (unidentified) {
                    unidentified.remove(link);
                }
            }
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
        /** By when the first frame must be whole (System.nanoTime); 0 once it was. */
        long firstFrameDeadline;

        FrameInput(Socket socket, InputStream in, long firstFrameDeadline) {
            this.socket = socket;
            this.in = in;
            this.firstFrameDeadline = firstFrameDeadline;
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
            if (firstFrameDeadline == 0) {
                socket.setSoTimeout(0);
            } else {
                deadline = firstFrameDeadline;
                socket.setSoTimeout(millisLeft());
            }
            int first = in.read();
            if (first < 0) {
                return -1;
            }
            long frameDeadline = System.nanoTime() + frameTimeoutMillis * 1_000_000L;
            deadline = firstFrameDeadline == 0 ? frameDeadline : Math.min(frameDeadline, firstFrameDeadline);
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
                socket.setSoTimeout(millisLeft());
                int n = in.read(buf, at, end - at);
                if (n < 0) {
                    throw new EOFException("the peer closed inside a frame");
                }
                at += n;
            }
            return at;
        }

        /** What is left of the deadline, for a socket time-out, where 0 would mean none. */
        private int millisLeft() throws SocketTimeoutException {
            long left = (deadline - System.nanoTime()) / 1_000_000L;
            if (left <= 0) {
                throw new SocketTimeoutException("frame not complete in time");
            }
            return (int) Math.min(Integer.MAX_VALUE, left);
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

    private static final String USAGE = String.join("\n",
            "usage: java -jar sforce.jar [options]",
            "  --port N                 TCP port (" + DEFAULT_PORT + "; 0 picks a free one)",
            "  --bind ADDRESS           address to listen on (127.0.0.1)",
            "  --max-frame BYTES        largest request frame (" + DEFAULT_MAX_FRAME + ")",
            "  --max-connections N      connections served at once (" + DEFAULT_MAX_CONNECTIONS + ")",
            "  --frame-timeout MS       time for a frame to arrive whole from its first byte ("
                    + DEFAULT_FRAME_TIMEOUT + ")",
            "  --max-unidentified N     connections waiting for their first frame; the oldest is closed"
                    + " for a new one (" + DEFAULT_MAX_UNIDENTIFIED + ")",
            "  --first-frame-timeout MS time for the first frame to arrive whole from the accept ("
                    + DEFAULT_FIRST_FRAME_TIMEOUT + ")",
            "  --log FILE               append one line per request to FILE",
            "  --data-dir DIR           keep databases in files under DIR (default: in memory)",
            "  --help                   print this and exit");

    public static void main(String[] args) throws Exception {
        int port = DEFAULT_PORT;
        String bind = "127.0.0.1";
        int maxFrame = DEFAULT_MAX_FRAME;
        int maxConnections = DEFAULT_MAX_CONNECTIONS;
        int frameTimeout = DEFAULT_FRAME_TIMEOUT;
        int maxUnidentified = DEFAULT_MAX_UNIDENTIFIED;
        int firstFrameTimeout = DEFAULT_FIRST_FRAME_TIMEOUT;
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            if (a.equals("--help") || a.equals("-h")) {
                System.out.println(USAGE);
                System.exit(0);
            }
            String v = i + 1 < args.length ? args[i + 1] : null;
            if (v == null) {
                usage("missing value after " + a);
            }
            switch (a) {
                case "--port": port = number(a, v, 0); break;
                case "--bind": bind = v; break;
                case "--max-frame": maxFrame = number(a, v, Modes.HEADER_BYTES); break;
                case "--max-connections": maxConnections = number(a, v, 1); break;
                case "--frame-timeout": frameTimeout = number(a, v, 1); break;
                case "--max-unidentified": maxUnidentified = number(a, v, 1); break;
                case "--first-frame-timeout": firstFrameTimeout = number(a, v, 1); break;
                case "--log": System.setProperty("sforce.engine.log", v); break;
                case "--data-dir": System.setProperty("sforce.engine.dataDir", v); break;
                default: usage("unknown argument " + a);
            }
            i++;
        }
        EngineServer server = new EngineServer(InetAddress.getByName(bind), port, maxFrame, maxConnections,
                frameTimeout, maxUnidentified, firstFrameTimeout);
        Runtime.getRuntime().addShutdownHook(new Thread(server::close));
        System.out.println("engine listening on " + bind + ":" + server.port());
        System.out.flush();
        Thread.currentThread().join();
    }

    private static int number(String option, String value, int least) {
        int n = 0;
        try {
            n = Integer.parseInt(value);
        } catch (NumberFormatException e) {
            usage(option + " takes a number, not " + value);
        }
        if (n < least) {
            usage(option + " must be at least " + least);
        }
        return n;
    }

    private static void usage(String why) {
        System.err.println(why);
        System.err.println(USAGE);
        System.exit(2);
    }
}
