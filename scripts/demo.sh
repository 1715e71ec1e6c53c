#!/usr/bin/env bash
# The main job, run by `make demo` after the build: the cloud driver registered as `cloudrv`
# in an odbcinst.ini and an odbc.ini of its own under BUILD/demo, and a short isql session in
# each engine mode (in the process's Java VM, then over TCP to the stand-in engine's server,
# started on loopback and stopped at the end).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
exec bash "$top/scripts/demo-session.sh" "$build/lib/libcloudrv.so" "$build/java/lib/sforce.jar" "$build/demo"
