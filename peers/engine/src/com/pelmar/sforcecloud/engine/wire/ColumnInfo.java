package com.pelmar.sforcecloud.engine.wire;

/** One column (or parameter) of a column description. */
public final class ColumnInfo {
    public int rawType;
    public int size;
    public int scale;
    public int fieldTypeCode;
    public String label = "";
    public String table = "";
    public String column = "";
    public String extra1 = "";
    /** Bits 0-3 nullability, bit 4 generated (identity), bit 5 writable. */
    public int flags = 2;
    public String extra2 = "";
    public int parameterMode;

    public ColumnInfo() {}

    public ColumnInfo(int rawType, int size, int scale, String label) {
        this.rawType = rawType;
        this.size = size;
        this.scale = scale;
        this.label = label;
    }

    public ColumnInfo nullability(int n) {
        flags = (flags & ~0xF) | (n & 0xF);
        return this;
    }
}
