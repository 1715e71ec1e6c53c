package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.TestWire.Reply;
import com.pelmar.sforcecloud.sql.JniCommunicator;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

import java.util.UUID;

import static org.junit.Assert.assertEquals;

/** Error replies carry the ODBC 3 states with HSQLDB's code as the native error; no-data is no warning. */
public class ErrorStateTest {
    private final JniCommunicator c = new JniCommunicator("", null);
    private int sid1;
    private int sid2;

    private Reply call(byte[] request) throws Exception {
        return TestWire.parse(c.execute(request));
    }

    private Reply ok(byte[] request) throws Exception {
        Reply r = call(request);
        if (r.mode == 2) {
            throw new AssertionError("engine error " + r.text2 + ": " + r.text1);
        }
        return r;
    }

    @Before
    public void connect() throws Exception {
        Reply ack = ok(TestWire.connect("states" + UUID.randomUUID().toString().replace("-", ""), null, 0));
        sid1 = ack.sid1;
        sid2 = ack.sid2;
        ok(TestWire.execDirect(sid1, sid2, 0, "CREATE TABLE E (K INTEGER PRIMARY KEY, V VARCHAR(3))"));
        ok(TestWire.execDirect(sid1, sid2, 0, "INSERT INTO E VALUES (1, 'a')"));
    }

    @After
    public void close() {
        c.close();
    }

    @Test
    public void statesAreOdbcOnesAndTheNativeCodeIsHsqldbs() throws Exception {
        Object[][] cases = {
            // statement, SQLSTATE, HSQLDB's error code
            {"SELECT * FROM NO_SUCH_TABLE", "42S02", -5501},
            {"SELECT * FROM E, SFORCE.NO_SUCH_TABLE", "42S02", -5501},
            {"SELECT * FROM \"NoSuch\" WHERE K = 'NoSuch'", "42S02", -5501},
            {"INSERT INTO NO_SUCH_TABLE VALUES (1)", "42S02", -5501},
            {"DROP TABLE NO_SUCH_TABLE", "42S02", -5501},
            {"SELECT NO_SUCH_COLUMN FROM E", "42S22", -5501},
            {"SELECT K, NO_SUCH_COLUMN FROM E", "42S22", -5501},
            {"SELECT E.NO_SUCH_COLUMN FROM E", "42S22", -5501},
            {"UPDATE E SET NO_SUCH_COLUMN = 1", "42S22", -5501},
            {"SELECT NO_SUCH_FUNCTION(K) FROM E", "42000", -5501},
            {"SELEC 1", "42000", -5581},
            {"SELECT * FROM E WHERE", "42000", -5590},
            {"CREATE TABLE E (K INTEGER)", "42S01", -5504},
            {"ALTER TABLE E ADD COLUMN V INTEGER", "42S21", -5504},
            {"INSERT INTO E VALUES (1, 'b')", "23000", -104},
            {"INSERT INTO E VALUES (2, 'abcd')", "22001", 3401},
            {"INSERT INTO E VALUES (3)", "21S01", -5564},
            {"SELECT K / 0 FROM E", "22012", -3432},
        };
        for (Object[] k : cases) {
            String sql = (String) k[0];
            // Directly, and prepared then executed: the error may come from either step.
            Reply direct = call(TestWire.execDirect(sid1, sid2, 0, sql));
            Reply prepared = call(TestWire.prepare(sid1, sid2, sql));
            if (prepared.mode == 26) {
                int id = prepared.parts.get(0).statementId;
                prepared = call(TestWire.paramSets(21, sid1, sid2, 0, id, 0, new int[0], 0, o -> { }));
            }
            for (Reply r : new Reply[] {direct, prepared}) {
                assertEquals(sql, 2, r.mode);
                assertEquals(sql + ": " + r.text1, k[1], r.text2);
                assertEquals(sql, k[2], r.statementId);
            }
        }
    }

    @Test
    public void aChangeThatTouchesNoRowHasNoWarning() throws Exception {
        String[] changes = {"UPDATE E SET V = 'x' WHERE K = 99", "DELETE FROM E WHERE K = 99"};
        for (String sql : changes) {
            Reply direct = ok(TestWire.execDirect(sid1, sid2, 0, sql));
            int id = ok(TestWire.prepare(sid1, sid2, sql)).parts.get(0).statementId;
            Reply executed = ok(TestWire.paramSets(21, sid1, sid2, 0, id, 0, new int[0], 0, o -> { }));
            for (Reply r : new Reply[] {direct, executed}) {
                assertEquals(sql, 1, r.mode);
                assertEquals(sql, 0, r.count);
                assertEquals(sql, 0, r.warnings.size());
            }
        }
        // Parameter sets, run as one batch.
        int id = ok(TestWire.prepare(sid1, sid2, "DELETE FROM E WHERE K = ?")).parts.get(0).statementId;
        Reply batch = ok(TestWire.paramSets(9, sid1, sid2, 0, id, 0, new int[] {4}, 2, o -> o.i8(1).i32(98).i8(1).i32(99)));
        assertEquals(2, batch.parts.size());
        for (Reply r : batch.parts) {
            assertEquals(1, r.mode);
            assertEquals(0, r.warnings.size());
        }
    }
}
