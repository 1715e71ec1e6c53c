package com.pelmar.sforcecloud.engine.session;

import com.pelmar.sforcecloud.engine.wire.ColumnInfo;
import com.pelmar.sforcecloud.engine.wire.FrameWriter;
import com.pelmar.sforcecloud.engine.wire.Values;
import com.pelmar.sforcecloud.engine.wire.WireTypes;

import java.math.BigDecimal;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Types;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.OffsetTime;
import java.util.List;

/** A prepared statement of a session, with the cursor of its current result. */
final class EngineStatement {
    final int id;
    final String sql;
    final PreparedStatement prepared;
    final boolean control;
    /** For a call rewritten from named arguments: each marker's index in the prepared text. */
    int[] parameterOrder;
    /** The markers of the prepared text, read once when it is prepared. */
    int parameterCount;
    List<ColumnInfo> resultColumns;
    int[] jdbcTypes;
    private ResultSet cursor;
    private boolean rowPending;

    EngineStatement(int id, String sql, PreparedStatement prepared, boolean control) {
        this.id = id;
        this.sql = sql;
        this.prepared = prepared;
        this.control = control;
    }

    void openCursor(ResultSet rs, List<ColumnInfo> cols, int[] types) {
        closeCursor();
        cursor = rs;
        rowPending = false;
        resultColumns = cols;
        jdbcTypes = types;
    }

    ResultSet cursor() {
        return cursor;
    }

    boolean hasCursor() {
        return cursor != null;
    }

    void closeCursor() {
        if (cursor != null) {
            try {
                cursor.close();
            } catch (SQLException e) {
                // Closing a finished cursor has nothing to report.
            }
            cursor = null;
        }
        rowPending = false;
    }

    void close() {
        closeCursor();
        if (prepared != null) {
            try {
                prepared.close();
            } catch (SQLException e) {
                // As above.
            }
        }
    }

    /**
     * Writes up to {@code wanted} rows (0: all) and returns how many. One row is read ahead so
     * that the more-rows flag is exact, and the cursor is closed as soon as it is exhausted.
     */
    static int writeRows(ResultSet rs, int[] types, List<ColumnInfo> cols, FrameWriter w, int wanted,
                         boolean[] more, EngineStatement owner) throws SQLException {
        int n = 0;
        boolean pending = owner != null && owner.rowPending;
        boolean exhausted = false;
        while (wanted == 0 || n < wanted) {
            if (!pending && !rs.next()) {
                exhausted = true;
                break;
            }
            pending = false;
            writeRow(rs, types, cols, w);
            n++;
        }
        if (!exhausted) {
            pending = rs.next();
            exhausted = !pending;
        }
        more[0] = !exhausted;
        if (owner != null) {
            owner.rowPending = pending;
            if (exhausted) {
                owner.closeCursor();
            }
        }
        return n;
    }

    private static void writeRow(ResultSet rs, int[] types, List<ColumnInfo> cols, FrameWriter w) throws SQLException {
        for (int i = 0; i < types.length; i++) {
            int c = i + 1;
            int raw = cols.get(i).rawType;
            switch (WireTypes.kindOfRaw(raw)) {
                case BIT: {
                    boolean v = rs.getBoolean(c);
                    if (rs.wasNull()) { Values.writeNull(w); } else { w.i8(1).i8(v ? 1 : 0); }
                    break;
                }
                case SHORT: {
                    short v = rs.getShort(c);
                    if (rs.wasNull()) { Values.writeNull(w); } else { w.i8(1).i16(v); }
                    break;
                }
                case INT: {
                    int v = rs.getInt(c);
                    if (rs.wasNull()) { Values.writeNull(w); } else { w.i8(1).i32(v); }
                    break;
                }
                case LONG: {
                    long v = rs.getLong(c);
                    if (rs.wasNull()) { Values.writeNull(w); } else { w.i8(1).i64(v); }
                    break;
                }
                case DOUBLE: {
                    double v = rs.getDouble(c);
                    if (rs.wasNull()) { Values.writeNull(w); } else { w.i8(1).f64(v); }
                    break;
                }
                case DECIMAL: {
                    BigDecimal v = rs.getBigDecimal(c);
                    if (v == null) { Values.writeNull(w); } else { Values.writeDecimal(w, v); }
                    break;
                }
                case BYTES: {
                    byte[] v = rs.getBytes(c);
                    if (v == null) { Values.writeNull(w); } else { w.i8(1).bytes(v); }
                    break;
                }
                case DATE: {
                    LocalDate v = rs.getObject(c, LocalDate.class);
                    if (v == null) { Values.writeNull(w); } else { Values.writeDate(w, v); }
                    break;
                }
                case TIME: {
                    LocalTime v;
                    if (types[i] == Types.TIME_WITH_TIMEZONE) {
                        OffsetTime o = rs.getObject(c, OffsetTime.class);
                        v = o == null ? null : o.toLocalTime();
                    } else {
                        v = rs.getObject(c, LocalTime.class);
                    }
                    if (v == null) { Values.writeNull(w); } else { Values.writeTime(w, v); }
                    break;
                }
                case TIMESTAMP: {
                    LocalDateTime v;
                    if (types[i] == Types.TIMESTAMP_WITH_TIMEZONE) {
                        OffsetDateTime o = rs.getObject(c, OffsetDateTime.class);
                        v = o == null ? null : o.toLocalDateTime();
                    } else {
                        v = rs.getObject(c, LocalDateTime.class);
                    }
                    if (v == null) { Values.writeNull(w); } else { Values.writeTimestamp(w, v); }
                    break;
                }
                default: {
                    String v = rs.getString(c);
                    if (v == null) { Values.writeNull(w); } else { w.i8(1).string(v); }
                    break;
                }
            }
        }
    }
}
