package com.pelmar.sforcecloud.engine.wire;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/** Growable big-endian writer; frames are opened with a placeholder length and patched at the end. */
public final class FrameWriter {
    private byte[] data;
    private int count;

    public FrameWriter() {
        this(256);
    }

    public FrameWriter(int capacity) {
        data = new byte[Math.max(16, capacity)];
    }

    public int size() {
        return count;
    }

    public void reset() {
        count = 0;
    }

    /** Drops what was written after {@code size}. */
    public void truncate(int size) {
        if (size >= 0 && size < count) {
            count = size;
        }
    }

    public byte[] toByteArray() {
        return Arrays.copyOf(data, count);
    }

    private void ensure(int n) {
        long needed = (long) count + n;
        if (needed > data.length) {
            if (needed > Integer.MAX_VALUE - 8) {
                throw new WireFormatException("reply too large");
            }
            long cap = data.length;
            while (cap < needed) {
                cap *= 2;
            }
            data = Arrays.copyOf(data, (int) Math.min(cap, Integer.MAX_VALUE - 8));
        }
    }

    public FrameWriter i8(int v) {
        ensure(1);
        data[count++] = (byte) v;
        return this;
    }

    public FrameWriter i16(int v) {
        ensure(2);
        data[count++] = (byte) (v >>> 8);
        data[count++] = (byte) v;
        return this;
    }

    public FrameWriter i32(int v) {
        ensure(4);
        data[count++] = (byte) (v >>> 24);
        data[count++] = (byte) (v >>> 16);
        data[count++] = (byte) (v >>> 8);
        data[count++] = (byte) v;
        return this;
    }

    public FrameWriter i64(long v) {
        i32((int) (v >>> 32));
        return i32((int) v);
    }

    public FrameWriter f64(double v) {
        return i64(Double.doubleToLongBits(v));
    }

    public FrameWriter raw(byte[] b, int off, int n) {
        ensure(n);
        System.arraycopy(b, off, data, count, n);
        count += n;
        return this;
    }

    public FrameWriter bytes(byte[] b) {
        i32(b.length);
        return raw(b, 0, b.length);
    }

    /** Strings travel as standard UTF-8 with a byte count; an absent string is written empty. */
    public FrameWriter string(String s) {
        return bytes(s == null ? new byte[0] : s.getBytes(StandardCharsets.UTF_8));
    }

    public void patch(int at, int v) {
        data[at] = (byte) (v >>> 24);
        data[at + 1] = (byte) (v >>> 16);
        data[at + 2] = (byte) (v >>> 8);
        data[at + 3] = (byte) v;
    }

    /** Opens a frame and returns its start for {@link #endFrame}. */
    public int beginFrame(int mode, int sid1, int sid2) {
        int start = count;
        i32(0).i32(mode).i32(sid1).i32(sid2);
        return start;
    }

    public void endFrame(int start) {
        patch(start, count - start);
    }
}
