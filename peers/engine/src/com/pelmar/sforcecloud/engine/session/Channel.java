package com.pelmar.sforcecloud.engine.session;

import com.pelmar.sforcecloud.engine.wire.FrameWriter;
import com.pelmar.sforcecloud.engine.wire.Modes;
import com.pelmar.sforcecloud.engine.wire.Replies;
import com.pelmar.sforcecloud.engine.wire.Request;
import com.pelmar.sforcecloud.engine.wire.WireFormatException;

import java.sql.SQLException;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.locks.Lock;

/**
 * One link to the driver: an in-process communicator or one TCP connection. Sessions belong to
 * the link that opened them, so a peer can reach no session but its own whatever ids it sends.
 */
public final class Channel {
    private final Engine engine;
    private final String defaultDatabase;
    private final Map<Long, Session> sessions = new HashMap<>();
    private final List<Fault> faults = new CopyOnWriteArrayList<>();
    private final FrameWriter writer = new FrameWriter(32768);
    /** The request under way; only the thread inside {@link #handle} sets it. */
    private volatile Flight flight;

    public Channel(Engine engine, String defaultDatabase) {
        this.engine = engine;
        this.defaultDatabase = defaultDatabase;
    }

    /** What to do with a request: send {@code reply}, or drop the link without one. */
    public static final class Outcome {
        public final byte[] reply;
        public final boolean drop;

        Outcome(byte[] reply, boolean drop) {
            this.reply = reply;
            this.drop = drop;
        }
    }

    void addFault(Fault f) {
        faults.add(f);
    }

    void clearFaults() {
        faults.clear();
    }

    private Fault firingFault(int mode) {
        for (List<Fault> list : List.of(faults, engine.globalFaults)) {
            for (Fault f : list) {
                if (f.fire(mode)) {
                    if (f.spent()) {
                        list.remove(f);
                    }
                    return f;
                }
            }
        }
        return null;
    }

    private static long key(int sid1, int sid2) {
        return ((long) sid1 << 32) | (sid2 & 0xFFFFFFFFL);
    }

    /**
     * Answers one request. A cancel (see {@link #cancel}) while it runs replaces its answer with
     * an HY008 error, whatever the request had got to, and takes back a session or statement
     * the driver would never learn of.
     */
    public synchronized Outcome handle(byte[] buf, int received) {
        Flight f = new Flight();
        flight = f;
        Outcome o;
        boolean cancelled;
        try {
            o = answer(f, buf, received);
        } finally {
            flight = null;
            cancelled = f.land();
        }
        if (!cancelled || o.drop || f.request == null) {
            return o;
        }
        Request q = f.request;
        if (f.undo != null) {
            f.undo.run();
        }
        engine.logLine("mode=" + q.mode + " session=" + q.sid1 + '/' + q.sid2 + " cancelled");
        writer.reset();
        Replies.error(writer, q.sid1, q.sid2, "the request was cancelled", "HY008", 0);
        return new Outcome(writer.toByteArray(), false);
    }

    /**
     * Stops the request under way as soon as it can, from any thread, without waiting for it;
     * returns whether there was one. With none under way nothing at all changes.
     */
    public boolean cancel() {
        Flight f = flight;
        if (f == null) {
            return false;
        }
        f.cancel();
        return true;
    }

    /** Called by the request's own thread as its statements move to a session. */
    void working(Session s) {
        Flight f = flight;
        if (f != null) {
            f.working(s);
        }
    }

    /** Where a request runs many statements, each turn of it asks this first. */
    void checkCancelled() {
        Flight f = flight;
        if (f != null && f.cancelled()) {
            throw new CancelledException();
        }
    }

    /** Unwinds a cancelled request; its answer is written by {@link #handle}. */
    static final class CancelledException extends RuntimeException {
        private static final long serialVersionUID = 1L;

        CancelledException() {
            super("the request was cancelled", null, false, false);
        }
    }

    private Outcome answer(Flight flight, byte[] buf, int received) {
        writer.reset();
        Request q;
        try {
            q = Request.decode(buf, received);
        } catch (WireFormatException e) {
            int mode = received >= 8 ? readInt(buf, 4) : 0;
            int sid1 = received >= 12 ? readInt(buf, 8) : 0;
            int sid2 = received >= 16 ? readInt(buf, 12) : 0;
            engine.logLine("mode=" + mode + " rejected: " + e.getMessage());
            String state = e instanceof Request.UnsupportedModeException ? "HY000" : "08S01";
            Replies.error(writer, sid1, sid2, e.getMessage(), state, 0);
            return new Outcome(writer.toByteArray(), false);
        }
        log(q);
        flight.request = q;
        Fault fault = firingFault(q.mode);
        if (fault != null && fault.kind == Fault.Kind.DROP) {
            dropSessions();
            return new Outcome(null, true);
        }
        if (fault != null && fault.kind == Fault.Kind.ERROR) {
            String[] a = fault.args;
            Replies.error(writer, q.sid1, q.sid2, a.length > 2 ? a[2] : "fault injected",
                    a.length > 0 ? a[0].trim() : "HY000", a.length > 1 ? Integer.parseInt(a[1].trim()) : 0);
            return new Outcome(writer.toByteArray(), false);
        }
        dispatch(q, flight);
        byte[] reply = writer.toByteArray();
        if (fault != null) {
            reply = spoil(fault, reply, flight);
        }
        return new Outcome(reply, false);
    }

