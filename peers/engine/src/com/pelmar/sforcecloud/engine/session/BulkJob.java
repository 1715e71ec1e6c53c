package com.pelmar.sforcecloud.engine.session;

import com.pelmar.sforcecloud.engine.wire.ColumnInfo;
import com.pelmar.sforcecloud.engine.wire.FrameWriter;
import com.pelmar.sforcecloud.engine.wire.Modes;
import com.pelmar.sforcecloud.engine.wire.Replies;
import com.pelmar.sforcecloud.engine.wire.Request;
import com.pelmar.sforcecloud.engine.wire.Values;

import java.sql.DatabaseMetaData;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Types;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicLong;

/**
 * A bulk job opened by "BULK INSERT|UPDATE|DELETE|UPSERT protocol timeout table". Rows are applied
 * as each batch arrives, as the service does; a finished or abandoned job keeps what it applied.
 * UPDATE, DELETE and UPSERT find rows by the table's primary key.
 */
final class BulkJob {
    private static final AtomicLong JOB_NUMBERS = new AtomicLong(1);

    enum Op { INSERT, UPDATE, DELETE, UPSERT }

    final int id;
    final String jobId;
    private final Session session;
    private final Op op;
    private final List<ColumnInfo> target;
    private final List<String> targetNames;
    private final boolean[] isKey;
    private PreparedStatement insert;
    private PreparedStatement update;
    private PreparedStatement delete;
    private int batchNumber;

    private BulkJob(Session s, int id, Op op, List<ColumnInfo> target, List<String> names, boolean[] isKey) {
        this.session = s;
        this.id = id;
        this.op = op;
        this.target = target;
        this.targetNames = names;
        this.isKey = isKey;
        this.jobId = String.format("750%015d", JOB_NUMBERS.getAndIncrement());
    }

    static BulkJob open(Session s, int id, String text) throws EngineException, SQLException {
        String[] w = text == null ? new String[0] : text.trim().split("\\s+", 5);
        if (w.length < 5 || !w[0].equalsIgnoreCase("BULK")) {
            throw new EngineException("42000", 0, "expected BULK <operation> <protocol> <timeout> <table>");
        }
        Op op;
        try {
            op = Op.valueOf(w[1].toUpperCase(Locale.ROOT));
            Integer.parseInt(w[2]);
            Integer.parseInt(w[3]);
        } catch (IllegalArgumentException e) {
            throw new EngineException("42000", 0, "invalid bulk statement: " + text);
        }
        String table = resolveTable(s, w[4].trim());
        DatabaseMetaData md = s.connection.getMetaData();
        List<String> keys = new ArrayList<>();
        try (ResultSet rs = md.getPrimaryKeys(null, s.schema, table)) {
            while (rs.next()) {
                keys.add(rs.getString("COLUMN_NAME"));
            }
        }
        if (op != Op.INSERT && keys.isEmpty()) {
            throw new EngineException("42000", 0, "table " + table + " has no primary key for " + op);
        }
        List<ColumnInfo> cols = new ArrayList<>();
        List<String> names = new ArrayList<>();
        List<Boolean> key = new ArrayList<>();
        try (PreparedStatement ps = s.connection.prepareStatement("SELECT * FROM "
                + Session.quoteName(s.schema) + "." + Session.quoteName(table))) {
            List<ColumnInfo> all = s.describe(ps.getMetaData());
            for (ColumnInfo c : all) {
                boolean k = keys.contains(c.column);
                if (op == Op.DELETE && !k) {
                    continue;
                }
                cols.add(c);
                names.add(c.column);
                key.add(k);
            }
        }
        boolean[] isKey = new boolean[key.size()];
        for (int i = 0; i < isKey.length; i++) {
            isKey[i] = key.get(i);
        }
        BulkJob job = new BulkJob(s, id, op, cols, names, isKey);
        job.prepareStatements(table);
        return job;
    }

    private static String resolveTable(Session s, String name) throws SQLException, EngineException {
        String plain = name.startsWith("\"") && name.endsWith("\"") && name.length() > 1
                ? name.substring(1, name.length() - 1).replace("\"\"", "\"") : name;
        String found = null;
        try (ResultSet rs = s.connection.getMetaData().getTables(null, s.schema, null, new String[] {"TABLE"})) {
            while (rs.next()) {
                String t = rs.getString("TABLE_NAME");
                if (t.equals(plain)) {
                    return t;
                }
                if (t.equalsIgnoreCase(plain)) {
                    found = t;
                }
            }
        }
        if (found == null) {
            throw new EngineException("42S02", 0, "object not found: " + name);
        }
        return found;
    }

    private void prepareStatements(String table) throws SQLException {
        String t = Session.quoteName(session.schema) + "." + Session.quoteName(table);
        StringBuilder cols = new StringBuilder();
        StringBuilder marks = new StringBuilder();
        StringBuilder set = new StringBuilder();
        StringBuilder where = new StringBuilder();
        for (int i = 0; i < targetNames.size(); i++) {
            String q = Session.quoteName(targetNames.get(i));
            cols.append(cols.length() > 0 ? ", " : "").append(q);
            marks.append(marks.length() > 0 ? ", ?" : "?");
            if (isKey[i]) {
                where.append(where.length() > 0 ? " AND " : "").append(q).append(" = ?");
            } else {
                set.append(set.length() > 0 ? ", " : "").append(q).append(" = ?");
            }
        }
        if (op == Op.INSERT || op == Op.UPSERT) {
            insert = session.connection.prepareStatement("INSERT INTO " + t + " (" + cols + ") VALUES (" + marks + ")");
        }
        if ((op == Op.UPDATE || op == Op.UPSERT) && set.length() > 0) {
            update = session.connection.prepareStatement("UPDATE " + t + " SET " + set + " WHERE " + where);
        }
        if (op == Op.DELETE) {
            delete = session.connection.prepareStatement("DELETE FROM " + t + " WHERE " + where);
        }
    }

