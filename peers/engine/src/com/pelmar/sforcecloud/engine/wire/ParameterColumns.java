package com.pelmar.sforcecloud.engine.wire;

import java.math.BigDecimal;
import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.Types;
import java.util.AbstractList;
import java.util.List;
import java.util.RandomAccess;

/**
 * The parameter sets of a batch, one array per parameter: numbers stay unboxed until they are
 * bound, and no array is made per set. Decoding reads and checks the frame exactly as the
 * row-by-row reading does, so a malformed block is refused with the same message before any
 * set runs.
 */
public final class ParameterColumns {
    private final int rows;
    private final short[] types;
    private final WireTypes.Kind[] kinds;
    // Per parameter: which sets carry a value, and the value as a number or an object.
    private final boolean[][] present;
    private final long[][] numbers;
    private final double[][] doubles;
    private final Object[][] objects;

    private ParameterColumns(short[] types, int rows) {
        int p = types.length;
        this.rows = rows;
        this.types = types;
        kinds = new WireTypes.Kind[p];
        present = new boolean[p][];
        numbers = new long[p][];
        doubles = new double[p][];
        objects = new Object[p][];
        for (int i = 0; i < p; i++) {
            kinds[i] = WireTypes.kindOfRaw(types[i]);
            present[i] = new boolean[rows];
            switch (kinds[i]) {
                case BIT: case SHORT: case INT: case LONG: numbers[i] = new long[rows]; break;
                case DOUBLE: doubles[i] = new double[rows]; break;
                default: objects[i] = new Object[rows]; break;
            }
        }
    }

    /** Decodes {@code rows} sets of values laid out for {@code types}. */
    public static ParameterColumns read(FrameReader r, short[] types, int rows) {
        ParameterColumns c = new ParameterColumns(types, rows);
        int p = types.length;
        for (int k = 0; k < rows; k++) {
            for (int i = 0; i < p; i++) {
                if (r.i8() == 0) {
                    continue;
                }
                c.present[i][k] = true;
                switch (c.kinds[i]) {
                    case BIT: c.numbers[i][k] = r.i8() != 0 ? 1 : 0; break;
                    case SHORT: c.numbers[i][k] = r.i16(); break;
                    case INT: c.numbers[i][k] = r.i32(); break;
                    case LONG: c.numbers[i][k] = r.i64(); break;
                    case DOUBLE: c.doubles[i][k] = r.f64(); break;
                    default: c.objects[i][k] = Values.readValue(r, c.kinds[i]); break;
                }
            }
        }
        return c;
    }

    public int size() {
        return rows;
    }

    /** The value of parameter {@code i} in set {@code k}, as the row-by-row reading gives it. */
    public Object value(int k, int i) {
        if (!present[i][k]) {
            return null;
        }
        switch (kinds[i]) {
            case BIT: return numbers[i][k] != 0;
            case SHORT: return (short) numbers[i][k];
            case INT: return (int) numbers[i][k];
            case LONG: return numbers[i][k];
            case DOUBLE: return doubles[i][k];
            default: return objects[i][k];
        }
    }

    /** Set {@code k} bound to the statement's parameters 1 to n, by the same setters as a row. */
    public void bind(PreparedStatement ps, int k) throws SQLException {
        for (int i = 0; i < types.length; i++) {
            int c = i + 1;
            if (!present[i][k]) {
                ps.setNull(c, WireTypes.mapped(types[i]) == 100 ? Types.VARCHAR : types[i]);
                continue;
            }
            switch (kinds[i]) {
                case BIT: ps.setBoolean(c, numbers[i][k] != 0); break;
                case SHORT: ps.setShort(c, (short) numbers[i][k]); break;
                case INT: ps.setInt(c, (int) numbers[i][k]); break;
                case LONG: ps.setLong(c, numbers[i][k]); break;
                case DOUBLE: ps.setDouble(c, doubles[i][k]); break;
                default: setObject(ps, c, objects[i][k]); break;
            }
        }
    }

    private static void setObject(PreparedStatement ps, int c, Object v) throws SQLException {
        if (v instanceof BigDecimal) {
            ps.setBigDecimal(c, (BigDecimal) v);
        } else if (v instanceof byte[]) {
            ps.setBytes(c, (byte[]) v);
        } else if (v instanceof String) {
            ps.setString(c, (String) v);
        } else {
            ps.setObject(c, v);
        }
    }

    /** The sets row by row, each row made when it is asked for. */
    public List<Object[]> asRows() {
        return new Rows();
    }

    private final class Rows extends AbstractList<Object[]> implements RandomAccess {
        @Override
        public Object[] get(int k) {
            if (k < 0 || k >= rows) {
                throw new IndexOutOfBoundsException("set " + k + " of " + rows);
            }
            Object[] row = new Object[types.length];
            for (int i = 0; i < row.length; i++) {
                row[i] = value(k, i);
            }
            return row;
        }

        @Override
        public int size() {
            return rows;
        }
    }
}
