package com.pelmar.sforcecloud.engine.session;

/** A failure answered to the driver as an error reply. */
public class EngineException extends Exception {
    private static final long serialVersionUID = 1L;
    public final String sqlState;
    public final int nativeCode;

    public EngineException(String sqlState, int nativeCode, String message) {
        super(message);
        this.sqlState = sqlState;
        this.nativeCode = nativeCode;
    }
}
