package com.pelmar.sforcecloud.engine.session;

import com.pelmar.sforcecloud.engine.wire.ColumnInfo;
import com.pelmar.sforcecloud.engine.wire.FrameWriter;
import com.pelmar.sforcecloud.engine.wire.Modes;
import com.pelmar.sforcecloud.engine.wire.ParameterColumns;
import com.pelmar.sforcecloud.engine.wire.Replies;
import com.pelmar.sforcecloud.engine.wire.Request;
import com.pelmar.sforcecloud.engine.wire.Warning;
import com.pelmar.sforcecloud.engine.wire.WireTypes;

import java.math.BigDecimal;
import java.sql.BatchUpdateException;
import java.sql.Connection;
import java.sql.ParameterMetaData;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.sql.Savepoint;
import java.sql.Statement;
import java.sql.Types;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;

/** One engine session: a JDBC connection to the embedded database and its statements. */
public final class Session {
    final Engine engine;
    final Engine.Database database;
    final Connection connection;
    final int sid1;
    final int sid2;
    final String schema;
    private final Channel channel;
    private int nextStatementId = 1;
    private final Map<Integer, EngineStatement> statements = new HashMap<>();
    private final Map<Integer, BulkJob> bulkJobs = new HashMap<>();
    private final Map<String, Savepoint> savepoints = new HashMap<>();
    /**
     * HSQLDB cancels whatever statement its session runs when any statement of the connection is
     * cancelled; this one runs nothing of the driver's, so that a cancel needs no knowledge of
     * which statement is under way.
     */
    private volatile Statement cancelHandle;
    private boolean closed;

    private Session(Engine engine, Engine.Database db, Connection c, int sid2, String schema, Channel channel) {
        this.engine = engine;
        this.database = db;
        this.connection = c;
        this.sid1 = db.id;
        this.sid2 = sid2;
        this.schema = schema;
        this.channel = channel;
        engine.openSessions.incrementAndGet();
    }

    /** Opens a session for a connect request and writes the acknowledgement. */
    static Session connect(Engine engine, Channel channel, Request q, String defaultDatabase, FrameWriter w)
            throws EngineException {
        Map<String, String> secrets = PropertyText.parse(q.secrets);
        Map<String, String> props = PropertyText.parse(q.engineProperties);
        Map<String, String> config = PropertyText.parse(props.get("cloudconfigoptions"));
        engine.checkPassword(secrets.get("password"));
        String dbName = q.database;
        if (dbName == null || dbName.isEmpty()) {
            dbName = props.getOrDefault("database", "");
        }
        if (dbName.isEmpty()) {
            dbName = defaultDatabase == null ? "" : defaultDatabase;
        }
        String createMode = props.getOrDefault("cloudcreatedb", "NotExist");
        Properties jdbc = new Properties();
        if ("true".equalsIgnoreCase(props.get("shutdown"))) {
            jdbc.setProperty("shutdown", "true");
        }
        String applog = props.get("hsqldb.applog");
        if (applog != null && applog.matches("[0-3]")) {
            jdbc.setProperty("hsqldb.applog", applog);
        }
        if ("true".equalsIgnoreCase(props.get("sql.enforce_strict_size"))) {
            jdbc.setProperty("sql.enforce_size", "true");
        }
        Engine.Database[] opened = new Engine.Database[1];
        Connection c = engine.open(dbName, config.get("datadirectory"), createMode, jdbc, opened);
        String schema = props.getOrDefault("cloudschema", "SFORCE");
        if (schema.isEmpty()) {
            schema = "SFORCE";
        }
        List<Warning> warnings = new ArrayList<>();
        Session s = new Session(engine, opened[0], c, engine.nextSessionId.getAndIncrement(), schema, channel);
        try {
            s.cancelHandle = c.createStatement();
            channel.working(s);
            c.setAutoCommit(true);
            boolean forceNew = "ForceNew".equalsIgnoreCase(createMode);
            boolean sample = "1".equals(config.get("sampleschema")) || "true".equalsIgnoreCase(config.get("sampleschema"));
            // Most connects find their schema in place and change nothing: only those that must
            // create or replace something pass the gate, which may refuse them.
            if (forceNew || !schemaExists(c, schema) || sample && !SampleSchema.exists(s)) {
                s.database.changeCatalog(s, engine.catalogWaitMillis, dbName,
                        () -> s.prepareSchema(forceNew, sample));
            }
            // A session setting: it waits for no one, where CREATE SCHEMA IF NOT EXISTS would
            // wait for every open transaction even with the schema there.
            try (Statement st = c.createStatement()) {
                st.execute("SET SCHEMA " + quoteName(schema));
            }
            String tm = config.get("transactionmode");
            Boolean manual = transactionsOn(tm);
            if (manual == null) {
                warnings.add(new Warning("TransactionMode " + tm + " is not 0, 1 or 2; statements commit as they run",
                        "01000", 0));
            } else if (manual) {
                s.setManualTransactions(true);
            }
            if (q.readOnly != 0) {
                c.setReadOnly(true);
            }
        } catch (SQLException e) {
            s.closeQuietly();
            throw new EngineException(SqlStates.of(e, null), e.getErrorCode(), e.getMessage());
        } catch (EngineException | RuntimeException e) {
            // Also a cancel: the driver never learns of the session, so it must not stay open.
            s.closeQuietly();
            throw e;
        }
        String adapter = props.get("cloudadapter");
        if (adapter != null && !adapter.equalsIgnoreCase("Salesforce")) {
            warnings.add(new Warning("unknown cloud adapter " + adapter + "; the local store is used", "01000", 0));
        }
        Replies.connectAck(w, s.sid1, s.sid2, warnings, dbName, dbmsVersion(c), Engine.ENGINE_VERSION,
                s.isReadOnly() ? 1 : 0);
        return s;
    }