    private static byte[] spoil(Fault f, byte[] reply, Flight flight) {
        switch (f.kind) {
            case DELAY:
                flight.pause(f.delayMillis());
                return reply;
            case TRUNCATE:
                return java.util.Arrays.copyOf(reply, Math.max(0, Math.min(reply.length, f.truncateTo())));
            case GARBLE: {
                // The length word stays, so that the reader trusts the frame and meets the damage.
                byte[] g = reply.clone();
                for (int i = 4; i < g.length; i++) {
                    g[i] ^= 0x5A;
                }
                return g;
            }
            default:
                return reply;
        }
    }

    private void dispatch(Request q, Flight flight) {
        Session s = null;
        Lock gate = null;
        try {
            if (q.mode == Modes.CONNECT) {
                Session opened = Session.connect(engine, this, q, defaultDatabase, writer);
                long k = key(opened.sid1, opened.sid2);
                sessions.put(k, opened);
                flight.undo = () -> {
                    sessions.remove(k);
                    opened.closeQuietly();
                };
                return;
            }
            s = sessions.get(key(q.sid1, q.sid2));
            if (s == null) {
                throw new EngineException("08003", 0, "no session " + q.sid1 + "/" + q.sid2 + " on this connection");
            }
            flight.working(s);
            checkCancelled();
            Session owner = s;
            gate = s.database.gate.readLock();
            gate.lock();
            switch (q.mode) {
                case Modes.DISCONNECT:
                    sessions.remove(key(q.sid1, q.sid2));
                    s.disconnect(writer);
                    break;
                case Modes.PREPARE: {
                    int id = s.prepare(q, writer);
                    flight.undo = () -> owner.discard(id);
                    break;
                }
                case Modes.EXECUTE_DIRECT: s.executeDirect(q, writer); break;
                case Modes.EXECUTE: s.execute(q, writer); break;
                case Modes.BATCH_EXECUTE: s.batch(q, writer); break;
                case Modes.FETCH: s.fetch(q, writer); break;
                case Modes.CLOSE_STATEMENT: s.closeStatement(q, writer); break;
                case Modes.END_TRANSACTION: s.endTransaction(q, writer); break;
                case Modes.SET_ATTRIBUTE: s.setAttribute(q, writer); break;
                case Modes.BULK_PREPARE: {
                    int id = s.bulkPrepare(q, writer);
                    flight.undo = () -> owner.discard(id);
                    break;
                }
                case Modes.BULK_ROWS: s.bulkRows(q, writer); break;
                case Modes.BULK_END: s.bulkEnd(q, writer); break;
                default:
                    throw new EngineException("HY000", 0, "unsupported request mode " + q.mode);
            }
        } catch (EngineException e) {
            writer.reset();
            Replies.error(writer, q.sid1, q.sid2, e.getMessage(), e.sqlState, e.nativeCode);
        } catch (SQLException e) {
            writer.reset();
            String sql = q.sql != null || s == null ? q.sql : s.sqlOf(q.statementId);
            Replies.error(writer, q.sid1, q.sid2, String.valueOf(e.getMessage()), SqlStates.of(e, sql), e.getErrorCode());
        } catch (CancelledException e) {
            writer.reset();
        } catch (RuntimeException e) {
            writer.reset();
            Replies.error(writer, q.sid1, q.sid2, "engine failure: " + e, "HY000", 0);
        } finally {
            if (gate != null) {
                gate.unlock();
            }
            flight.working(null);
        }
    }

    private void log(Request q) {
        if (engine.log() == null) {
            return;
        }
        StringBuilder sb = new StringBuilder("mode=").append(q.mode).append(" session=").append(q.sid1).append('/').append(q.sid2);
        switch (q.mode) {
            case Modes.CONNECT:
                sb.append(" secrets=").append(secretNames(q.secrets))
                        .append(" properties=").append(q.engineProperties).append(" database=").append(q.database)
                        .append(" callLimit=").append(q.callLimit).append(" readOnly=").append(q.readOnly);
                break;
            case Modes.PREPARE: case Modes.EXECUTE_DIRECT: case Modes.BULK_PREPARE:
                sb.append(" maxRows=").append(q.maxRows).append(" sql=").append(q.sql);
                break;
            case Modes.EXECUTE: case Modes.BATCH_EXECUTE: case Modes.BULK_ROWS:
                sb.append(" statement=").append(q.statementId).append(" maxRows=").append(q.maxRows)
                        .append(" rowsWanted=").append(q.rowsWanted).append(" parameters=").append(q.parameterTypes.length)
                        .append(" rows=").append(q.rows.size());
                break;
            case Modes.FETCH:
                sb.append(" statement=").append(q.statementId).append(" rowsWanted=").append(q.rowsWanted);
                break;
            default:
                sb.append(" argument=").append(q.argument).append(" statement=").append(q.statementId);
                break;
        }
        engine.logLine(sb.toString());
    }

    /** Only the names of the secret properties are logged, never their values. */
    private static String secretNames(String secrets) {
        try {
            return PropertyText.parse(secrets).keySet().toString();
        } catch (EngineException e) {
            return "[unreadable]";
        }
    }

    private static int readInt(byte[] b, int at) {
        return ((b[at] & 0xFF) << 24) | ((b[at + 1] & 0xFF) << 16) | ((b[at + 2] & 0xFF) << 8) | (b[at + 3] & 0xFF);
    }

    private void dropSessions() {
        for (Session s : sessions.values()) {
            s.closeQuietly();
        }
        sessions.clear();
    }

    /** Ends every session of this link; used when the link closes. */
    public synchronized void close() {
        dropSessions();
    }
}
