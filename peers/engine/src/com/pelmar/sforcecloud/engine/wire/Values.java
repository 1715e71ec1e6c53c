package com.pelmar.sforcecloud.engine.wire;

import java.math.BigDecimal;
import java.math.BigInteger;
import java.time.DateTimeException;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;

/** The value layout shared by request rows and reply rows: a presence byte, then the value. */
public final class Values {
    private Values() {}

    /** The longest unscaled decimal the driver accepts. */
    public static final int MAX_DECIMAL_BYTES = 17;

    /** Reads one value laid out for {@code rawType}; null when the presence byte is 0. */
    public static Object read(FrameReader r, int rawType) {
        if (r.i8() == 0) {
            return null;
        }
        return readValue(r, WireTypes.kindOfRaw(rawType));
    }

    /** Reads the value that follows a presence byte of 1, laid out for {@code kind}. */
    public static Object readValue(FrameReader r, WireTypes.Kind kind) {
        switch (kind) {
            case BIT: return r.i8() != 0;
            case SHORT: return r.i16();
            case INT: return r.i32();
            case LONG: return r.i64();
            case DOUBLE: return r.f64();
            case DECIMAL: {
                int n = r.count(1);
                if (n <= 8) {
                    // Fits a long: no array and no BigInteger on the way.
                    long small = r.signed(n);
                    return BigDecimal.valueOf(small, r.i32());
                }
                byte[] unscaled = r.raw(n);
                int scale = r.i32();
                if (unscaled.length > MAX_DECIMAL_BYTES) {
                    throw new WireFormatException("decimal of " + unscaled.length + " bytes");
                }
                BigInteger v = unscaled.length == 0 ? BigInteger.ZERO : new BigInteger(unscaled);
                return new BigDecimal(v, scale);
            }
            case BYTES: return r.bytes();
            case DATE:
                return date(r.u8(), r.u8(), r.u8(), r.u8());
            case TIME:
                return time(r.u8(), r.u8(), r.u8(), 0);
            case TIMESTAMP: {
                LocalDate d = date(r.u8(), r.u8(), r.u8(), r.u8());
                int h = r.u8();
                int m = r.u8();
                int sec = r.u8();
                return LocalDateTime.of(d, time(h, m, sec, r.i32()));
            }
            default: return r.string();
        }
    }

    private static LocalDate date(int century, int year, int month, int day) {
        try {
            return LocalDate.of(century * 100 + year, month, day);
        } catch (DateTimeException e) {
            throw new WireFormatException("invalid date value: " + e.getMessage());
        }
    }

    private static LocalTime time(int h, int m, int s, int nanos) {
        try {
            return LocalTime.of(h, m, s, nanos);
        } catch (DateTimeException e) {
            throw new WireFormatException("invalid time value: " + e.getMessage());
        }
    }

    public static void writeNull(FrameWriter w) {
        w.i8(0);
    }

    public static void writeDecimal(FrameWriter w, BigDecimal v) {
        if (v.scale() < 0) {
            v = v.setScale(0);
        }
        // BigInteger gives the shortest two's-complement form that keeps the sign, as the wire wants.
        w.i8(1).bytes(v.unscaledValue().toByteArray()).i32(v.scale());
    }

    public static void writeDate(FrameWriter w, LocalDate d) {
        int y = d.getYear();
        w.i8(1).i8(y / 100).i8(y % 100).i8(d.getMonthValue()).i8(d.getDayOfMonth());
    }

    public static void writeTime(FrameWriter w, LocalTime t) {
        w.i8(1).i8(t.getHour()).i8(t.getMinute()).i8(t.getSecond());
    }

    public static void writeTimestamp(FrameWriter w, LocalDateTime ts) {
        int y = ts.getYear();
        w.i8(1).i8(y / 100).i8(y % 100).i8(ts.getMonthValue()).i8(ts.getDayOfMonth())
                .i8(ts.getHour()).i8(ts.getMinute()).i8(ts.getSecond()).i32(ts.getNano());
    }

    /** Writes a Java value under the layout of {@code rawType} (used for the engine's own rows). */
    public static void write(FrameWriter w, int rawType, Object v) {
        if (v == null) {
            writeNull(w);
            return;
        }
        switch (WireTypes.kindOfRaw(rawType)) {
            case BIT: w.i8(1).i8(((Boolean) v) ? 1 : 0); break;
            case SHORT: w.i8(1).i16(((Number) v).shortValue()); break;
            case INT: w.i8(1).i32(((Number) v).intValue()); break;
            case LONG: w.i8(1).i64(((Number) v).longValue()); break;
            case DOUBLE: w.i8(1).f64(((Number) v).doubleValue()); break;
            case DECIMAL: writeDecimal(w, (BigDecimal) v); break;
            case BYTES: w.i8(1).bytes((byte[]) v); break;
            case DATE: writeDate(w, (LocalDate) v); break;
            case TIME: writeTime(w, (LocalTime) v); break;
            case TIMESTAMP: writeTimestamp(w, (LocalDateTime) v); break;
            default: w.i8(1).string(v.toString()); break;
        }
    }
}
