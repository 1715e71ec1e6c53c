package com.pelmar.sforcecloud.engine;

import com.pelmar.sforcecloud.engine.TestWire.Reply;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.UUID;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

/** The driver's conversation with the engine, run over each transport. */
public abstract class FlowTests {
    protected abstract byte[] roundTrip(byte[] request) throws Exception;

    protected abstract void openLink() throws Exception;

    protected abstract void closeLink() throws Exception;

    int sid1;
    int sid2;
    String database;

    Reply call(byte[] request) throws Exception {
        return TestWire.parse(roundTrip(request));
    }

    Reply ok(byte[] request) throws Exception {
        Reply r = call(request);
        if (r.mode == 2) {
            throw new AssertionError("engine error " + r.text2 + " " + r.statementId + ": " + r.text1);
        }
        return r;
    }

    @Before
    public void connect() throws Exception {
        openLink();
        database = "db" + UUID.randomUUID().toString().replace("-", "");
        Reply ack = ok(TestWire.connect(database, "SampleSchema=1", 0));
        assertEquals(16, ack.mode);
        assertNotEquals(0, ack.sid2);
        assertEquals(database, ack.text1);
        assertTrue(ack.text2, ack.text2.matches("\\d\\d\\.\\d\\d\\.\\d{4}"));
        assertTrue(ack.text3, ack.text3.matches("\\d+\\.\\d+.*"));
        assertEquals(0, ack.readOnly);
        sid1 = ack.sid1;
        sid2 = ack.sid2;
    }

    @After
    public void disconnect() throws Exception {
        try {
            if (sid2 != 0) {
                Reply r = ok(TestWire.frame(18, sid1, sid2, o -> { }));
                assertEquals(18, r.mode);
            }
        } finally {
            closeLink();
        }
    }

    private void direct(String sql) throws Exception {
        ok(TestWire.execDirect(sid1, sid2, 0, sql));
    }

    @Test
    public void preparesExecutesWithParametersAndFetchesInBlocks() throws Exception {
        direct("CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, NAME VARCHAR(40), PRICE DECIMAL(10,2))");
        Reply p = ok(TestWire.prepare(sid1, sid2, "INSERT INTO ITEMS VALUES (?, ?, ?)"));
        assertEquals(26, p.mode);
        assertEquals(Arrays.asList(4, 1, 5), modes(p.parts));
        assertEquals(Arrays.asList(4, 12, 3), types(p.parts.get(2).cols));
        int insert = p.parts.get(0).statementId;
        // 250 rows as one batch: one count per set.
        Reply b = ok(TestWire.paramSets(9, sid1, sid2, 0, insert, 0, new int[] {4, 12, 3}, 250, o -> {
            for (int i = 1; i <= 250; i++) {
                o.i8(1).i32(i).i8(1).str("item \u00e9" + i).i8(1).bin(java.math.BigInteger.valueOf(i * 100L + 5).toByteArray()).i32(2);
            }
        }));
        assertEquals(26, b.mode);
        assertEquals(250, b.parts.size());
        assertTrue(b.parts.stream().allMatch(x -> x.mode == 1 && x.count == 1));

        Reply s = ok(TestWire.prepare(sid1, sid2, "SELECT ID, NAME, PRICE FROM ITEMS WHERE ID > ? ORDER BY ID"));
        assertEquals(Arrays.asList(4, 3, 5), modes(s.parts));
        Reply desc = s.parts.get(1);
        assertEquals(0, desc.rows.size());
        assertEquals(Arrays.asList(4, 12, 3), types(desc.cols));
        assertEquals("NAME", desc.cols.get(1).label);
        assertEquals("ITEMS", desc.cols.get(1).table);
        assertEquals(40, desc.cols.get(1).size);
        assertEquals(2, desc.cols.get(2).scale);
        assertEquals(0, desc.cols.get(0).flags & 0xF);
        int select = s.parts.get(0).statementId;

        // Rows wanted 100 of the 240 with ID > 10, then fetches until the more-rows flag clears.
        Reply first = ok(TestWire.paramSets(21, sid1, sid2, 0, select, 100, new int[] {4}, 1, o -> o.i8(1).i32(10)));
        assertEquals(3, first.mode);
        assertEquals(100, first.rows.size());
        assertEquals(1, first.more);
        assertEquals(11, first.rows.get(0)[0]);
        assertEquals("item \u00e911", first.rows.get(0)[1]);
        assertEquals(new java.math.BigDecimal("11.05"), first.rows.get(0)[2]);
        List<Integer> blocks = new ArrayList<>();
        int last = (Integer) first.rows.get(99)[0];
        Reply f;
        do {
            f = ok(TestWire.fetch(sid1, sid2, select, 100));
            assertEquals(3, f.mode);
            blocks.add(f.rows.size());
            if (!f.rows.isEmpty()) {
                assertEquals(last + 1, f.rows.get(0)[0]);
                last = (Integer) f.rows.get(f.rows.size() - 1)[0];
            }
        } while (f.more != 0);
        assertEquals(Arrays.asList(100, 40), blocks);
        assertEquals(250, last);

        // A maximum of 30 rows ends the result there.
        Reply max = ok(TestWire.paramSets(21, sid1, sid2, 30, select, 100, new int[] {4}, 1, o -> o.i8(1).i32(0)));
        assertEquals(30, max.rows.size());
        assertEquals(0, max.more);

        Reply closed = ok(TestWire.frame(22, sid1, sid2, o -> o.i32(select)));
        assertEquals(7, closed.mode);
        Reply gone = call(TestWire.fetch(sid1, sid2, select, 10));
        assertEquals(2, gone.mode);
    }

