package com.pelmar.sforcecloud.engine.wire;

/** One entry of a reply's warning list. */
public final class Warning {
    public final String message;
    public final String sqlState;
    public final int nativeCode;

    public Warning(String message, String sqlState, int nativeCode) {
        this.message = message;
        this.sqlState = sqlState;
        this.nativeCode = nativeCode;
    }
}
