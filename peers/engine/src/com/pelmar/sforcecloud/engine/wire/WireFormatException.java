package com.pelmar.sforcecloud.engine.wire;

/** A frame that does not follow the protocol: short, oversized or inconsistent. */
public class WireFormatException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public WireFormatException(String message) {
        super(message);
    }
}
