package com.pelmar.sforcecloud.engine.wire;

import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;

/**
 * Big-endian reader over one frame. Every read is checked against the end of the frame, and
 * every count read from the wire is checked against the bytes that are left before anything is
 * allocated for it, so that a hostile length can neither over-read nor exhaust memory.
 */
public final class FrameReader {
    private final byte[] data;
    private int position;
    private final int end;

    public FrameReader(byte[] data, int offset, int end) {
        if (offset < 0 || end > data.length || offset > end) {
            throw new WireFormatException("frame bounds outside the buffer");
        }
        this.data = data;
        this.position = offset;
        this.end = end;
    }

    public int position() {
        return position;
    }

    public int remaining() {
        return end - position;
    }

    private void need(int n) {
        if (n < 0 || end - position < n) {
            throw new WireFormatException("frame ends early at offset " + position);
        }
    }

    public int i8() {
        need(1);
        return data[position++];
    }

    public short i16() {
        need(2);
        int v = ((data[position] & 0xFF) << 8) | (data[position + 1] & 0xFF);
        position += 2;
        return (short) v;
    }

    public int i32() {
        need(4);
        int v = ((data[position] & 0xFF) << 24) | ((data[position + 1] & 0xFF) << 16)
                | ((data[position + 2] & 0xFF) << 8) | (data[position + 3] & 0xFF);
        position += 4;
        return v;
    }

    public long i64() {
        long hi = i32() & 0xFFFFFFFFL;
        long lo = i32() & 0xFFFFFFFFL;
        return (hi << 32) | lo;
    }

    public double f64() {
        return Double.longBitsToDouble(i64());
    }

    /** A count of items each taking at least {@code minBytesEach} bytes of what follows. */
    public int count(int minBytesEach) {
        int n = i32();
        if (n < 0) {
            throw new WireFormatException("negative count " + n);
        }
        if (minBytesEach > 0 && (long) n * minBytesEach > remaining()) {
            throw new WireFormatException("count " + n + " exceeds the frame");
        }
        return n;
    }

    public byte[] bytes() {
        int n = count(1);
        byte[] out = new byte[n];
        System.arraycopy(data, position, out, 0, n);
        position += n;
        return out;
    }

    /** The next byte as an unsigned value. */
    public int u8() {
        need(1);
        return data[position++] & 0xFF;
    }

    /** {@code n} bytes (at most 8) of a big-endian two's-complement integer, sign-extended. */
    public long signed(int n) {
        need(n);
        long v = n == 0 ? 0 : data[position];
        for (int k = 1; k < n; k++) {
            v = (v << 8) | (data[position + k] & 0xFF);
        }
        position += n;
        return v;
    }

    public byte[] raw(int n) {
        need(n);
        byte[] out = new byte[n];
        System.arraycopy(data, position, out, 0, n);
        position += n;
        return out;
    }

    /** A length-prefixed string; malformed UTF-8 is refused rather than replaced. */
    public String string() {
        int n = count(1);
        // Plain ASCII, by far the most common text, cannot be malformed and needs no decoder.
        int k = position;
        int stop = position + n;
        while (k < stop && data[k] >= 0) {
            k++;
        }
        if (k == stop) {
            String s = new String(data, position, n, StandardCharsets.ISO_8859_1);
            position = stop;
            return s;
        }
        CharsetDecoder decoder = StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT);
        try {
            String s = decoder.decode(ByteBuffer.wrap(data, position, n)).toString();
            position += n;
            return s;
        } catch (CharacterCodingException e) {
            throw new WireFormatException("string at offset " + position + " is not valid UTF-8");
        }
    }
}
