package com.pelmar.sforcecloud.engine.session;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.ReentrantReadWriteLock;

/**
 * Process-wide state of the engine: settings, the databases opened so far, the request log and
 * the faults set by system property. Settings come from system properties:
 * <ul>
 * <li>{@code sforce.engine.dataDir}: keep databases in files under this directory (default: memory)</li>
 * <li>{@code sforce.engine.log}: append one line per request to this file</li>
 * <li>{@code sforce.engine.fault}: a fault for every channel (see {@link Fault})</li>
 * <li>{@code sforce.engine.passwordSha256}: when set, the hex SHA-256 the login password must have</li>
 * <li>{@code sforce.engine.bulkBatchSize}: the batch size offered to bulk jobs (default 10000)</li>
 * <li>{@code sforce.engine.catalogWaitMillis}: how long a connect that must create or replace its
 * schema waits for the other sessions of its database to end their transactions (default 2000)</li>
 * </ul>
 */
public final class Engine {
    public static final String ENGINE_VERSION = "1.0.1";

    private static volatile Engine instance;

    private final String dataDir;
    private final String passwordSha256;
    final int bulkBatchSize;
    final long catalogWaitMillis;
    private volatile EngineLog log;
    final CopyOnWriteArrayList<Fault> globalFaults = new CopyOnWriteArrayList<>();
    private final Map<String, Database> databases = new ConcurrentHashMap<>();
    /** By JDBC URL (see {@link #connectionLock}). */
    private final Map<String, Object> connectionLocks = new ConcurrentHashMap<>();
    private final AtomicInteger nextDatabaseId = new AtomicInteger(1);
    final AtomicInteger nextSessionId = new AtomicInteger(1);
    final AtomicInteger openSessions = new AtomicInteger();

    private Engine() {
        dataDir = emptyToNull(System.getProperty("sforce.engine.dataDir"));
        passwordSha256 = emptyToNull(System.getProperty("sforce.engine.passwordSha256"));
        bulkBatchSize = Integer.getInteger("sforce.engine.bulkBatchSize", 10000);
        catalogWaitMillis = Math.max(0, Long.getLong("sforce.engine.catalogWaitMillis", 2000));
        log = EngineLog.open(System.getProperty("sforce.engine.log"));
        String fault = emptyToNull(System.getProperty("sforce.engine.fault"));
        if (fault != null) {
            try {
                globalFaults.add(Fault.parse(fault));
            } catch (EngineException e) {
                System.err.println("engine: " + e.getMessage());
            }
        }
    }

    public static Engine get() {
        Engine e = instance;
        if (e == null) {
            synchronized (Engine.class) {
                e = instance;
                if (e == null) {
                    e = new Engine();
                    instance = e;
                }
            }
        }
        return e;
    }

    private static String emptyToNull(String s) {
        return s == null || s.isEmpty() ? null : s;
    }

    /** Sessions opened and not yet closed, over every channel of the process. */
    public int openSessions() {
        return openSessions.get();
    }

    public EngineLog log() {
        return log;
    }

    /** A log file named later (by the communicator's log configuration) replaces none. */
    public synchronized void useLogIfNone(String path) {
        if (log == null) {
            log = EngineLog.open(path);
        }
    }

    public void logLine(String text) {
        EngineLog l = log;
        if (l != null) {
            l.line(text);
        }
    }

    void checkPassword(String password) throws EngineException {
        if (passwordSha256 == null) {
            return;
        }
        try {
            byte[] d = MessageDigest.getInstance("SHA-256")
                    .digest((password == null ? "" : password).getBytes(StandardCharsets.UTF_8));
            StringBuilder hex = new StringBuilder();
            for (byte b : d) {
                hex.append(String.format("%02x", b & 0xFF));
            }
            if (!MessageDigest.isEqual(hex.toString().getBytes(StandardCharsets.US_ASCII),
                    passwordSha256.toLowerCase(java.util.Locale.ROOT).getBytes(StandardCharsets.US_ASCII))) {
                throw new EngineException("28000", 0, "invalid user id or password");
            }
        } catch (NoSuchAlgorithmException e) {
            throw new EngineException("HY000", 0, "SHA-256 unavailable");
        }
    }

