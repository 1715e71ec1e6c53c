package com.pelmar.sforcecloud.engine.session;

import java.util.Locale;

/**
 * A test knob that spoils replies. Written as {@code kind[@mode][*count][:arg...]}, e.g.
 * {@code drop}, {@code delay@12:250}, {@code truncate:15}, {@code garble*2},
 * {@code error@23:42S02:17:no such table}. Without a mode it applies to every request mode;
 * without a count it applies until cleared.
 */
public final class Fault {
    public enum Kind { DROP, DELAY, TRUNCATE, GARBLE, ERROR }

    public final Kind kind;
    public final int mode;
    private int remaining;
    public final String[] args;

    private Fault(Kind kind, int mode, int remaining, String[] args) {
        this.kind = kind;
        this.mode = mode;
        this.remaining = remaining;
        this.args = args;
    }

    public static Fault parse(String text) throws EngineException {
        String s = text.trim();
        String head = s;
        String[] args = new String[0];
        int colon = s.indexOf(':');
        if (colon >= 0) {
            head = s.substring(0, colon);
            args = s.substring(colon + 1).split(":", 3);
        }
        int mode = -1;
        int count = -1;
        int star = head.indexOf('*');
        try {
            if (star >= 0) {
                count = Integer.parseInt(head.substring(star + 1).trim());
                head = head.substring(0, star);
            }
            int at = head.indexOf('@');
            if (at >= 0) {
                mode = Integer.parseInt(head.substring(at + 1).trim());
                head = head.substring(0, at);
            }
            Kind kind = Kind.valueOf(head.trim().toUpperCase(Locale.ROOT));
            if (kind == Kind.DELAY && args.length > 0) {
                Long.parseLong(args[0].trim());
            }
            if (kind == Kind.TRUNCATE && args.length > 0) {
                Integer.parseInt(args[0].trim());
            }
            if (kind == Kind.ERROR && args.length > 1) {
                Integer.parseInt(args[1].trim());
            }
            return new Fault(kind, mode, count, args);
        } catch (IllegalArgumentException e) {
            throw new EngineException("HY024", 0, "invalid fault: " + text);
        }
    }

    /** Whether this fault fires for a request of {@code requestMode}; consumes one use when it does. */
    synchronized boolean fire(int requestMode) {
        if (mode >= 0 && mode != requestMode) {
            return false;
        }
        if (remaining == 0) {
            return false;
        }
        if (remaining > 0) {
            remaining--;
        }
        return true;
    }

    synchronized boolean spent() {
        return remaining == 0;
    }

    public long delayMillis() {
        return args.length > 0 ? Long.parseLong(args[0].trim()) : 1000;
    }

    public int truncateTo() {
        return args.length > 0 ? Integer.parseInt(args[0].trim()) : 15;
    }
}
