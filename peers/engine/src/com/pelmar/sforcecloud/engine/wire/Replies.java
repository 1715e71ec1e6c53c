package com.pelmar.sforcecloud.engine.wire;

import java.util.List;

/** Writers of reply frames and of their shared pieces. */
public final class Replies {
    private Replies() {}

    public static void warnings(FrameWriter w, List<Warning> list) {
        if (list == null) {
            w.i32(0);
            return;
        }
        w.i32(list.size());
        for (Warning x : list) {
            w.string(x.message).string(x.sqlState).i32(x.nativeCode);
        }
    }

    /** The description that precedes rows; parameter descriptions add one mode per column. */
    public static void columns(FrameWriter w, List<ColumnInfo> cols, boolean withParameterModes) {
        w.i32(cols.size());
        for (ColumnInfo c : cols) {
            w.i16(c.rawType).i32(c.size).i32(c.scale).i32(c.fieldTypeCode)
                    .string(c.label).string(c.table).string(c.column).string(c.extra1)
                    .i32(c.flags).string(c.extra2);
            if (withParameterModes) {
                w.i32(c.parameterMode);
            }
        }
    }

    public static void updateCount(FrameWriter w, int sid1, int sid2, List<Warning> warns, int count) {
        int f = w.beginFrame(Modes.UPDATE_COUNT, sid1, sid2);
        warnings(w, warns);
        w.i32(count);
        w.endFrame(f);
    }

    public static void error(FrameWriter w, int sid1, int sid2, String message, String sqlState, int nativeCode) {
        int f = w.beginFrame(Modes.ERROR, sid1, sid2);
        w.string(message).string(sqlState).string("").i32(nativeCode);
        w.endFrame(f);
    }

    public static void statementId(FrameWriter w, int sid1, int sid2, int id) {
        int f = w.beginFrame(Modes.STATEMENT_ID, sid1, sid2);
        w.i32(id);
        w.endFrame(f);
    }

    public static void ack(FrameWriter w, int mode, int sid1, int sid2) {
        w.endFrame(w.beginFrame(mode, sid1, sid2));
    }

    public static void connectAck(FrameWriter w, int sid1, int sid2, List<Warning> warns,
                                  String first, String dbmsVersion, String engineVersion, int readOnly) {
        int f = w.beginFrame(Modes.CONNECT_ACK, sid1, sid2);
        warnings(w, warns);
        w.string(first).string(dbmsVersion).string(engineVersion).i32(readOnly);
        w.endFrame(f);
    }

    /** A data or parameter-description reply without rows. */
    public static void emptyData(FrameWriter w, int mode, int sid1, int sid2, List<ColumnInfo> cols) {
        int f = w.beginFrame(mode, sid1, sid2);
        w.i32(0).i32(0);
        columns(w, cols, mode == Modes.PARAMETER_DESCRIPTION);
        w.i32(0);
        w.endFrame(f);
    }
}
