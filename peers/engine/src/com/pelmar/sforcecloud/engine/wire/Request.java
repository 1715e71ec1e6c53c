package com.pelmar.sforcecloud.engine.wire;

import java.util.ArrayList;
import java.util.List;

/** One decoded request frame. Which fields are filled depends on the mode. */
public final class Request {
    public int length;
    public int mode;
    public int sid1;
    public int sid2;

    /** Option word, completion, attribute number or bulk end kind, by mode. */
    public int argument;
    public int maxRows;
    public int statementId;
    public int rowsWanted;
    public int callLimit;
    public int callLimitBehavior;
    public int readOnly;
    public String sql;

    // Connect.
    public String secrets;
    public String engineProperties;
    public String database;
    public int fifthWord;

    // Parameter-set block.
    public short[] parameterTypes = new short[0];
    public List<Object[]> rows = new ArrayList<>();
    /**
     * The sets of a batch, decoded by column (null for other modes); {@link #rows} then shows
     * the same values row by row.
     */
    public ParameterColumns columns;

    /**
     * Decodes the frame at the start of {@code buf}. The buffer may be longer than the frame (the
     * in-process caller reuses a larger array), so the frame is read by its own length word, which
     * must lie within what was received.
     */
    public static Request decode(byte[] buf, int received) {
        if (received < Modes.HEADER_BYTES) {
            throw new WireFormatException("request of " + received + " bytes is shorter than a header");
        }
        FrameReader head = new FrameReader(buf, 0, received);
        int length = head.i32();
        if (length < Modes.HEADER_BYTES || length > received) {
            throw new WireFormatException("request length word " + length + " does not fit the "
                    + received + " bytes received");
        }
        FrameReader r = new FrameReader(buf, 4, length);
        Request q = new Request();
        q.length = length;
        q.mode = r.i32();
        q.sid1 = r.i32();
        q.sid2 = r.i32();
        switch (q.mode) {
            case Modes.CONNECT:
                q.argument = r.i32();
                q.secrets = r.string();
                q.engineProperties = r.string();
                q.database = r.string();
                q.fifthWord = r.i32();
                q.callLimit = r.i32();
                q.callLimitBehavior = r.i32();
                q.readOnly = r.i32();
                break;
            case Modes.DISCONNECT:
                break;
            case Modes.END_TRANSACTION:
                q.argument = r.i32();
                break;
            case Modes.EXECUTE_DIRECT:
                q.maxRows = r.i32();
                q.statementId = r.i32();
                q.sql = r.string();
                q.callLimit = r.i32();
                q.callLimitBehavior = r.i32();
                q.readOnly = r.i32();
                break;
            case Modes.PREPARE:
            case Modes.BULK_PREPARE:
                q.argument = r.i32();
                q.sql = r.string();
                break;
            case Modes.CLOSE_STATEMENT:
                q.statementId = r.i32();
                break;
            case Modes.FETCH:
                q.statementId = r.i32();
                q.rowsWanted = r.i32();
                q.callLimit = r.i32();
                q.callLimitBehavior = r.i32();
                break;
            case Modes.BULK_END:
                q.argument = r.i32();
                q.statementId = r.i32();
                break;
            case Modes.SET_ATTRIBUTE:
                q.argument = r.i32();
                if (q.argument == Modes.ATTR_SAVEPOINT_NAME) {
                    q.sql = r.string();
                }
                break;
            case Modes.EXECUTE:
            case Modes.BATCH_EXECUTE:
            case Modes.BULK_ROWS:
                readParameterBlock(r, q);
                break;
            default:
                throw new UnsupportedModeException(q.mode);
        }
        return q;
    }

    private static void readParameterBlock(FrameReader r, Request q) {
        q.maxRows = r.i32();
        q.statementId = r.i32();
        q.rowsWanted = r.i32();
        q.callLimit = r.i32();
        q.callLimitBehavior = r.i32();
        q.readOnly = r.i32();
        int p = r.count(2);
        q.parameterTypes = new short[p];
        for (int i = 0; i < p; i++) {
            q.parameterTypes[i] = r.i16();
        }
        // Every value has at least its presence byte, which bounds the row count by what is left.
        int rows = r.count(Math.max(p, 1));
        if (p == 0) {
            return;
        }
        if (q.mode == Modes.BATCH_EXECUTE) {
            q.columns = ParameterColumns.read(r, q.parameterTypes, rows);
            q.rows = q.columns.asRows();
            return;
        }
        for (int k = 0; k < rows; k++) {
            Object[] row = new Object[p];
            for (int i = 0; i < p; i++) {
                row[i] = Values.read(r, q.parameterTypes[i]);
            }
            q.rows.add(row);
        }
    }

    /** A request mode this engine does not serve; answered with an error, not a closed link. */
    public static final class UnsupportedModeException extends WireFormatException {
        private static final long serialVersionUID = 1L;
        public final int mode;

        public UnsupportedModeException(int mode) {
            super("unsupported request mode " + mode);
            this.mode = mode;
        }
    }
}