    private static boolean schemaExists(Connection c, String schema) throws SQLException {
        try (PreparedStatement p = c.prepareStatement(
                "SELECT COUNT(*) FROM INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME = ?")) {
            p.setString(1, schema);
            try (ResultSet rs = p.executeQuery()) {
                return rs.next() && rs.getInt(1) > 0;
            }
        }
    }

    /** The catalog changes of a connect; run only alone on the database (see Database#changeCatalog). */
    private void prepareSchema(boolean forceNew, boolean sample) throws SQLException {
        try (Statement st = connection.createStatement()) {
            if (forceNew) {
                st.execute("DROP SCHEMA " + quoteName(schema) + " IF EXISTS CASCADE");
                try (PreparedStatement d = connection.prepareStatement("DELETE FROM " + MetaSchema.SCHEMA
                        + ".FIELD_TYPES WHERE TABLE_SCHEM = ?")) {
                    d.setString(1, schema);
                    d.executeUpdate();
                }
                database.invalidateFieldTypes();
            }
            st.execute("CREATE SCHEMA IF NOT EXISTS " + quoteName(schema) + " AUTHORIZATION DBA");
        }
        if (sample) {
            SampleSchema.create(this);
        }
    }

    private static String dbmsVersion(Connection c) {
        try {
            java.sql.DatabaseMetaData md = c.getMetaData();
            String[] parts = md.getDatabaseProductVersion().split("\\.");
            int patch = parts.length > 2 ? Integer.parseInt(parts[2].replaceAll("[^0-9].*", "")) : 0;
            return String.format("%02d.%02d.%04d", md.getDatabaseMajorVersion(), md.getDatabaseMinorVersion(), patch);
        } catch (SQLException | RuntimeException e) {
            return "02.07.0000";
        }
    }

    boolean isReadOnly() {
        try {
            return connection.isReadOnly();
        } catch (SQLException e) {
            return false;
        }
    }

    static String quoteName(String name) {
        return '"' + name.replace("\"", "\"\"") + '"';
    }

    /**
     * Whether a session keeps its changes until an end-transaction request, from the
     * TransactionMode of the connect properties: the driver's own values (0 none, 1 commit only,
     * 2 commit and roll back) or the words manual and auto; null for anything else.
     *
     * The driver tells the engine neither its transaction mode nor the application's autocommit:
     * it sends nothing when autocommit changes or a transaction begins, and it sends an
     * end-transaction request only for an application that works with autocommit off. So the
     * mode must come with the connect properties, and a session with transactions on serves the
     * application as one that commits its own work. The engine can roll back in either mode on:
     * with mode 1 the driver refuses a roll back before asking.
     */
    static Boolean transactionsOn(String mode) {
        if (mode == null || mode.isEmpty() || mode.equals("0") || mode.equalsIgnoreCase("auto")) {
            return false;
        }
        if (mode.equals("1") || mode.equals("2") || mode.equalsIgnoreCase("manual")) {
            return true;
        }
        return null;
    }

