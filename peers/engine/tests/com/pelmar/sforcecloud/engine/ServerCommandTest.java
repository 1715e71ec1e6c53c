package com.pelmar.sforcecloud.engine;

import org.junit.Test;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

/** {@code java -jar sforce.jar} is the server's command: the manifest names it, and it reads its options. */
public class ServerCommandTest {
    private static String jar() {
        for (String entry : System.getProperty("java.class.path").split(File.pathSeparator)) {
            if (new File(entry).getName().equals("sforce.jar")) {
                return entry;
            }
        }
        throw new AssertionError("sforce.jar is not on the class path");
    }

    private static Process start(String... args) throws IOException {
        List<String> command = new ArrayList<>(List.of(
                System.getProperty("java.home") + File.separator + "bin" + File.separator + "java",
                "-Xmx64m", "-jar", jar()));
        command.addAll(Arrays.asList(args));
        return new ProcessBuilder(command).start();
    }

    private static String text(java.io.InputStream in) throws IOException {
        return new String(in.readAllBytes(), StandardCharsets.UTF_8);
    }

    @Test
    public void helpPrintsTheOptionsAndBadOnesAreRefused() throws Exception {
        Object[][] cases = {
            // arguments, exit status, what the output it is expected on says
            {new String[] {"--help"}, 0, "usage: "},
            {new String[] {"--port", "0", "--max-connections"}, 2, "missing value after --max-connections"},
            {new String[] {"--first-frame-timeout", "soon"}, 2, "--first-frame-timeout takes a number"},
        };
        for (Object[] k : cases) {
            String[] args = (String[]) k[0];
            Process p = start(args);
            p.getOutputStream().close();
            String out = text(p.getInputStream());
            String err = text(p.getErrorStream());
            assertTrue(Arrays.toString(args), p.waitFor(10, TimeUnit.SECONDS));
            assertEquals(Arrays.toString(args) + err, (int) k[1], p.exitValue());
            String said = (int) k[1] == 0 ? out : err;
            assertTrue(said, said.contains((String) k[2]));
            for (String option : new String[] {"--max-connections N", "--max-unidentified N", "--first-frame-timeout MS"}) {
                assertTrue(said, said.contains(option));
            }
        }
    }

    @Test
    public void theJarServes() throws Exception {
        Process p = start("--port", "0", "--bind", "127.0.0.1");
        try {
            BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
            String line = out.readLine();
            Matcher m = Pattern.compile("engine listening on 127\\.0\\.0\\.1:(\\d+)").matcher(String.valueOf(line));
            assertTrue(line, m.matches());
            try (Socket s = new Socket(InetAddress.getLoopbackAddress(), Integer.parseInt(m.group(1)))) {
                // Ample for the first request of a new VM on a loaded machine.
                s.setSoTimeout(20000);
                s.getOutputStream().write(TestWire.frame(18, 5, 6, o -> { }));
                java.io.DataInputStream in = new java.io.DataInputStream(s.getInputStream());
                byte[] reply = new byte[in.readInt()];
                in.readFully(reply, 4, reply.length - 4);
                java.nio.ByteBuffer.wrap(reply).putInt(0, reply.length);
                assertEquals("08003", TestWire.parse(reply).text2);
            }
        } finally {
            p.destroy();
            p.waitFor(10, TimeUnit.SECONDS);
        }
    }
}