    /**
     * Database names become part of a JDBC URL and of a file path, so every character outside
     * [A-Za-z0-9_] is spelled as _xx hex: no name can add URL properties or leave the directory.
     */
    static String safeName(String name) {
        if (name == null || name.isEmpty()) {
            return "default";
        }
        StringBuilder sb = new StringBuilder();
        for (byte b : name.getBytes(StandardCharsets.UTF_8)) {
            char c = (char) (b & 0xFF);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                sb.append(c);
            } else {
                sb.append('_').append(String.format("%02x", b & 0xFF));
            }
        }
        return sb.toString();
    }

    /** One database, opened once per process and shared by its sessions. */
    static final class Database {
        final int id;
        final String url;
        final boolean inMemory;
        /** The lock of the URL's opens and closes (see {@link Engine#connectionLock}). */
        final Object connectionLock;
        final Object fieldTypeLock = new Object();
        volatile Map<String, String> fieldTypes;
        /**
         * Every request of the database's sessions holds this shared while it runs; a connect
         * that changes the catalog holds it alone. Under MVCC, HSQLDB makes a schema change wait
         * for every open transaction, cannot cancel it while it waits, and holds every other
         * session's next statement behind it. So a catalog change is made only when no other
         * session has a transaction open, and the gate keeps any from beginning meanwhile.
         */
        final ReentrantReadWriteLock gate = new ReentrantReadWriteLock();

        Database(int id, String url, boolean inMemory, Object connectionLock) {
            this.id = id;
            this.url = url;
            this.inMemory = inMemory;
            this.connectionLock = connectionLock;
        }

        /**
         * Closes a connection of this database's; with shutdown=true, the last one's close also
         * closes the database, which no connect may meet half done.
         */
        void close(Connection c) {
            closeConnection(connectionLock, c);
        }

        void invalidateFieldTypes() {
            fieldTypes = null;
        }

        interface CatalogWork {
            void run() throws SQLException;
        }

        /**
         * Runs {@code work} for the connecting session {@code s} once no other session of the
         * database has a transaction open, or refuses after {@code waitMillis}. The gate is only
         * ever tried, never queued for: a waiting writer would hold up every other session's
         * requests.
         */
        void changeCatalog(Session s, long waitMillis, String name, CatalogWork work)
                throws SQLException, EngineException {
            long deadline = System.nanoTime() + waitMillis * 1_000_000L;
            while (true) {
                s.checkCancelled();
                if (gate.writeLock().tryLock()) {
                    try {
                        if (!othersInTransaction(s.connection)) {
                            work.run();
                            return;
                        }
                    } finally {
                        gate.writeLock().unlock();
                    }
                }
                long left = (deadline - System.nanoTime()) / 1_000_000L;
                if (left <= 0) {
                    throw new EngineException("08004", 0, "another session of database " + name
                            + " holds a transaction open, so its schema cannot be created or replaced now");
                }
                try {
                    Thread.sleep(Math.min(20, left));
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new EngineException("HY008", 0, "the connect was interrupted");
                }
            }
        }

        private static boolean othersInTransaction(Connection c) throws SQLException {
            try (Statement s = c.createStatement();
                 ResultSet rs = s.executeQuery("SELECT COUNT(*) FROM INFORMATION_SCHEMA.SYSTEM_SESSIONS"
                         + " WHERE TRANSACTION AND SESSION_ID <> SESSION_ID()")) {
                return rs.next() && rs.getInt(1) > 0;
            }
        }
    }

    /** createMode: "NotExist" (create when missing), "ForceNew" (start empty), "No" (must exist). */
    /** The database directories this process holds, each by a lock on a file of its own. */
    private final Map<Path, java.nio.channels.FileLock> claimed = new ConcurrentHashMap<>();

    /**
     * A database directory serves one process at a time. The database's own lock would make a
     * second process wait some twenty seconds before it says so in its own words; this says
     * at once which directory is taken.
     */
    private void claimDirectory(Path dbDir) throws EngineException {
        if (claimed.containsKey(dbDir)) {
            return;
        }
        synchronized (claimed) {
            if (claimed.containsKey(dbDir)) {
                return;
            }
            java.nio.channels.FileChannel channel = null;
            try {
                Files.createDirectories(dbDir);
                channel = java.nio.channels.FileChannel.open(dbDir.resolve("engine.lock"),
                        java.nio.file.StandardOpenOption.CREATE, java.nio.file.StandardOpenOption.WRITE);
                java.nio.channels.FileLock lock = channel.tryLock();
                if (lock == null) {
                    channel.close();
                    throw new EngineException("08004", 0,
                            "data directory " + dbDir + " is in use by another process");
                }
                // Held for the life of the process, as the database files are.
                claimed.put(dbDir, lock);
            } catch (java.io.IOException e) {
                try {
                    if (channel != null) {
                        channel.close();
                    }
                } catch (java.io.IOException ignored) {
                    // Nothing to do.
                }
                throw new EngineException("08004", 0, "data directory " + dbDir + " cannot be claimed: " + e.getMessage());
            }
        }
    }

    Connection open(String databaseName, String dirFromProperties, String createMode, Properties extra,
                    Database[] opened) throws EngineException {
        String dir = dirFromProperties != null ? dirFromProperties : dataDir;
        String safe = safeName(databaseName);
        boolean memory = dir == null;
        String url;
        if (memory) {
            url = "jdbc:hsqldb:mem:" + safe;
        } else {
            Path base = Paths.get(dir).toAbsolutePath().normalize();
            Path dbDir = base.resolve(safe).normalize();
            if (!dbDir.startsWith(base)) {
                throw new EngineException("HY000", 0, "database name leaves the data directory");
            }
            if ("No".equalsIgnoreCase(createMode) && !Files.isDirectory(dbDir)) {
                throw new EngineException("08001", 0, "database " + databaseName + " does not exist");
            }
            url = "jdbc:hsqldb:file:" + dbDir.resolve("db");
            claimDirectory(dbDir);
        }
        boolean mustExist = "No".equalsIgnoreCase(createMode);
        Database db = databases.get(url);
        if (mustExist && db == null && memory) {
            throw new EngineException("08001", 0, "database " + databaseName + " does not exist");
        }
        Properties p = new Properties();
        p.putAll(extra);
        p.setProperty("user", "SA");
        p.setProperty("password", "");
        // In memory the objects stay for the life of the process, as they would in the service;
        // on files the last session closes the database cleanly.
        if (memory) {
            p.remove("shutdown");
        }
        Object lock = connectionLock(url);
        Connection c;
        try {
            synchronized (lock) {
                c = DriverManager.getConnection(url, p);
            }
        } catch (SQLException e) {
            throw new EngineException(SqlStates.of(e, null), e.getErrorCode(), e.getMessage());
        }
        try {
            synchronized (this) {
                db = databases.get(url);
                if (db == null) {
                    db = new Database(nextDatabaseId.getAndIncrement(), url, memory, lock);
                    // Readers see what is committed and never wait for a writer, as in the
                    // cloud store. The price, schema changes that wait for every open
                    // transaction, is kept away from connects by Database#changeCatalog.
                    try (java.sql.Statement s = c.createStatement()) {
                        s.execute("SET DATABASE TRANSACTION CONTROL MVCC");
                    }
                    MetaSchema.install(c);
                    c.commit();
                    databases.put(url, db);
                }
            }
            opened[0] = db;
            return c;
        } catch (SQLException e) {
            // No session owns the connection yet; left open, it would keep the database open too.
            closeConnection(lock, c);
            throw new EngineException(SqlStates.of(e, null), e.getErrorCode(), e.getMessage());
        } catch (RuntimeException e) {
            closeConnection(lock, c);
            throw e;
        }
    }

    static void closeConnection(Object lock, Connection c) {
        synchronized (lock) {
            try {
                c.close();
            } catch (SQLException e) {
                // The connection is going away either way.
            }
        }
    }

    /**
     * HSQLDB refuses a connection to a database that another thread is opening or closing ("attempt
     * to connect while db opening/closing"), and with shutdown=true it closes a database inside
     * the close of the database's last connection. So every open and every close of a connection
     * to one URL holds that URL's lock: a connect then finds the database either open, and joins
     * it, or closed, and opens it again, with what the close wrote. Connects to other databases
     * wait for neither.
     */
    private Object connectionLock(String url) {
        return connectionLocks.computeIfAbsent(url, k -> new Object());
    }

    /** HSQLDB's own SQLSTATE, as the rows of a bulk job's failures carry it. */
    static String rawState(SQLException e) {
        String s = e.getSQLState();
        return s != null && s.length() == 5 ? s : "HY000";
    }
}