    /** The connection's own autocommit is the truth, so that SQL which switches it is followed too. */
    private boolean manualTransactions() throws SQLException {
        return !connection.getAutoCommit();
    }

    void setManualTransactions(boolean manual) throws SQLException {
        if (manual != manualTransactions()) {
            if (!manual) {
                connection.commit();
                savepoints.clear();
            }
            connection.setAutoCommit(!manual);
        }
    }

    // ---- statements ----------------------------------------------------------------------

    private static boolean isControl(String sql) {
        String t = sql.trim();
        return t.regionMatches(true, 0, "ENGINE ", 0, 7) || t.equalsIgnoreCase("ENGINE");
    }

    /** Returns the new statement's id. */
    int prepare(Request q, FrameWriter w) throws SQLException, EngineException {
        String sql = q.sql;
        EngineStatement st;
        if (isControl(sql)) {
            st = new EngineStatement(nextStatementId++, sql, null, true);
        } else {
            NamedCall call = NamedCall.rewrite(connection, sql);
            PreparedStatement ps = connection.prepareStatement(MetaSchema.rewrite(call == null ? sql : call.sql));
            st = new EngineStatement(nextStatementId++, sql, ps, false);
            st.parameterOrder = call == null ? null : call.parameterOrder;
        }
        statements.put(st.id, st);
        int multi = w.beginFrame(Modes.MULTI, sid1, sid2);
        Replies.warnings(w, null);
        w.i32(3);
        Replies.statementId(w, sid1, sid2, st.id);
        ResultSetMetaData md = st.prepared == null ? null : st.prepared.getMetaData();
        if (md == null || md.getColumnCount() == 0) {
            Replies.updateCount(w, sid1, sid2, null, 0);
        } else {
            st.resultColumns = describe(md);
            st.jdbcTypes = jdbcTypes(md);
            Replies.emptyData(w, Modes.DATA, sid1, sid2, st.resultColumns);
        }
        ParameterMetaData pm = st.prepared == null ? null : st.prepared.getParameterMetaData();
        st.parameterCount = pm == null ? 0 : pm.getParameterCount();
        Replies.emptyData(w, Modes.PARAMETER_DESCRIPTION, sid1, sid2,
                pm == null ? List.of() : describeParameters(pm, st.parameterOrder));
        w.endFrame(multi);
        return st.id;
    }

    void executeDirect(Request q, FrameWriter w) throws SQLException, EngineException {
        applyReadOnly(q.readOnly);
        if (isControl(q.sql)) {
            Replies.updateCount(w, sid1, sid2, null, control(q.sql));
            return;
        }
        try (Statement s = connection.createStatement()) {
            s.setMaxRows(Math.max(0, q.maxRows));
            boolean hasResult = s.execute(MetaSchema.rewrite(q.sql));
            List<Warning> warns = warnings(s.getWarnings());
            if (hasResult) {
                try (ResultSet rs = s.getResultSet()) {
                    ResultSetMetaData md = rs.getMetaData();
                    writeData(w, warns, rs, describe(md), jdbcTypes(md), 0, null);
                }
            } else {
                Replies.updateCount(w, sid1, sid2, warns, Math.max(0, s.getUpdateCount()));
            }
        }
    }

    /** The text of a prepared statement, or null for an id the session does not know. */
    String sqlOf(int statementId) {
        EngineStatement st = statements.get(statementId);
        return st == null ? null : st.sql;
    }

    private EngineStatement statement(int id) throws EngineException {
        EngineStatement st = statements.get(id);
        if (st == null) {
            throw new EngineException("HY010", 0, "no prepared statement " + id);
        }
        return st;
    }

