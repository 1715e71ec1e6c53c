package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.TestWire.Reply;
import com.pelmar.sforcecloud.engine.server.EngineServer;
import com.pelmar.sforcecloud.sql.JniCommunicator;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

import java.io.Closeable;
import java.io.DataInputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.UUID;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

/**
 * A database on files closes when its last session ends. Applications that open a connection per
 * request (and pools) connect again at that moment from other threads: every such connect gets a
 * session on the whole database, with everything committed before it.
 */
public class ReconnectTest {
    private static final int THREADS = 6;
    private static final int ROUNDS = 25;
    /** For the whole churn of one test, on a loaded machine; a round takes some milliseconds. */
    private static final long CHURN_MS = 25000;

    private static EngineServer server;

    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();

    @BeforeClass
    public static void start() throws Exception {
        server = new EngineServer(InetAddress.getLoopbackAddress(), 0, 1 << 20, 4 * THREADS, 20000);
    }

    @AfterClass
    public static void stop() {
        server.close();
    }

    private interface Trip {
        byte[] roundTrip(byte[] request) throws Exception;
    }

    /** One link of the driver's, kept across its reconnects as the driver keeps it. */
    private static final class Link implements Closeable {
        private final Trip trip;
        private final Closeable closer;
        int sid1;
        int sid2;

        Link(boolean tcp) throws Exception {
            if (tcp) {
                Socket s = new Socket(InetAddress.getLoopbackAddress(), server.port());
                s.setSoTimeout(20000);
                closer = s;
                DataInputStream in = new DataInputStream(s.getInputStream());
                trip = request -> {
                    s.getOutputStream().write(request);
                    s.getOutputStream().flush();
                    byte[] reply = new byte[in.readInt()];
                    in.readFully(reply, 4, reply.length - 4);
                    ByteBuffer.wrap(reply).putInt(0, reply.length);
                    return reply;
                };
            } else {
                JniCommunicator c = new JniCommunicator("", null);
                closer = c::close;
                trip = c::execute;
            }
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

        /** Null when connected, else the refusal. */
        String connect(String database, String config) throws Exception {
            Reply r = call(TestWire.connect(database, config, 0));
            if (r.mode != 16) {
                return r.text2 + ": " + r.text1;
            }
            sid1 = r.sid1;
            sid2 = r.sid2;
            return null;
        }

        Reply direct(String sql) throws Exception {
            return ok(TestWire.execDirect(sid1, sid2, 0, sql));
        }

        void disconnect() throws Exception {
            assertEquals(18, ok(TestWire.frame(18, sid1, sid2, o -> { })).mode);
        }

        @Override
        public void close() throws IOException {
            closer.close();
        }
    }

    @Test
    public void inProcess() throws Exception {
        connectsAsTheLastSessionCloses(false);
    }

    @Test
    public void overTcp() throws Exception {
        connectsAsTheLastSessionCloses(true);
    }

    private void connectsAsTheLastSessionCloses(boolean tcp) throws Exception {
        Path dataDir = folder.newFolder().toPath();
        String db = "churn" + UUID.randomUUID().toString().replace("-", "");
        String config = "DataDirectory=" + dataDir;
        try (Link setup = new Link(tcp)) {
            assertNull(setup.connect(db, config));
            setup.direct("CREATE TABLE T (W INTEGER, R INTEGER)");
            setup.disconnect();
        }

        List<String> refused = Collections.synchronizedList(new ArrayList<>());
        ExecutorService pool = Executors.newFixedThreadPool(THREADS, r -> {
            Thread t = new Thread(r, "reconnect");
            t.setDaemon(true);
            return t;
        });
        CountDownLatch go = new CountDownLatch(1);
        List<Future<Integer>> workers = new ArrayList<>();
        try {
            for (int w = 0; w < THREADS; w++) {
                int worker = w;
                workers.add(pool.submit(() -> {
                    int committed = 0;
                    try (Link link = new Link(tcp)) {
                        go.await();
                        for (int round = 0; round < ROUNDS; round++) {
                            String refusal = link.connect(db, config);
                            if (refusal != null) {
                                refused.add(refusal);
                                continue;
                            }
                            link.direct("INSERT INTO T VALUES (" + worker + ", " + round + ")");
                            committed++;
                            link.disconnect();
                        }
                    }
                    return committed;
                }));
            }
            go.countDown();
            long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(CHURN_MS);
            int committed = 0;
            for (Future<Integer> f : workers) {
                try {
                    committed += f.get(Math.max(1, deadline - System.nanoTime()), TimeUnit.NANOSECONDS);
                } catch (TimeoutException e) {
                    fail("the connects did not finish within " + CHURN_MS + " ms");
                }
            }
            assertEquals(refused.size() + " of " + THREADS * ROUNDS + " connects refused, the first: "
                    + (refused.isEmpty() ? "" : refused.get(0)), 0, refused.size());

            // Every row committed across all those closes and opens is there.
            try (Link check = new Link(tcp)) {
                assertNull(check.connect(db, config));
                Object count = check.direct("SELECT COUNT(*) FROM T").rows.get(0)[0];
                assertEquals((long) committed, ((Number) count).longValue());
                assertEquals((long) THREADS * ROUNDS, ((Number) count).longValue());
                assertTrue(Files.exists(dataDir.resolve(db).resolve("db.lck")));
                check.disconnect();
            }
        } finally {
            pool.shutdownNow();
        }
        // The last session still closes the database: its files are free again.
        assertFalse("the database stayed open after its last session",
                Files.exists(dataDir.resolve(db).resolve("db.lck")));
    }
}
