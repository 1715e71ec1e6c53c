package com.pelmar.sforcecloud.engine.session;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.time.LocalDateTime;

/**
 * The request log: one line per request, so that tests of the driver can see what it sent.
 * Secret properties are never written; only their names are.
 */
public final class EngineLog {
    private final Writer out;

    private EngineLog(Writer out) {
        this.out = out;
    }

    public static EngineLog open(String path) {
        if (path == null || path.isEmpty()) {
            return null;
        }
        try {
            return new EngineLog(new OutputStreamWriter(new FileOutputStream(path, true), StandardCharsets.UTF_8));
        } catch (IOException e) {
            System.err.println("engine: cannot open the request log " + path + ": " + e.getMessage());
            return null;
        }
    }

    public synchronized void line(String text) {
        try {
            out.write(LocalDateTime.now().toString());
            out.write(' ');
            out.write(text.replace('\n', ' ').replace('\r', ' '));
            out.write('\n');
            out.flush();
        } catch (IOException e) {
            // A log that cannot be written must not fail the request it describes.
        }
    }
}