    void execute(Request q, FrameWriter w) throws SQLException, EngineException {
        EngineStatement st = statement(q.statementId);
        applyReadOnly(q.readOnly);
        if (st.control) {
            Replies.updateCount(w, sid1, sid2, null, control(st.sql));
            return;
        }
        PreparedStatement ps = st.prepared;
        ps.setMaxRows(Math.max(0, q.maxRows));
        st.closeCursor();
        if (q.rows.isEmpty()) {
            ps.clearParameters();
            run(st, q, w);
            return;
        }
        if (q.rows.size() == 1) {
            bind(ps, st.parameterCount, q.parameterTypes, q.rows.get(0), st.parameterOrder);
            run(st, q, w);
            return;
        }
        // Several sets on a plain execute: the counts add up, as the driver reads one count.
        int total = 0;
        List<Warning> warns = new ArrayList<>();
        for (Object[] row : q.rows) {
            checkCancelled();
            bind(ps, st.parameterCount, q.parameterTypes, row, st.parameterOrder);
            total += Math.max(0, ps.executeUpdate());
            warns.addAll(warnings(ps.getWarnings()));
        }
        Replies.updateCount(w, sid1, sid2, warns, total);
    }

    private void run(EngineStatement st, Request q, FrameWriter w) throws SQLException {
        PreparedStatement ps = st.prepared;
        boolean hasResult = ps.execute();
        List<Warning> warns = warnings(ps.getWarnings());
        if (hasResult) {
            ResultSet rs = ps.getResultSet();
            ResultSetMetaData md = rs.getMetaData();
            if (st.resultColumns == null) {
                st.resultColumns = describe(md);
                st.jdbcTypes = jdbcTypes(md);
            }
            st.openCursor(rs, st.resultColumns, st.jdbcTypes);
            writeData(w, warns, rs, st.resultColumns, st.jdbcTypes, Math.max(0, q.rowsWanted), st);
        } else {
            Replies.updateCount(w, sid1, sid2, warns, Math.max(0, ps.getUpdateCount()));
        }
    }

    /**
     * One answer per parameter set, in order: its update count or its error, the sets after a
     * failing one still run. Plain data changes go to the database as JDBC batches; anything
     * else (control statements, calls, statements with a result) runs set by set.
     */
    void batch(Request q, FrameWriter w) throws EngineException, SQLException {
        EngineStatement st = statement(q.statementId);
        applyReadOnly(q.readOnly);
        int multi = w.beginFrame(Modes.MULTI, sid1, sid2);
        Replies.warnings(w, null);
        w.i32(q.rows.size());
        if (batchable(st)) {
            batchSets(st, q, w);
        } else {
            eachSet(st, q, w, 0);
        }
        w.endFrame(multi);
    }

    private static boolean batchable(EngineStatement st) {
        if (st.control || st.resultColumns != null || st.parameterOrder != null || st.prepared == null) {
            return false;
        }
        String t = st.sql.trim();
        for (String verb : new String[] {"INSERT", "UPDATE", "DELETE", "MERGE"}) {
            if (t.regionMatches(true, 0, verb, 0, verb.length())
                    && (t.length() == verb.length() || !Character.isLetterOrDigit(t.charAt(verb.length())))) {
                return true;
            }
        }
        return false;
    }

    /** The sets from {@code from} on, each executed on its own. */
    private void eachSet(EngineStatement st, Request q, FrameWriter w, int from) {
        for (int k = from; k < q.rows.size(); k++) {
            checkCancelled();
            Object[] row = q.rows.get(k);
            try {
                if (st.control) {
                    Replies.updateCount(w, sid1, sid2, null, control(st.sql));
                    continue;
                }
                bind(st.prepared, st.parameterCount, q.parameterTypes, row, st.parameterOrder);
                boolean hasResult = st.prepared.execute();
                int count = hasResult ? 0 : Math.max(0, st.prepared.getUpdateCount());
                if (hasResult) {
                    st.prepared.getResultSet().close();
                }
                Replies.updateCount(w, sid1, sid2, warnings(st.prepared.getWarnings()), count);
            } catch (SQLException e) {
                Replies.error(w, sid1, sid2, e.getMessage(), SqlStates.of(e, st.sql), e.getErrorCode());
            } catch (EngineException e) {
                Replies.error(w, sid1, sid2, e.getMessage(), e.sqlState, e.nativeCode);
            }
        }
    }

