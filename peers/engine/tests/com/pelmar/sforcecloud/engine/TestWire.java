package com.pelmar.sforcecloud.engine;

import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;

import static org.junit.Assert.assertEquals;

/**
 * The test side's own reading and writing of frames, kept apart from the engine's codec so that
 * the two can check each other; the fixtures in FixtureTest pin both to bytes written by hand.
 */
final class TestWire {
    private TestWire() {}

    static byte[] hex(String text) {
        String s = text.replaceAll("\\|", "").replaceAll("\\s+", "");
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) {
            out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        }
        return out;
    }

    static final class Out {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        final DataOutputStream d = new DataOutputStream(bytes);

        Out i8(int v) { try { d.writeByte(v); } catch (IOException e) { throw new AssertionError(e); } return this; }
        Out i16(int v) { try { d.writeShort(v); } catch (IOException e) { throw new AssertionError(e); } return this; }
        Out i32(int v) { try { d.writeInt(v); } catch (IOException e) { throw new AssertionError(e); } return this; }
        Out i64(long v) { try { d.writeLong(v); } catch (IOException e) { throw new AssertionError(e); } return this; }
        Out f64(double v) { return i64(Double.doubleToLongBits(v)); }
        Out raw(byte[] b) { bytes.write(b, 0, b.length); return this; }
        Out bin(byte[] b) { return i32(b.length).raw(b); }
        Out str(String s) { return bin(s.getBytes(StandardCharsets.UTF_8)); }
    }

    static byte[] frame(int mode, int sid1, int sid2, Consumer<Out> body) {
        Out o = new Out();
        o.i32(0).i32(mode).i32(sid1).i32(sid2);
        body.accept(o);
        byte[] b = o.bytes.toByteArray();
        ByteBuffer.wrap(b).putInt(0, b.length);
        return b;
    }

    static final class Col {
        int rawType, size, scale, fieldType, flags, paramMode;
        String label, table, column, extra1, extra2;
    }

    static final class Reply {
        int mode, sid1, sid2;
        final List<Object[]> warnings = new ArrayList<>();
        int count, statementId, more, readOnly;
        String text1, text2, text3;
        final List<Col> cols = new ArrayList<>();
        final List<Object[]> rows = new ArrayList<>();
        final List<Reply> parts = new ArrayList<>();
    }

    static final class In {
        final ByteBuffer b;
        In(byte[] data, int end) { b = ByteBuffer.wrap(data, 0, end); }
        int i8() { return b.get(); }
        int i16() { return b.getShort(); }
        int i32() { return b.getInt(); }
        long i64() { return b.getLong(); }
        byte[] bin() { byte[] x = new byte[b.getInt()]; b.get(x); return x; }
        String str() { return new String(bin(), StandardCharsets.UTF_8); }
    }

    static Reply parse(byte[] data) {
        In in = new In(data, data.length);
        assertEquals("length word", data.length, in.i32());
        Reply r = body(in);
        assertEquals("bytes after the frame", 0, in.b.remaining());
        return r;
    }

    private static void warnings(In in, Reply r) {
        int n = in.i32();
        for (int i = 0; i < n; i++) {
            r.warnings.add(new Object[] {in.str(), in.str(), in.i32()});
        }
    }

    private static Reply body(In in) {
        Reply r = new Reply();
        r.mode = in.i32();
        r.sid1 = in.i32();
        r.sid2 = in.i32();
        switch (r.mode) {
            case 1: warnings(in, r); r.count = in.i32(); break;
            case 2: case 17: r.text1 = in.str(); r.text2 = in.str(); r.text3 = in.str(); r.statementId = in.i32(); break;
            case 3: case 5: {
                warnings(in, r);
                r.more = in.i32();
                int c = in.i32();
                for (int i = 0; i < c; i++) {
                    Col col = new Col();
                    col.rawType = in.i16(); col.size = in.i32(); col.scale = in.i32(); col.fieldType = in.i32();
                    col.label = in.str(); col.table = in.str(); col.column = in.str(); col.extra1 = in.str();
                    col.flags = in.i32(); col.extra2 = in.str();
                    if (r.mode == 5) {
                        col.paramMode = in.i32();
                    }
                    r.cols.add(col);
                }
                int rows = in.i32();
                for (int k = 0; k < rows; k++) {
                    Object[] row = new Object[c];
                    for (int i = 0; i < c; i++) {
                        row[i] = value(in, r.cols.get(i).rawType);
                    }
                    r.rows.add(row);
                }
                break;
            }
            case 4: case 22: r.statementId = in.i32(); break;
            case 7: case 10: case 18: case 25: break;
            case 16: warnings(in, r); r.text1 = in.str(); r.text2 = in.str(); r.text3 = in.str(); r.readOnly = in.i32(); break;
            case 26: {
                warnings(in, r);
                int k = in.i32();
                for (int i = 0; i < k; i++) {
                    int start = in.b.position();
                    int len = in.i32();
                    Reply p = body(in);
                    assertEquals("nested frame length", len, in.b.position() - start);
                    r.parts.add(p);
                }
                break;
            }
            default: throw new AssertionError("unexpected reply mode " + r.mode);
        }
        return r;
    }

    /** Values by the mapped type: 100 is text, -6 two bytes, 16 one byte. */
    static Object value(In in, int raw) {
        if (in.i8() == 0) {
            return null;
        }
        int t = raw == 100 ? 12 : raw == -6 ? 5 : raw == 16 ? -7 : raw;
        switch (t) {
            case -7: return in.i8() != 0;
            case 5: return (short) in.i16();
            case 4: return in.i32();
            case -5: return in.i64();
            case 6: case 7: case 8: return Double.longBitsToDouble(in.i64());
            case 2: case 3: {
                byte[] u = in.bin();
                int scale = in.i32();
                return new java.math.BigDecimal(u.length == 0 ? java.math.BigInteger.ZERO : new java.math.BigInteger(u), scale);
            }
            case -2: case -3: case -4: return in.bin();
            case 91: return String.format("%04d-%02d-%02d", in.i8() * 100 + in.i8(), in.i8(), in.i8());
            case 92: return String.format("%02d:%02d:%02d", in.i8(), in.i8(), in.i8());
            case 93: return String.format("%04d-%02d-%02d %02d:%02d:%02d.%09d", in.i8() * 100 + in.i8(), in.i8(), in.i8(),
                    in.i8(), in.i8(), in.i8(), in.i32());
            default: return in.str();
        }
    }

    /** The connect request as the driver builds it. */
    static byte[] connect(String database, String configOptions, int readOnly) {
        return connect(database, configOptions, readOnly, "SFORCE", "NotExist");
    }

    /** The same with the schema and the create mode (NotExist, ForceNew, No) given. */
    static byte[] connect(String database, String configOptions, int readOnly, String schema, String createMode) {
        String props = "cloudschema=" + schema + ";cloudcreatedb=" + createMode + ";hsqldb.script_format=2;clouduser=ABC;"
                + "sql.enforce_strict_size=true;hsqldb.applog=2;shutdown=true;cloudadapter=Salesforce;"
                + (configOptions == null ? "" : "cloudconfigoptions=\"" + configOptions + "\";")
                + "cloudconnectionstring=\"userid=9ab.c@x;loginhost=login.example;wstimeout=120;wscompressdata=compress;"
                + "wsfetchsize=2000;wsretrycount=3;bulkloadpollinterval=30;bulkloadconcurrencymode=Parallel;"
                + "bulkloadasync=0;refreshdirtycache=0;SerializeCreateColumns=0;\";database=" + database + ";";
        return frame(17, 0, 0, o -> o.i32(6).str("password='a;b';securitytoken=T0K;").str(props).str(database)
                .i32(0).i32(0).i32(0).i32(readOnly));
    }

    static byte[] execDirect(int sid1, int sid2, int maxRows, String sql) {
        return frame(20, sid1, sid2, o -> o.i32(maxRows).i32(0).str(sql).i32(0).i32(0).i32(0));
    }

    static byte[] prepare(int sid1, int sid2, String sql) {
        return frame(23, sid1, sid2, o -> o.i32(0).str(sql));
    }

    static byte[] fetch(int sid1, int sid2, int stmt, int rows) {
        return frame(12, sid1, sid2, o -> o.i32(stmt).i32(rows).i32(0).i32(0));
    }

    /** A parameter-set request; values are written by the caller in the wire layout. */
    static byte[] paramSets(int mode, int sid1, int sid2, int maxRows, int stmt, int rowsWanted, int[] types,
                            int rows, Consumer<Out> values) {
        return frame(mode, sid1, sid2, o -> {
            o.i32(maxRows).i32(stmt).i32(rowsWanted).i32(0).i32(0).i32(0).i32(types.length);
            for (int t : types) {
                o.i16(t);
            }
            o.i32(rows);
            values.accept(o);
        });
    }
}
