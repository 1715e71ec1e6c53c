package com.pelmar.sforcecloud.engine.session;

import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.Statement;

/** A small set of business objects for demonstrations, created on request in the session's schema. */
final class SampleSchema {
    private SampleSchema() {}

    // table, column, field type, external id
    private static final String[][] FIELDS = {
        {"ACCOUNT", "ID", "ID", "NO"}, {"ACCOUNT", "NAME", "TEXT", "NO"}, {"ACCOUNT", "TYPE", "PICKLIST", "NO"},
        {"ACCOUNT", "INDUSTRY", "PICKLIST", "NO"}, {"ACCOUNT", "ANNUALREVENUE", "CURRENCY", "NO"},
        {"ACCOUNT", "NUMBEROFEMPLOYEES", "INT", "NO"}, {"ACCOUNT", "WEBSITE", "URL", "NO"},
        {"ACCOUNT", "PHONE", "PHONE", "NO"}, {"ACCOUNT", "DESCRIPTION", "LONGTEXTAREA", "NO"},
        {"ACCOUNT", "ISACTIVE", "CHECKBOX", "NO"}, {"ACCOUNT", "CREATEDDATE", "DATETIME", "NO"},
        {"ACCOUNT", "ACCOUNTNUMBER", "TEXT", "YES"},
        {"CONTACT", "ID", "ID", "NO"}, {"CONTACT", "ACCOUNTID", "REFERENCE", "NO"},
        {"CONTACT", "FIRSTNAME", "TEXT", "NO"}, {"CONTACT", "LASTNAME", "TEXT", "NO"},
        {"CONTACT", "EMAIL", "EMAIL", "NO"}, {"CONTACT", "BIRTHDATE", "DATE", "NO"},
    };

    static boolean exists(Session s) throws SQLException {
        try (PreparedStatement p = s.connection.prepareStatement("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES"
                + " WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'ACCOUNT'")) {
            p.setString(1, s.schema);
            try (java.sql.ResultSet rs = p.executeQuery()) {
                return rs.next() && rs.getInt(1) > 0;
            }
        }
    }

    /** Returns the number of rows inserted; an existing sample is left as it is. */
    static int create(Session s) throws SQLException {
        if (exists(s)) {
            return 0;
        }
        String sc = Session.quoteName(s.schema);
        try (Statement st = s.connection.createStatement()) {
            st.execute("CREATE TABLE " + sc + ".ACCOUNT (ID VARCHAR(18) PRIMARY KEY, NAME VARCHAR(255) NOT NULL,"
                    + " TYPE VARCHAR(255), INDUSTRY VARCHAR(255), ANNUALREVENUE DOUBLE, NUMBEROFEMPLOYEES INTEGER,"
                    + " WEBSITE VARCHAR(255), PHONE VARCHAR(40), DESCRIPTION VARCHAR(32768), ISACTIVE BOOLEAN,"
                    + " CREATEDDATE TIMESTAMP(0), ACCOUNTNUMBER VARCHAR(40) UNIQUE)");
            st.execute("CREATE TABLE " + sc + ".CONTACT (ID VARCHAR(18) PRIMARY KEY, ACCOUNTID VARCHAR(18)"
                    + " REFERENCES " + sc + ".ACCOUNT(ID), FIRSTNAME VARCHAR(40), LASTNAME VARCHAR(80) NOT NULL,"
                    + " EMAIL VARCHAR(80), BIRTHDATE DATE)");
        }
        try (PreparedStatement f = s.connection.prepareStatement("MERGE INTO " + MetaSchema.SCHEMA + ".FIELD_TYPES T"
                + " USING (VALUES (CAST(? AS VARCHAR(128)), CAST(? AS VARCHAR(128)), CAST(? AS VARCHAR(128)),"
                + " CAST(? AS VARCHAR(32)), CAST(? AS VARCHAR(3)))) AS V(S, TB, C, F, X)"
                + " ON T.TABLE_SCHEM = V.S AND T.TABLE_NAME = V.TB AND T.COLUMN_NAME = V.C"
                + " WHEN MATCHED THEN UPDATE SET T.FIELD_TYPE = V.F, T.IS_EXTERNAL_ID = V.X"
                + " WHEN NOT MATCHED THEN INSERT VALUES (V.S, V.TB, V.C, V.F, V.X)")) {
            for (String[] r : FIELDS) {
                f.setString(1, s.schema);
                f.setString(2, r[0]);
                f.setString(3, r[1]);
                f.setString(4, r[2]);
                f.setString(5, r[3]);
                f.executeUpdate();
            }
        }
        s.database.invalidateFieldTypes();
        int n = 0;
        String[][] accounts = {
            {"001000000000001AAA", "Acme Corporation", "Customer", "Manufacturing", "1250000.5", "120", "acme.example", "555-0100", "Makes everything.", "TRUE", "A-0001"},
            {"001000000000002AAA", "Globex", "Prospect", "Energy", "98000000", "4300", "globex.example", "555-0101", null, "TRUE", "A-0002"},
            {"001000000000003AAA", "Initech", "Customer", "Technology", "5300000", "80", null, "555-0102", "Software and staplers.", "FALSE", "A-0003"},
        };
        try (PreparedStatement a = s.connection.prepareStatement("INSERT INTO " + sc + ".ACCOUNT VALUES"
                + " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, TIMESTAMP '2024-01-15 09:30:00', ?)")) {
            for (String[] r : accounts) {
                for (int i = 0; i < r.length; i++) {
                    a.setString(i + 1, r[i]);
                }
                n += a.executeUpdate();
            }
        }
        try (Statement st = s.connection.createStatement()) {
            n += st.executeUpdate("INSERT INTO " + sc + ".CONTACT VALUES"
                    + " ('003000000000001AAA', '001000000000001AAA', 'Wile', 'Coyote', 'wile@acme.example', DATE '1949-09-17'),"
                    + " ('003000000000002AAA', '001000000000001AAA', 'Road', 'Runner', NULL, NULL),"
                    + " ('003000000000003AAA', '001000000000003AAA', 'Peter', 'Gibbons', 'peter@initech.example', DATE '1970-02-19')");
        }
        return n;
    }
}