    /**
     * The sets as JDBC batches, answered as if each had run on its own: HSQLDB stops a batch at
     * its first failing set, having applied those before it, so that set gets the error and
     * the batch starts again after it. A set whose values cannot be bound is answered with its
     * error once the sets before it have run.
     */
    private void batchSets(EngineStatement st, Request q, FrameWriter w) {
        PreparedStatement ps = st.prepared;
        List<Object[]> rows = q.rows;
        int n = rows.size();
        if (q.parameterTypes.length != st.parameterCount) {
            for (int k = 0; k < n; k++) {
                Replies.error(w, sid1, sid2, parameterCountMessage(st.parameterCount, q.parameterTypes.length),
                        "07001", 0);
            }
            return;
        }
        short[] types = q.parameterTypes;
        // A batch decoded by column binds each set without making its row.
        ParameterColumns columns = q.columns;
        int next = 0;
        while (next < n) {
            checkCancelled();
            int first = next;
            SQLException unbound = null;
            try {
                for (; next < n; next++) {
                    try {
                        if (columns != null) {
                            columns.bind(ps, next);
                        } else {
                            Object[] row = rows.get(next);
                            for (int i = 0; i < row.length; i++) {
                                set(ps, i + 1, types[i], row[i]);
                            }
                        }
                    } catch (SQLException e) {
                        unbound = e;
                        break;
                    }
                    ps.addBatch();
                }
            } catch (SQLException e) {
                // addBatch itself refused: the sets run one by one, as they would have.
                clearBatch(ps);
                eachSet(st, q, w, first);
                return;
            }
            if (next > first) {
                int[] counts;
                SQLException failed = null;
                try {
                    counts = ps.executeBatch();
                } catch (BatchUpdateException e) {
                    counts = e.getUpdateCounts();
                    failed = e;
                } catch (SQLException e) {
                    // Nothing was answered: the sets run one by one and say for themselves.
                    clearBatch(ps);
                    eachSet(st, q, w, first);
                    return;
                } finally {
                    clearBatch(ps);
                }
                List<Warning> warns = batchWarnings(ps);
                int done = 0;
                int limit = Math.min(counts == null ? 0 : counts.length, next - first);
                while (done < limit && counts[done] != Statement.EXECUTE_FAILED) {
                    done++;
                }
                for (int k = 0; k < done; k++) {
                    // The batch's warnings go with its last answer.
                    Replies.updateCount(w, sid1, sid2, failed == null && k == done - 1 ? warns : null,
                            Math.max(0, counts[k]));
                }
                if (failed != null || done < next - first) {
                    SQLException e = failed != null ? failed : new SQLException("the set was not executed", "HY000");
                    Replies.error(w, sid1, sid2, e.getMessage(), SqlStates.of(e, st.sql), e.getErrorCode());
                    next = first + done + 1;
                    continue;
                }
            }
            if (unbound != null) {
                Replies.error(w, sid1, sid2, unbound.getMessage(), SqlStates.of(unbound, st.sql), unbound.getErrorCode());
                next++;
            }
        }
    }

    private static List<Warning> batchWarnings(PreparedStatement ps) {
        try {
            return warnings(ps.getWarnings());
        } catch (SQLException e) {
            return List.of();
        }
    }

    private static void clearBatch(PreparedStatement ps) {
        try {
            ps.clearBatch();
        } catch (SQLException e) {
            // An empty batch has nothing to clear.
        }
    }

    void fetch(Request q, FrameWriter w) throws EngineException, SQLException {
        EngineStatement st = statement(q.statementId);
        if (st.resultColumns == null) {
            throw new EngineException("24000", 0, "statement " + q.statementId + " has no result");
        }
        if (!st.hasCursor()) {
            writeEmptyData(w, st.resultColumns);
            return;
        }
        writeData(w, null, st.cursor(), st.resultColumns, st.jdbcTypes, Math.max(0, q.rowsWanted), st);
    }

    private void writeEmptyData(FrameWriter w, List<ColumnInfo> cols) {
        Replies.emptyData(w, Modes.DATA, sid1, sid2, cols);
    }

    private void writeData(FrameWriter w, List<Warning> warns, ResultSet rs, List<ColumnInfo> cols, int[] types,
                           int wanted, EngineStatement owner) throws SQLException {
        int start = w.size();
        int f = w.beginFrame(Modes.DATA, sid1, sid2);
        Replies.warnings(w, warns);
        int moreAt = w.size();
        w.i32(0);
        Replies.columns(w, cols, false);
        int countAt = w.size();
        w.i32(0);
        boolean[] more = new boolean[1];
        try {
            int n = EngineStatement.writeRows(rs, types, cols, w, wanted, more, owner);
            w.patch(moreAt, more[0] ? 1 : 0);
            w.patch(countAt, n);
            w.endFrame(f);
        } catch (SQLException | RuntimeException e) {
            // A half-written reply is dropped so that the error reply stands alone.
            w.truncate(start);
            throw e;
        }
    }

