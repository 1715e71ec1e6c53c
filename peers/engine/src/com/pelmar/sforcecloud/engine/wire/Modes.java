package com.pelmar.sforcecloud.engine.wire;

/** Message modes of the engine protocol, requests and replies alike. */
public final class Modes {
    private Modes() {}

    // Requests (driver to engine).
    public static final int BATCH_EXECUTE = 9;
    public static final int FETCH = 12;
    public static final int BULK_PREPARE = 13;
    public static final int BULK_ROWS = 14;
    public static final int BULK_END = 15;
    public static final int CONNECT = 17;
    public static final int DISCONNECT = 18;
    public static final int END_TRANSACTION = 19;
    public static final int EXECUTE_DIRECT = 20;
    public static final int EXECUTE = 21;
    public static final int CLOSE_STATEMENT = 22;
    public static final int PREPARE = 23;
    public static final int SET_ATTRIBUTE = 24;

    // Replies (engine to driver).
    public static final int UPDATE_COUNT = 1;
    public static final int ERROR = 2;
    public static final int DATA = 3;
    public static final int STATEMENT_ID = 4;
    public static final int PARAMETER_DESCRIPTION = 5;
    public static final int ACK_CLOSE = 7;
    public static final int BATCH_DATA = 9;
    public static final int ACK_END_TRANSACTION = 10;
    public static final int CONNECT_ACK = 16;
    public static final int ACK_DISCONNECT = 18;
    public static final int STATEMENT_ID_ALT = 22;
    public static final int ACK_SET_ATTRIBUTE = 25;
    public static final int MULTI = 26;

    /** The attribute whose set request carries a text (a savepoint name). */
    public static final int ATTR_SAVEPOINT_NAME = 10027;

    /** Smallest frame: length, mode and the two session ids. */
    public static final int HEADER_BYTES = 16;
}
