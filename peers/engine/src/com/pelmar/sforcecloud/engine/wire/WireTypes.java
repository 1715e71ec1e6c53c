package com.pelmar.sforcecloud.engine.wire;

import java.sql.Types;

/** SQL type codes as they travel, and how a value of each is laid out. */
public final class WireTypes {
    private WireTypes() {}

    public enum Kind { BIT, SHORT, INT, LONG, DOUBLE, DECIMAL, BYTES, DATE, TIME, TIMESTAMP, STRING }

    /** The reading side's remapping: the layout of a value follows the mapped code. */
    public static int mapped(int raw) {
        switch (raw) {
            case 100: return Types.VARCHAR;
            case Types.TINYINT: return Types.SMALLINT;
            case Types.BOOLEAN: return Types.BIT;
            default: return raw;
        }
    }

    public static Kind kindOfRaw(int raw) {
        switch (mapped(raw)) {
            case Types.BIT: return Kind.BIT;
            case Types.SMALLINT: return Kind.SHORT;
            case Types.INTEGER: return Kind.INT;
            case Types.BIGINT: return Kind.LONG;
            case Types.FLOAT: case Types.REAL: case Types.DOUBLE: return Kind.DOUBLE;
            case Types.NUMERIC: case Types.DECIMAL: return Kind.DECIMAL;
            case Types.BINARY: case Types.VARBINARY: case Types.LONGVARBINARY: return Kind.BYTES;
            case Types.DATE: return Kind.DATE;
            case Types.TIME: return Kind.TIME;
            case Types.TIMESTAMP: return Kind.TIMESTAMP;
            default: return Kind.STRING;
        }
    }

    /**
     * The raw code to announce for a JDBC column type. The driver stores only the types it knows,
     * so every other JDBC type is folded into the nearest of them (large objects into the long
     * types, zoned times into plain ones, anything else into text).
     */
    public static int wireTypeOf(int jdbcType) {
        switch (jdbcType) {
            case Types.BIT: case Types.BOOLEAN: case Types.TINYINT: case Types.SMALLINT:
            case Types.INTEGER: case Types.BIGINT: case Types.FLOAT: case Types.REAL:
            case Types.DOUBLE: case Types.NUMERIC: case Types.DECIMAL: case Types.CHAR:
            case Types.VARCHAR: case Types.LONGVARCHAR: case Types.BINARY: case Types.VARBINARY:
            case Types.LONGVARBINARY: case Types.DATE: case Types.TIME: case Types.TIMESTAMP:
                return jdbcType;
            case Types.NCHAR: return Types.CHAR;
            case Types.NVARCHAR: return Types.VARCHAR;
            case Types.LONGNVARCHAR: case Types.CLOB: case Types.NCLOB: return Types.LONGVARCHAR;
            case Types.BLOB: return Types.LONGVARBINARY;
            case Types.TIME_WITH_TIMEZONE: return Types.TIME;
            case Types.TIMESTAMP_WITH_TIMEZONE: return Types.TIMESTAMP;
            default: return Types.VARCHAR;
        }
    }
}