    void closeStatement(Request q, FrameWriter w) {
        discard(q.statementId);
        Replies.ack(w, Modes.ACK_CLOSE, sid1, sid2);
    }

    void endTransaction(Request q, FrameWriter w) throws SQLException, EngineException {
        boolean rollback;
        if (q.argument == 0) {
            rollback = false;
        } else if (q.argument == 1) {
            rollback = true;
        } else {
            throw new EngineException("HY012", 0, "invalid completion " + q.argument);
        }
        if (!manualTransactions()) {
            if (rollback) {
                // Statements were applied as they ran; saying the rollback worked would be false.
                Replies.updateCount(w, sid1, sid2, List.of(new Warning(
                        "nothing to roll back: statements are applied as they run", "01000", 0)), 0);
                return;
            }
            Replies.ack(w, Modes.ACK_END_TRANSACTION, sid1, sid2);
            return;
        }
        if (rollback) {
            connection.rollback();
        } else {
            connection.commit();
        }
        savepoints.clear();
        Replies.ack(w, Modes.ACK_END_TRANSACTION, sid1, sid2);
    }

    void setAttribute(Request q, FrameWriter w) throws SQLException {
        if (q.argument == Modes.ATTR_SAVEPOINT_NAME && manualTransactions() && q.sql != null && !q.sql.isEmpty()) {
            savepoints.put(q.sql, connection.setSavepoint(q.sql));
        }
        Replies.ack(w, Modes.ACK_SET_ATTRIBUTE, sid1, sid2);
    }

    /**
     * The driver disconnects only when the application holds no transaction open (the framework
     * refuses the disconnect otherwise), so work still pending here was done under autocommit,
     * which the engine cannot see: it is committed. A link that is lost rolls back instead.
     */
    void disconnect(FrameWriter w) throws SQLException {
        try {
            if (manualTransactions()) {
                connection.commit();
            }
        } finally {
            closeQuietly();
        }
        Replies.ack(w, Modes.ACK_DISCONNECT, sid1, sid2);
    }

    void closeQuietly() {
        if (closed) {
            return;
        }
        closed = true;
        engine.openSessions.decrementAndGet();
        for (EngineStatement st : statements.values()) {
            st.close();
        }
        statements.clear();
        for (BulkJob job : bulkJobs.values()) {
            job.close();
        }
        bulkJobs.clear();
        try {
            if (!connection.getAutoCommit()) {
                connection.rollback();
            }
        } catch (SQLException e) {
            // The connection is going away either way.
        }
        Statement handle = cancelHandle;
        try {
            if (handle != null) {
                handle.close();
            }
        } catch (SQLException e) {
            // As above.
        }
        database.close(connection);
    }

    // ---- cancel --------------------------------------------------------------------------

    /** From the canceller's thread, while this session's owner runs a request on it. */
    void cancelStatement() {
        Statement handle = cancelHandle;
        if (handle == null) {
            return;
        }
        try {
            handle.cancel();
        } catch (SQLException | RuntimeException e) {
            // The session closed under the cancel: nothing of it runs any more.
        }
    }

    /**
     * A cancel that reached HSQLDB between two statements of a session inside a transaction is
     * kept for the session's next statement, which would be a request of the driver's that no
     * one cancelled. Once the cancelled request has landed, one statement of no effect takes it.
     */
    void settleCancel() {
        Statement handle = cancelHandle;
        if (handle == null || closed) {
            return;
        }
        try {
            handle.execute("VALUES (0)");
        } catch (SQLException | RuntimeException e) {
            // Aborted by the kept cancel, which is what it is for.
        }
    }

    void checkCancelled() {
        channel.checkCancelled();
    }

    /** Forgets a statement or bulk job whose id its request never got to tell the driver. */
    void discard(int id) {
        EngineStatement st = statements.remove(id);
        if (st != null) {
            st.close();
        }
        BulkJob job = bulkJobs.remove(id);
        if (job != null) {
            job.close();
        }
    }

    private void applyReadOnly(int readOnly) {
        try {
            boolean want = readOnly != 0;
            if (connection.isReadOnly() != want && connection.getAutoCommit()) {
                connection.setReadOnly(want);
            }
        } catch (SQLException e) {
            // HSQLDB refuses the switch inside a transaction; the session's state stands.
        }
    }

