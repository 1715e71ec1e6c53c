package com.pelmar.sforcecloud.engine.session;

import com.pelmar.sforcecloud.engine.wire.Request;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * One request of a channel, from the moment the channel takes it until its answer is settled,
 * as a cancel from another thread sees it.
 *
 * A cancel only marks the request and wakes a test delay; the database's own cancel is sent
 * from a helper thread, so that the canceller never waits on HSQLDB's locks. HSQLDB drops a
 * cancel that comes before its statement has begun, and a request may run several statements,
 * so the database cancel is sent again until the request lands.
 */
final class Flight {
    private static final long RESEND_MILLIS = 50;
    private static final ScheduledExecutorService CANCELLER = Executors.newSingleThreadScheduledExecutor(r -> {
        Thread t = new Thread(r, "engine-cancel");
        t.setDaemon(true);
        return t;
    });

    private final AtomicBoolean asked = new AtomicBoolean();
    private final CountDownLatch cancelled = new CountDownLatch(1);
    /** Set once the request is decoded: the answer to a cancel is addressed as the request was. */
    Request request;
    /** Takes back what the request did, when its answer is replaced by the cancel's. */
    Runnable undo;

    // Guarded by this.
    private boolean landed;
    private Session working;
    private Session reached;

    /** From any thread; returns at once. */
    void cancel() {
        if (!asked.compareAndSet(false, true)) {
            return;
        }
        cancelled.countDown();
        CANCELLER.execute(this::cancelDatabaseWork);
    }

    boolean cancelled() {
        return cancelled.getCount() == 0;
    }

    /** The session whose statements the request runs from now on, or null for none. */
    synchronized void working(Session s) {
        working = s;
    }

    /** A test delay, cut short by a cancel. */
    void pause(long millis) {
        try {
            cancelled.await(millis, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void cancelDatabaseWork() {
        synchronized (this) {
            if (landed) {
                return;
            }
            if (working != null) {
                working.cancelStatement();
                reached = working;
            }
        }
        CANCELLER.schedule(this::cancelDatabaseWork, RESEND_MILLIS, TimeUnit.MILLISECONDS);
    }

    /**
     * Ends the flight; a cancel after this has no effect on anything. Returns whether the
     * request was cancelled before it landed.
     */
    boolean land() {
        Session s;
        boolean c;
        synchronized (this) {
            landed = true;
            working = null;
            s = reached;
            c = cancelled();
        }
        if (s != null) {
            s.settleCancel();
        }
        return c;
    }
}