    private static final List<ColumnInfo> JOB_COLUMNS = List.of(
            new ColumnInfo(Types.VARCHAR, 18, 0, "JOBID"), new ColumnInfo(Types.INTEGER, 10, 0, "BATCHSIZE"));

    static final List<ColumnInfo> DIAGNOSTIC_COLUMNS = List.of(
            new ColumnInfo(Types.INTEGER, 10, 0, "BATCH_NUMBER"), new ColumnInfo(Types.INTEGER, 10, 0, "ROW_INDEX"),
            new ColumnInfo(Types.INTEGER, 10, 0, "NATIVE_CODE"), new ColumnInfo(Types.VARCHAR, 1024, 0, "MESSAGE"),
            new ColumnInfo(Types.VARCHAR, 5, 0, "SQLSTATE"));

    void writePrepareReply(FrameWriter w) {
        int multi = w.beginFrame(Modes.MULTI, session.sid1, session.sid2);
        Replies.warnings(w, null);
        w.i32(3);
        Replies.statementId(w, session.sid1, session.sid2, id);
        int f = w.beginFrame(Modes.DATA, session.sid1, session.sid2);
        w.i32(0).i32(0);
        Replies.columns(w, JOB_COLUMNS, false);
        w.i32(1);
        Values.write(w, Types.VARCHAR, jobId);
        Values.write(w, Types.INTEGER, session.engine.bulkBatchSize);
        w.endFrame(f);
        Replies.emptyData(w, Modes.DATA, session.sid1, session.sid2, target);
        w.endFrame(multi);
    }

    /** Applies one batch; every row that fails, or succeeds with a remark, gets a diagnostic row. */
    void load(Request q, FrameWriter w) throws EngineException {
        if (q.parameterTypes.length != target.size() && !q.rows.isEmpty()) {
            throw new EngineException("07001", 0, "bulk rows carry " + q.parameterTypes.length
                    + " fields, the job has " + target.size() + " columns");
        }
        List<Object[]> diagnostics = new ArrayList<>();
        int batch = batchNumber++;
        for (int index = 0; index < q.rows.size(); index++) {
            session.checkCancelled();
            Object[] row = q.rows.get(index);
            try {
                String remark = apply(q.parameterTypes, row);
                if (remark != null) {
                    diagnostics.add(new Object[] {batch, index, 0, remark, "01000"});
                }
            } catch (SQLException e) {
                diagnostics.add(new Object[] {batch, index, e.getErrorCode(), String.valueOf(e.getMessage()), Engine.rawState(e)});
            }
        }
        writeDiagnostics(w, diagnostics);
    }

    private String apply(short[] types, Object[] row) throws SQLException {
        switch (op) {
            case INSERT:
                bindAll(insert, types, row, false, false);
                insert.executeUpdate();
                return null;
            case DELETE:
                bindAll(delete, types, row, true, false);
                return delete.executeUpdate() == 0 ? "no row has this key; nothing deleted" : null;
            case UPDATE:
                if (update == null) {
                    return null;
                }
                bindAll(update, types, row, false, true);
                return update.executeUpdate() == 0 ? "no row has this key; nothing updated" : null;
            default:
                if (update != null) {
                    bindAll(update, types, row, false, true);
                    if (update.executeUpdate() > 0) {
                        return null;
                    }
                }
                bindAll(insert, types, row, false, false);
                insert.executeUpdate();
                return null;
        }
    }

    /** Binds the row in column order, or with the key columns last for an UPDATE ... WHERE key. */
    private void bindAll(PreparedStatement ps, short[] types, Object[] row, boolean keysOnly, boolean keysLast)
            throws SQLException {
        int p = 1;
        if (keysLast) {
            for (int i = 0; i < row.length; i++) {
                if (!isKey[i]) {
                    set(ps, p++, types[i], row[i]);
                }
            }
            for (int i = 0; i < row.length; i++) {
                if (isKey[i]) {
                    set(ps, p++, types[i], row[i]);
                }
            }
            return;
        }
        for (int i = 0; i < row.length; i++) {
            if (!keysOnly || isKey[i]) {
                set(ps, p++, types[i], row[i]);
            }
        }
    }

    private static void set(PreparedStatement ps, int index, short type, Object v) throws SQLException {
        if (v == null) {
            ps.setNull(index, type == 100 ? Types.VARCHAR : type);
        } else if (v instanceof byte[]) {
            ps.setBytes(index, (byte[]) v);
        } else {
            ps.setObject(index, v);
        }
    }

    private void writeDiagnostics(FrameWriter w, List<Object[]> rows) {
        int f = w.beginFrame(Modes.DATA, session.sid1, session.sid2);
        w.i32(0).i32(0);
        Replies.columns(w, DIAGNOSTIC_COLUMNS, false);
        w.i32(rows.size());
        for (Object[] r : rows) {
            for (int i = 0; i < r.length; i++) {
                Values.write(w, DIAGNOSTIC_COLUMNS.get(i).rawType, r[i]);
            }
        }
        w.endFrame(f);
    }

    void end(int kind, FrameWriter w) {
        close();
        writeDiagnostics(w, List.of());
    }

    void close() {
        for (PreparedStatement ps : new PreparedStatement[] {insert, update, delete}) {
            if (ps != null) {
                try {
                    ps.close();
                } catch (SQLException e) {
                    // Nothing to report for a statement that is going away.
                }
            }
        }
    }
}
