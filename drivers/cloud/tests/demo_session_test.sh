#!/usr/bin/env bash
# The demo's session through the Driver Manager, isql and pyodbc, against the registered
# driver in both engine modes: each mode's select must show every inserted row.
#   demo_session_test.sh SESSION_SCRIPT DRIVER_LIBRARY ENGINE_JAR WORK_DIRECTORY
set -uo pipefail
session=$1 driver=$2 jar=$3 work=$4
output=$(bash "$session" "$driver" "$jar" "$work" 2>&1)
rc=$?
printf '%s\n' "$output"
if [ $rc -ne 0 ]; then
    echo "FAIL: the session ended with $rc"
    exit 1
fi
failed=0
for dsn in CloudInProcess CloudServer; do
    # The lines of this mode's part: from its heading to the next.
    part=$(printf '%s\n' "$output" | sed -n "/^== $dsn\$/,/^== /p")
    selected=$(printf '%s\n' "$part" | sed -n '/^SQL> SELECT/,$p')
    for row in '1 *| *anchor' '2 *| *bearing' '3 *| *compass'; do
        if ! printf '%s\n' "$selected" | grep -q "^| *$row *|\$"; then
            echo "FAIL: $dsn: no row matching '$row' after the select"
            failed=1
        fi
    done
done
exit $failed