    @Test
    public void everyValueTypeRoundTrips() throws Exception {
        direct("CREATE TABLE V (B BOOLEAN, T TINYINT, S SMALLINT, I INTEGER, L BIGINT, D DOUBLE, N DECIMAL(20,4),"
                + " C CHAR(3), VC VARCHAR(10), LV CLOB, BI VARBINARY(8), DT DATE, TM TIME, TS TIMESTAMP(9))");
        Reply p = ok(TestWire.prepare(sid1, sid2, "INSERT INTO V VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        int[] types = types(p.parts.get(2).cols).stream().mapToInt(Integer::intValue).toArray();
        assertArrayEquals(new int[] {16, -6, 5, 4, -5, 8, 3, 1, 12, -1, -3, 91, 92, 93}, types);
        int id = p.parts.get(0).statementId;
        ok(TestWire.paramSets(21, sid1, sid2, 0, id, 0, types, 2, o -> {
            o.i8(1).i8(1).i8(1).i16(-7).i8(1).i16(300).i8(1).i32(-70000).i8(1).i64(1L << 40).i8(1).f64(-2.5)
                    .i8(1).bin(new byte[] {(byte) 0xFF, 0x38}).i32(4)          // -0.0200
                    .i8(1).str("ab").i8(1).str("x\u20acy").i8(1).str("long").i8(1).bin(new byte[] {1, 2, 3})
                    .i8(1).raw(new byte[] {20, 24, 2, 29}).i8(1).raw(new byte[] {23, 59, 58})
                    .i8(1).raw(new byte[] {20, 0, 1, 2, 3, 4, 5}).i32(123456789);
            for (int i = 0; i < 14; i++) {
                o.i8(0);
            }
        }));
        Reply r = ok(TestWire.execDirect(sid1, sid2, 0, "SELECT * FROM V ORDER BY I NULLS LAST"));
        assertEquals(3, r.mode);
        assertEquals(0, r.more);
        assertEquals(2, r.rows.size());
        Object[] v = r.rows.get(0);
        assertEquals(true, v[0]);
        assertEquals((short) -7, v[1]);
        assertEquals((short) 300, v[2]);
        assertEquals(-70000, v[3]);
        assertEquals(1L << 40, v[4]);
        assertEquals(-2.5, v[5]);
        assertEquals(new java.math.BigDecimal("-0.0200"), v[6]);
        assertEquals("ab ", v[7]);
        assertEquals("x\u20acy", v[8]);
        assertEquals("long", v[9]);
        assertArrayEquals(new byte[] {1, 2, 3}, (byte[]) v[10]);
        assertEquals("2024-02-29", v[11]);
        assertEquals("23:59:58", v[12]);
        assertEquals("2000-01-02 03:04:05.123456789", v[13]);
        for (Object x : r.rows.get(1)) {
            assertNull(x);
        }
    }

    @Test
    public void errorsCarryStateAndNativeCode() throws Exception {
        Reply e = call(TestWire.prepare(sid1, sid2, "SELECT * FROM NO_SUCH_TABLE"));
        assertEquals(2, e.mode);
        assertEquals("42S02", e.text2);
        assertNotEquals(0, e.statementId);
        assertTrue(e.text1, e.text1.contains("NO_SUCH_TABLE"));

        Reply stranger = call(TestWire.execDirect(sid1, sid2 + 1000, 0, "SELECT 1 FROM (VALUES(0))"));
        assertEquals(2, stranger.mode);
        assertEquals("08003", stranger.text2);

        // A batch with a failing set answers every set in order.
        direct("CREATE TABLE U (K INTEGER PRIMARY KEY)");
        Reply p = ok(TestWire.prepare(sid1, sid2, "INSERT INTO U VALUES (?)"));
        Reply b = ok(TestWire.paramSets(9, sid1, sid2, 0, p.parts.get(0).statementId, 0, new int[] {4}, 3,
                o -> o.i8(1).i32(1).i8(1).i32(1).i8(1).i32(2)));
        assertEquals(Arrays.asList(1, 2, 1), modes(b.parts));
        assertEquals("23000", b.parts.get(1).text2);
    }

    @Test
    public void catalogQueriesReturnRows() throws Exception {
        String cols = "SELECT TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, CASEWHEN (DATA_TYPE = 12, -9, CASEWHEN "
                + "(DATA_TYPE = -1, -10, CASEWHEN (DATA_TYPE = 16, -7, CASEWHEN (DATA_TYPE = 1, -8, DATA_TYPE)))) DATA_TYPE, "
                + "TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF, "
                + "SQL_DATA_TYPE, SQL_DATETIME_SUB, CASEWHEN (DATA_TYPE = 12, CHAR_OCTET_LENGTH * 2 / 2, CASEWHEN "
                + "(DATA_TYPE = -1, CHAR_OCTET_LENGTH * 2 / 2, CASEWHEN (DATA_TYPE =  1, CHAR_OCTET_LENGTH * 2 / 2, "
                + "CHAR_OCTET_LENGTH))) CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE, SCOPE_CATLOG, SCOPE_SCHEMA, "
                + "SCOPE_TABLE, SOURCE_DATA_TYPE, IS_AUTOINCREMENT, IS_EXTERNAL_ID, TYPE_SUB FROM "
                + "INFORMATION_SCHEMA.SYSTEM_COLUMNS WHERE 0=0 AND TABLE_SCHEM LIKE 'SFORCE' ESCAPE '\\' "
                + "AND TABLE_NAME LIKE 'ACC%' ESCAPE '\\'";
        List<Object[]> columns = catalog(cols);
        assertEquals(12, columns.size());
        assertEquals(25, lastColumns.size());
        Object[] number = columns.stream().filter(r -> "ACCOUNTNUMBER".equals(r[3])).findFirst().get();
        assertEquals("YES", number[23]);
        assertEquals("TEXT", number[5]);
        assertEquals(-9, ((Number) number[4]).intValue());
        assertEquals(80, ((Number) number[15]).intValue());   // two bytes for each of 40 characters, then scaled by 2 / 2
        Object[] active = columns.stream().filter(r -> "ISACTIVE".equals(r[3])).findFirst().get();
        assertEquals("CHECKBOX", active[5]);
        assertEquals(-7, ((Number) active[4]).intValue());

        String[] queries = {
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_TABLES WHERE 0=0 AND TABLE_SCHEM LIKE 'SFORCE' ESCAPE '\\'"
                + " AND TABLE_TYPE IN ('TABLE', 'SYSTEM TABLE', 'VIEW')",
            "SELECT NULL, *, NULL, NULL FROM INFORMATION_SCHEMA.SYSTEM_SCHEMAS",
            "SELECT *, NULL, NULL, NULL FROM INFORMATION_SCHEMA.SYSTEM_CATALOGS",
            "SELECT NULL, NULL, NULL, *, NULL FROM INFORMATION_SCHEMA.SYSTEM_TABLETYPES",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_PRIMARYKEYS WHERE 0=0 AND TABLE_SCHEM = 'SFORCE' AND TABLE_NAME = 'ACCOUNT'",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_CROSSREFERENCE WHERE 0=0 AND PKTABLE_NAME = 'ACCOUNT'"
                + " ORDER BY PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, KEY_SEQ",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_INDEXINFO WHERE 0=0 AND TABLE_SCHEM = 'SFORCE' AND TABLE_NAME = 'ACCOUNT'"
                + " UNION SELECT TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NULL AS NON_UNIQUE, NULL AS INDEX_QUALIFIER,"
                + " NULL AS INDEX_NAME, 0 AS TYPE, NULL AS ORDINAL_POSITION, NULL AS COLUMN_NAME, NULL AS ASC_OR_DESC,"
                + " NULL AS CARDINALITY, NULL AS PAGES, NULL AS FILTER_CONDITION, NULL AS ROW_CARDINALITY"
                + " FROM INFORMATION_SCHEMA.SYSTEM_TABLES WHERE 0=0 AND TABLE_SCHEM = 'SFORCE' AND TABLE_NAME = 'ACCOUNT'",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_BESTROWIDENTIFIER WHERE 0=0 AND TABLE_SCHEM = 'SFORCE'"
                + " AND TABLE_NAME = 'ACCOUNT' AND NULLABLE = 0 AND SCOPE IN (1, 2)",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_PROCEDURES WHERE 0=0 UNION SELECT FUNCTION_CAT, FUNCTION_SCHEM,"
                + " FUNCTION_NAME, 0, 0, 0, REMARKS, FUNCTION_TYPE, SPECIFIC_NAME, NULL FROM"
                + " INFORMATION_SCHEMA.SYSTEM_FUNCTIONS WHERE 0=1",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_PARAMETERS WHERE 0=0",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_TABLEPRIVILEGES WHERE 0=0 AND TABLE_SCHEM LIKE 'SFORCE' ESCAPE '\\'"
                + " AND TABLE_NAME LIKE 'ACCOUNT' ESCAPE '\\'",
            "SELECT * FROM INFORMATION_SCHEMA.SYSTEM_COLUMNPRIVILEGES WHERE 0=0 AND TABLE_SCHEM = 'SFORCE'"
                + " AND TABLE_NAME = 'ACCOUNT' AND COLUMN_NAME LIKE 'N%' ESCAPE '\\'",
        };
        for (String q : queries) {
            assertTrue(q, catalog(q).size() > 0);
        }
        assertTrue(catalog(queries[0]).stream().allMatch(r -> "SFORCE".equals(r[1])));
        assertTrue(catalog(queries[1]).stream().anyMatch(r -> "SFORCE".equals(r[1])));
        assertTrue(catalog(queries[1]).stream().noneMatch(r -> "SFORCE_META".equals(r[1])));
        assertEquals(5, lastColumns.size());

        List<Object[]> typeInfo = catalog("SELECT TYPE_NAME,DATA_TYPE,PRECISION,NULLABLE,CASE_SENSITIVE,SEARCHABLE,"
                + "UNSIGNED_ATTRIBUTE,AUTO_INCREMENT,MINIMUM_SCALE,MAXIMUM_SCALE FROM INFORMATION_SCHEMA.SYSTEM_TYPEINFO");
        assertEquals(25, typeInfo.size());
        Object[] text = typeInfo.stream().filter(r -> "TEXT".equals(r[0])).findFirst().get();
        assertEquals((short) 12, text[1]);
        assertEquals(255, text[2]);
        Object[] checkbox = typeInfo.stream().filter(r -> "CHECKBOX".equals(r[0])).findFirst().get();
        assertEquals((short) 0, checkbox[3]);
        assertEquals((short) 3, checkbox[5]);
    }

    @Test
    public void procedureCallsBindArgumentsByName() throws Exception {
        direct("CREATE TABLE NP (K INTEGER, S VARCHAR(10))");
        direct("CREATE PROCEDURE NPP(IN A INTEGER, IN B VARCHAR(10)) MODIFIES SQL DATA INSERT INTO NP VALUES (A, B)");
        Object[][] calls = {
            // text as the driver sends it, parameter types in marker order, values in marker order
            {"call NPP(A = ?, B = ?)", new int[] {4, 12}, new Object[] {1, "one"}},
            {"CALL NPP(B = ?, A = ?)", new int[] {12, 4}, new Object[] {"two", 2}},
            {"call npp(b = ?,a=?)", new int[] {12, 4}, new Object[] {"three", 3}},
            {"CALL SFORCE.NPP(4, \"B\" = ?)", new int[] {12}, new Object[] {"four"}},
            {"CALL NPP(?, ?)", new int[] {4, 12}, new Object[] {5, "five"}},
        };
        for (Object[] c : calls) {
            Reply p = ok(TestWire.prepare(sid1, sid2, (String) c[0]));
            int[] types = (int[]) c[1];
            assertArrayEquals((String) c[0], types, types(p.parts.get(2).cols).stream().mapToInt(Integer::intValue).toArray());
            Object[] values = (Object[]) c[2];
            Reply r = ok(TestWire.paramSets(21, sid1, sid2, 0, p.parts.get(0).statementId, 0, types, 1, o -> {
                for (Object v : values) {
                    if (v instanceof Integer) {
                        o.i8(1).i32((Integer) v);
                    } else {
                        o.i8(1).str((String) v);
                    }
                }
            }));
            assertEquals((String) c[0], 1, r.mode);
        }
        List<Object[]> rows = ok(TestWire.execDirect(sid1, sid2, 0, "SELECT K, S FROM NP ORDER BY K")).rows;
        String[] names = {"one", "two", "three", "four", "five"};
        assertEquals(names.length, rows.size());
        for (int i = 0; i < names.length; i++) {
            assertEquals(i + 1, rows.get(i)[0]);
            assertEquals(names[i], rows.get(i)[1]);
        }

        String[][] refused = {
            {"call NPP(A = ?, C = ?)", "42000"},
            {"call NPP(A = ?)", "07002"},
            {"call NPP(A = ?, A = ?)", "42000"},
            {"call NPP(B = ?, 1)", "42000"},
            {"call NPP(1, A = ?)", "42000"},
            {"call NOPE(A = ?)", "42000"},
        };
        for (String[] c : refused) {
            Reply e = call(TestWire.prepare(sid1, sid2, c[0]));
            assertEquals(c[0], 2, e.mode);
            assertEquals(c[0] + ": " + e.text1, c[1], e.text2);
        }
    }

    @Test
    public void columnTypeNamesComeUnpadded() throws Exception {
        // Columns of a table made by SQL have no cloud field type of their own; theirs is derived.
        Object[][] cases = {
            {"C_INT INTEGER", "INT"},
            {"C_SMALL SMALLINT", "INT"},
            {"C_BOOL BOOLEAN", "CHECKBOX"},
            {"C_DBL DOUBLE", "NUMBER"},
            {"C_DEC DECIMAL(10,2)", "NUMBER"},
            {"C_TXT VARCHAR(20)", "TEXT"},
            {"C_LONG CLOB", "LONGTEXTAREA"},
            {"C_BIN VARBINARY(8)", "BINARY"},
            {"C_DATE DATE", "DATE"},
            {"C_TIME TIME", "TIME"},
            {"C_TS TIMESTAMP", "DATETIME"},
        };
        StringBuilder ddl = new StringBuilder("CREATE TABLE TYPED (");
        for (int i = 0; i < cases.length; i++) {
            ddl.append(i == 0 ? "" : ", ").append(cases[i][0]);
        }
        direct(ddl.append(')').toString());
        List<Object[]> rows = catalog("SELECT COLUMN_NAME, TYPE_NAME, IS_EXTERNAL_ID FROM INFORMATION_SCHEMA.SYSTEM_COLUMNS"
                + " WHERE 0=0 AND TABLE_SCHEM LIKE 'SFORCE' ESCAPE '\\' AND TABLE_NAME LIKE 'TYPED' ESCAPE '\\'"
                + " ORDER BY ORDINAL_POSITION");
        assertEquals(cases.length, rows.size());
        for (int i = 0; i < cases.length; i++) {
            String column = ((String) cases[i][0]).split(" ")[0];
            assertEquals(column, rows.get(i)[0]);
            assertEquals(column, cases[i][1], rows.get(i)[1]);
            assertEquals(column, "NO", rows.get(i)[2]);
        }
    }

    private List<TestWire.Col> lastColumns;

    /** As the driver runs a catalog query: prepare, execute, fetch until the flag clears. */
    private List<Object[]> catalog(String sql) throws Exception {
        Reply p = ok(TestWire.prepare(sid1, sid2, sql));
        int id = p.parts.get(0).statementId;
        lastColumns = p.parts.get(1).cols;
        Reply r = ok(TestWire.paramSets(21, sid1, sid2, 0, id, 20, new int[0], 0, o -> { }));
        List<Object[]> rows = new ArrayList<>(r.rows);
        while (r.more != 0) {
            r = ok(TestWire.fetch(sid1, sid2, id, 20));
            rows.addAll(r.rows);
        }
        ok(TestWire.frame(22, sid1, sid2, o -> o.i32(id)));
        return rows;
    }

    @Test
    public void endsTransactions() throws Exception {
        direct("CREATE TABLE TX (K INTEGER)");
        // Statements apply as they run by default, so a rollback says it had nothing to undo.
        Reply commit = ok(TestWire.frame(19, sid1, sid2, o -> o.i32(0)));
        assertEquals(10, commit.mode);
        Reply rollback = ok(TestWire.frame(19, sid1, sid2, o -> o.i32(1)));
        assertEquals(1, rollback.mode);
        assertEquals("01000", rollback.warnings.get(0)[1]);

        direct("ENGINE TRANSACTIONS MANUAL");
        direct("INSERT INTO TX VALUES (1)");
        assertEquals(10, ok(TestWire.frame(19, sid1, sid2, o -> o.i32(0))).mode);
        direct("INSERT INTO TX VALUES (2)");
        assertEquals(25, ok(TestWire.frame(24, sid1, sid2, o -> o.i32(10027).str("sp1"))).mode);
        assertEquals(10, ok(TestWire.frame(19, sid1, sid2, o -> o.i32(1))).mode);
        Reply rows = ok(TestWire.execDirect(sid1, sid2, 0, "SELECT K FROM TX"));
        assertEquals(1, rows.rows.size());
        assertEquals(1, rows.rows.get(0)[0]);
        assertEquals(2, call(TestWire.frame(19, sid1, sid2, o -> o.i32(7))).mode);
    }

    @Test
    public void theTransactionModeOfTheConnectPropertiesKeepsChangesUntilTheyAreEnded() throws Exception {
        direct("CREATE TABLE TM (K INTEGER)");
        Object[][] cases = {
            // ConfigOptions, whether changes wait for an end-transaction request
            {"TransactionMode=0", false},
            {null, false},
            {"TransactionMode=1", true},
            {"SampleSchema=0;TransactionMode=2", true},
        };
        for (Object[] c : cases) {
            String label = String.valueOf(c[0]);
            boolean pending = (Boolean) c[1];
            Reply ack = ok(TestWire.connect(database, (String) c[0], 0));
            int t1 = ack.sid1;
            int t2 = ack.sid2;
            ok(TestWire.execDirect(t1, t2, 0, "INSERT INTO TM VALUES (1)"));
            // Another session sees only what is committed.
            assertEquals(label, pending ? 0 : 1, ok(TestWire.execDirect(sid1, sid2, 0, "SELECT K FROM TM")).rows.size());
            Reply rollback = ok(TestWire.frame(19, t1, t2, o -> o.i32(1)));
            assertEquals(label, pending ? 10 : 1, rollback.mode);
            assertEquals(label, pending ? 0 : 1, ok(TestWire.execDirect(t1, t2, 0, "SELECT K FROM TM")).rows.size());

            Reply p = ok(TestWire.prepare(t1, t2, "INSERT INTO TM VALUES (?)"));
            ok(TestWire.paramSets(21, t1, t2, 0, p.parts.get(0).statementId, 0, new int[] {4}, 1, o -> o.i8(1).i32(2)));
            assertEquals(label, 10, ok(TestWire.frame(19, t1, t2, o -> o.i32(0))).mode);
            ok(TestWire.frame(19, t1, t2, o -> o.i32(1)));
            List<Object[]> rows = ok(TestWire.execDirect(sid1, sid2, 0, "SELECT K FROM TM ORDER BY K")).rows;
            assertEquals(label, pending ? 1 : 2, rows.size());
            assertEquals(label, 2, rows.get(rows.size() - 1)[0]);

            // Work still pending at an orderly disconnect was done under autocommit: it is kept.
            ok(TestWire.execDirect(t1, t2, 0, "INSERT INTO TM VALUES (3)"));
            assertEquals(label, 18, ok(TestWire.frame(18, t1, t2, o -> { })).mode);
            assertEquals(label, 3, ok(TestWire.execDirect(sid1, sid2, 0, "SELECT K FROM TM ORDER BY K")).rows
                    .get(pending ? 1 : 2)[0]);
            direct("DELETE FROM TM");
        }
        Reply ack = ok(TestWire.connect(database, "TransactionMode=3", 0));
        assertEquals(1, ack.warnings.size());
        assertEquals("01000", ack.warnings.get(0)[1]);
        ok(TestWire.frame(18, ack.sid1, ack.sid2, o -> { }));
    }

    @Test
    public void bulkJobLoadsRowsAndReportsFailures() throws Exception {
        Reply p = ok(TestWire.frame(13, sid1, sid2, o -> o.i32(0).str("BULK UPSERT 2 0 Account")));
        assertEquals(Arrays.asList(4, 3, 3), modes(p.parts));
        int job = p.parts.get(0).statementId;
        Object[] jobRow = p.parts.get(1).rows.get(0);
        assertEquals(18, ((String) jobRow[0]).length());
        int batchSize = (Integer) jobRow[1];
        assertTrue(batchSize > 0);
        List<TestWire.Col> target = p.parts.get(2).cols;
        assertEquals(12, target.size());
        int[] types = target.stream().mapToInt(c -> c.rawType).toArray();
        // Row 0 updates an existing account, row 1 inserts one, row 2 lacks the required NAME.
        Reply batch = ok(TestWire.paramSets(14, sid1, sid2, 0, job, 0, types, 3, o -> {
            String[][] rows = {{"001000000000001AAA", "Acme Renamed"}, {"001000000000009AAA", "Newco"},
                {"001000000000010AAA", null}};
            for (String[] r : rows) {
                o.i8(1).str(r[0]);
                if (r[1] == null) {
                    o.i8(0);
                } else {
                    o.i8(1).str(r[1]);
                }
                for (int i = 2; i < types.length; i++) {
                    o.i8(0);
                }
            }
        }));
        assertEquals(3, batch.mode);
        assertEquals(5, batch.cols.size());
        assertEquals(1, batch.rows.size());
        Object[] diag = batch.rows.get(0);
        assertEquals(0, diag[0]);
        assertEquals(2, diag[1]);
        assertEquals("23502", diag[4]);
        Reply end = ok(TestWire.frame(15, sid1, sid2, o -> o.i32(1).i32(job)));
        assertEquals(3, end.mode);
        assertEquals(0, end.rows.size());
        Reply names = ok(TestWire.execDirect(sid1, sid2, 0, "SELECT NAME FROM ACCOUNT WHERE ID IN"
                + " ('001000000000001AAA', '001000000000009AAA') ORDER BY ID"));
        assertEquals("Acme Renamed", names.rows.get(0)[0]);
        assertEquals("Newco", names.rows.get(1)[0]);
        assertEquals(2, call(TestWire.frame(15, sid1, sid2, o -> o.i32(1).i32(job))).mode);
        assertEquals("42S02", call(TestWire.frame(13, sid1, sid2, o -> o.i32(0).str("BULK INSERT 2 0 Nothing"))).text2);
    }

    @Test
    public void disconnectEndsTheSession() throws Exception {
        assertEquals(18, ok(TestWire.frame(18, sid1, sid2, o -> { })).mode);
        Reply after = call(TestWire.execDirect(sid1, sid2, 0, "SELECT 1 FROM (VALUES(0))"));
        assertEquals("08003", after.text2);
        // The data outlives the session: a new one on the same database sees the sample.
        Reply ack = ok(TestWire.connect(database, null, 0));
        sid1 = ack.sid1;
        sid2 = ack.sid2;
        assertEquals(3, ok(TestWire.execDirect(sid1, sid2, 0, "SELECT ID FROM ACCOUNT")).rows.size());
    }

    static List<Integer> modes(List<Reply> parts) {
        List<Integer> m = new ArrayList<>();
        for (Reply r : parts) {
            m.add(r.mode);
        }
        return m;
    }

    static List<Integer> types(List<TestWire.Col> cols) {
        List<Integer> t = new ArrayList<>();
        for (TestWire.Col c : cols) {
            t.add(c.rawType);
        }
        return t;
    }
}
