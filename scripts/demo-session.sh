#!/usr/bin/env bash
# A short session with the cloud driver under the unixODBC Driver Manager, in both of its
# engine modes: in the application's own Java VM, and over TCP to the stand-in engine's
# server, which this script starts on loopback and stops when it ends.
#
#   demo-session.sh DRIVER_LIBRARY ENGINE_JAR WORK_DIRECTORY
#
# The driver is registered as `cloudrv` in an odbcinst.ini and an odbc.ini of their own under
# WORK_DIRECTORY (ODBCSYSINI, ODBCINSTINI and ODBCINI point there), so nothing outside it is
# read or written. In each mode isql creates a table, python3 with pyodbc inserts rows with
# bound parameters (isql has no way to bind them), and isql selects the rows back.
# JAVA names the java launcher (default: the one on PATH); PYTHON3 the interpreter that
# has pyodbc (default: the distribution's /usr/bin/python3).
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 DRIVER_LIBRARY ENGINE_JAR WORK_DIRECTORY" >&2
    exit 2
fi
driver=$(realpath "$1")
jar=$(realpath "$2")
work=$(realpath -m "$3")
java=${JAVA:-java}
python=${PYTHON3:-/usr/bin/python3}
# The stand-in engine takes any password; the driver only needs both to be present.
uid=demo
password=demo

for f in "$driver" "$jar"; do
    if [ ! -f "$f" ]; then
        echo "not built: $f" >&2
        exit 1
    fi
done
# The driver splits its JVM arguments at spaces, and the data directory is one of them.
case "$work" in
*[[:space:]]*)
    echo "the work directory must not hold white space: $work" >&2
    exit 1
    ;;
esac
for tool in isql "$java" "$python"; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing: $tool" >&2
        exit 1
    fi
done
if ! "$python" -c 'import pyodbc' 2>/dev/null; then
    echo "missing: pyodbc for $python (the Debian package python3-pyodbc)" >&2
    exit 1
fi

# Each run starts from empty databases; only what this script writes is removed.
mkdir -p "$work"
rm -rf "$work/data" "$work/odbcinst.ini" "$work/odbc.ini" "$work/insert.py" "$work/server.log" "$work/server.out"
mkdir "$work/data"

server_pid=
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
trap stop_server EXIT
# A background job ignores the terminal's interrupt, so the server is stopped on the way out.
trap 'exit 130' INT
trap 'exit 143' TERM

# The stand-in engine's server on a free loopback port, which it names on its first line.
"$java" -Xmx128m -XX:TieredStopAtLevel=1 -cp "$jar" com.pelmar.sforcecloud.engine.server.EngineServer \
    --port 0 --bind 127.0.0.1 --log "$work/server.log" >"$work/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 300); do
    port=$(sed -n 's/^engine listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.out")
    if [ -n "$port" ]; then
        break
    fi
    if ! kill -0 "$server_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "the engine server did not come up:" >&2
    cat "$work/server.out" >&2
    exit 1
fi

# The Java VM cannot be unloaded once the driver has started it, so the driver stays loaded.
cat >"$work/odbcinst.ini" <<EOF
[cloudrv]
Description = the cloud driver
Driver = $driver
DontDLClose = 1
EOF
# In the process's VM the databases live in files under data/, so that they outlast each
# client; the server keeps its databases in memory for as long as it runs.
cat >"$work/odbc.ini" <<EOF
[CloudInProcess]
Description = the cloud driver with the engine in the application's Java VM
Driver = cloudrv
SQLEngineMode = 0
JVMArgs = -Xmx128m -XX:TieredStopAtLevel=1 -Dsforce.engine.dataDir=$work/data

[CloudServer]
Description = the cloud driver with the engine's server on loopback
Driver = cloudrv
SQLEngineMode = 1
ServerHostName = 127.0.0.1
ServerPortNumber = $port
EOF
export ODBCSYSINI=$work ODBCINSTINI=odbcinst.ini ODBCINI=$work/odbc.ini

cat >"$work/insert.py" <<'EOF'
import sys
import pyodbc

dsn, uid, pwd = sys.argv[1:4]
rows = [(1, "anchor"), (2, "bearing"), (3, "compass")]
# Without transactions the driver keeps autocommit on and refuses to turn it off.
connection = pyodbc.connect("DSN=%s;UID=%s;PWD=%s" % (dsn, uid, pwd), autocommit=True)
cursor = connection.cursor()
cursor.executemany("INSERT INTO ITEMS (ID, NAME) VALUES (?, ?)", rows)
print("inserted %d rows with parameters" % len(rows))
cursor.close()
connection.close()
EOF

failed=0
output=
# isql -b exits with 0 even when a statement or the connect fails; its output shows it.
run_isql() {
    local dsn=$1 sql=$2
    echo "SQL> $sql"
    output=$(printf '%s\n' "$sql" | isql -b -v "$dsn" "$uid" "$password" 2>&1) || true
    printf '%s\n' "$output"
    if printf '%s\n' "$output" | grep -q -e '^\[[0-9A-Z]\{5\}\]' -e '^\[ISQL\]ERROR'; then
        return 1
    fi
}

# The rows the select must show, as isql draws them: | 1 | anchor |.
shows_rows() {
    local id name
    for row in 1:anchor 2:bearing 3:compass; do
        id=${row%%:*} name=${row#*:}
        if ! printf '%s\n' "$output" | grep -q "^| *$id *| *$name *|\$"; then
            echo "the select did not show the row $id, $name" >&2
            return 1
        fi
    done
}

session() {
    local dsn=$1
    echo "== $dsn"
    run_isql "$dsn" "CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))" || return 1
    echo "python3: INSERT INTO ITEMS (ID, NAME) VALUES (?, ?) with executemany"
    "$python" "$work/insert.py" "$dsn" "$uid" "$password" || return 1
    run_isql "$dsn" "SELECT ID, NAME FROM ITEMS ORDER BY ID" || return 1
    shows_rows
}

session CloudInProcess || failed=1
session CloudServer || failed=1
exit $failed
