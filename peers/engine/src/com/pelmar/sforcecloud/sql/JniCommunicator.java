package com.pelmar.sforcecloud.sql;

import com.pelmar.sforcecloud.engine.session.Channel;
import com.pelmar.sforcecloud.engine.session.Engine;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.sql.SQLException;
import java.util.Properties;

/**
 * The in-process entry of the engine: one request frame in, one reply frame out. The driver makes
 * one communicator per connection and keeps it across reconnects.
 */
public class JniCommunicator {
    private final Channel channel;

    /**
     * @param databaseName the database used when a connect request names none
     * @param logConfigFile null, or a properties file; its key {@code file} names the request log
     */
    public JniCommunicator(String databaseName, String logConfigFile) {
        Engine engine = Engine.get();
        if (logConfigFile != null && !logConfigFile.isEmpty()) {
            Properties p = new Properties();
            try (InputStream in = Files.newInputStream(Paths.get(logConfigFile))) {
                p.load(in);
                engine.useLogIfNone(p.getProperty("file"));
            } catch (IOException e) {
                System.err.println("engine: cannot read the log configuration " + logConfigFile + ": " + e.getMessage());
            }
        }
        channel = new Channel(engine, databaseName);
    }

    /**
     * The request may sit at the start of a longer array; it is read by its own length word.
     *
     * @throws SQLException when a test fault drops the link (SQLSTATE 08S01)
     */
    public byte[] execute(byte[] request) throws SQLException {
        if (request == null) {
            throw new SQLException("no request", "08S01");
        }
        Channel.Outcome o = channel.handle(request, request.length);
        if (o.drop) {
            throw new SQLException("the engine dropped the connection", "08S01");
        }
        return o.reply;
    }

    /**
     * Called by the driver from another thread than the one waiting in {@link #execute}: that
     * call returns an HY008 error as soon as its work stops. It returns at once, and a cancel
     * with no request under way is not kept for the next one.
     */
    public void cancel() {
        channel.cancel();
    }

    /** Ends the sessions of this communicator. */
    public void close() {
        channel.close();
    }
}