    // ---- bulk jobs -----------------------------------------------------------------------

    /** Returns the new job's id. */
    int bulkPrepare(Request q, FrameWriter w) throws SQLException, EngineException {
        BulkJob job = BulkJob.open(this, nextStatementId++, q.sql);
        bulkJobs.put(job.id, job);
        job.writePrepareReply(w);
        return job.id;
    }

    void bulkRows(Request q, FrameWriter w) throws EngineException {
        BulkJob job = bulkJobs.get(q.statementId);
        if (job == null) {
            throw new EngineException("HY010", 0, "no bulk job " + q.statementId);
        }
        job.load(q, w);
    }

    void bulkEnd(Request q, FrameWriter w) throws EngineException {
        BulkJob job = bulkJobs.remove(q.statementId);
        if (job == null) {
            throw new EngineException("HY010", 0, "no bulk job " + q.statementId);
        }
        if (q.argument != 1 && q.argument != 2) {
            bulkJobs.put(job.id, job);
            throw new EngineException("HY024", 0, "invalid bulk end kind " + q.argument);
        }
        job.end(q.argument, w);
    }

    // ---- control statements --------------------------------------------------------------

    /** ENGINE CREATE SAMPLE | ENGINE FAULT <fault> | ENGINE FAULT CLEAR | ENGINE TRANSACTIONS MANUAL|AUTO */
    private int control(String sql) throws SQLException, EngineException {
        String[] words = sql.trim().split("\\s+", 3);
        String verb = words.length > 1 ? words[1].toUpperCase(Locale.ROOT) : "";
        String rest = words.length > 2 ? words[2].trim() : "";
        switch (verb) {
            case "CREATE":
                if (rest.equalsIgnoreCase("SAMPLE")) {
                    return SampleSchema.create(this);
                }
                break;
            case "FAULT":
                if (rest.equalsIgnoreCase("CLEAR")) {
                    channel.clearFaults();
                } else {
                    channel.addFault(Fault.parse(rest));
                }
                return 0;
            case "TRANSACTIONS":
                if (rest.equalsIgnoreCase("MANUAL") || rest.equalsIgnoreCase("AUTO")) {
                    setManualTransactions(rest.equalsIgnoreCase("MANUAL"));
                    return 0;
                }
                break;
            default:
                break;
        }
        throw new EngineException("42000", 0, "unknown engine control statement: " + sql.trim());
    }

    // ---- descriptions and parameters ------------------------------------------------------

    private Map<String, String> fieldTypes() {
        Map<String, String> m = database.fieldTypes;
        if (m != null) {
            return m;
        }
        synchronized (database.fieldTypeLock) {
            m = new HashMap<>();
            try (Statement s = connection.createStatement();
                 ResultSet rs = s.executeQuery("SELECT TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, FIELD_TYPE FROM "
                         + MetaSchema.SCHEMA + ".FIELD_TYPES")) {
                while (rs.next()) {
                    m.put(rs.getString(1) + '\u0000' + rs.getString(2) + '\u0000' + rs.getString(3), rs.getString(4));
                }
            } catch (SQLException e) {
                return Map.of();
            }
            database.fieldTypes = m;
            return m;
        }
    }

    static int columnSize(int jdbcType, int precision, int scale) {
        switch (jdbcType) {
            case Types.BIT: case Types.BOOLEAN: return 1;
            case Types.TINYINT: return 3;
            case Types.SMALLINT: return 5;
            case Types.INTEGER: return 10;
            case Types.BIGINT: return 19;
            case Types.REAL: return 7;
            case Types.FLOAT: case Types.DOUBLE: return 15;
            case Types.DATE: return 10;
            case Types.TIME: case Types.TIME_WITH_TIMEZONE: return 8;
            case Types.TIMESTAMP: case Types.TIMESTAMP_WITH_TIMEZONE: return scale > 0 ? 20 + scale : 19;
            default: return Math.max(0, precision);
        }
    }

    List<ColumnInfo> describe(ResultSetMetaData md) throws SQLException {
        Map<String, String> ft = fieldTypes();
        List<ColumnInfo> cols = new ArrayList<>();
        for (int i = 1; i <= md.getColumnCount(); i++) {
            int jdbc = md.getColumnType(i);
            ColumnInfo c = new ColumnInfo();
            c.rawType = WireTypes.wireTypeOf(jdbc);
            c.scale = Math.max(0, md.getScale(i));
            c.size = columnSize(jdbc, md.getPrecision(i), c.scale);
            c.label = nz(md.getColumnLabel(i));
            c.table = nz(md.getTableName(i));
            c.column = nz(md.getColumnName(i));
            c.extra1 = nz(md.getColumnClassName(i));
            c.extra2 = nz(md.getSchemaName(i));
            c.flags = (md.isNullable(i) & 0xF) | (md.isAutoIncrement(i) ? 16 : 0) | (md.isWritable(i) ? 32 : 0);
            String type = ft.get(c.extra2 + '\u0000' + c.table + '\u0000' + c.column);
            c.fieldTypeCode = type == null ? 0 : MetaSchema.fieldTypeCode(type);
            cols.add(c);
        }
        return cols;
    }

    static int[] jdbcTypes(ResultSetMetaData md) throws SQLException {
        int[] t = new int[md.getColumnCount()];
        for (int i = 0; i < t.length; i++) {
            t[i] = md.getColumnType(i + 1);
        }
        return t;
    }

    /** The parameters in the order of the markers as sent; {@code order} maps them to the prepared text's. */
    static List<ColumnInfo> describeParameters(ParameterMetaData pm, int[] order) throws SQLException {
        List<ColumnInfo> out = new ArrayList<>();
        for (int k = 1; k <= pm.getParameterCount(); k++) {
            int i = order == null ? k : order[k - 1];
            int jdbc = pm.getParameterType(i);
            ColumnInfo c = new ColumnInfo();
            c.rawType = WireTypes.wireTypeOf(jdbc);
            c.scale = Math.max(0, pm.getScale(i));
            c.size = columnSize(jdbc, pm.getPrecision(i), c.scale);
            c.flags = pm.isNullable(i) & 0xF;
            c.parameterMode = pm.getParameterMode(i);
            out.add(c);
        }
        return out;
    }

    private static String parameterCountMessage(int expected, int sent) {
        return "the statement has " + expected + " parameters, " + sent + " values were sent";
    }

    static void bind(PreparedStatement ps, int expected, short[] types, Object[] row, int[] order)
            throws SQLException, EngineException {
        if (row.length != expected) {
            throw new EngineException("07001", 0, parameterCountMessage(expected, row.length));
        }
        for (int i = 0; i < row.length; i++) {
            set(ps, order == null ? i + 1 : order[i], types[i], row[i]);
        }
    }

    private static void set(PreparedStatement ps, int c, short type, Object v) throws SQLException {
        if (v == null) {
            ps.setNull(c, WireTypes.mapped(type) == 100 ? Types.VARCHAR : type);
        } else if (v instanceof Boolean) {
            ps.setBoolean(c, (Boolean) v);
        } else if (v instanceof Short) {
            ps.setShort(c, (Short) v);
        } else if (v instanceof Integer) {
            ps.setInt(c, (Integer) v);
        } else if (v instanceof Long) {
            ps.setLong(c, (Long) v);
        } else if (v instanceof Double) {
            ps.setDouble(c, (Double) v);
        } else if (v instanceof BigDecimal) {
            ps.setBigDecimal(c, (BigDecimal) v);
        } else if (v instanceof byte[]) {
            ps.setBytes(c, (byte[]) v);
        } else if (v instanceof String) {
            ps.setString(c, (String) v);
        } else {
            ps.setObject(c, v);
        }
    }

    /**
     * HSQLDB's class 02 (no data, for a change that touched no row) is left out: the driver
     * tells that from the count, and as a warning it would turn an ODBC 2 application's
     * SQL_SUCCESS into SQL_SUCCESS_WITH_INFO.
     */
    static List<Warning> warnings(SQLWarning w) {
        List<Warning> out = new ArrayList<>();
        for (; w != null; w = w.getNextWarning()) {
            String st = w.getSQLState();
            if (st != null && st.startsWith("02")) {
                continue;
            }
            out.add(new Warning(nz(w.getMessage()), st != null && st.length() == 5 ? st : "01000", w.getErrorCode()));
        }
        return out;
    }

    private static String nz(String s) {
        return s == null ? "" : s;
    }
}
