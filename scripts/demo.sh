#!/usr/bin/env bash
# The main job. Until a driver connects, it shows the foundation at work through its tests.
set -euo pipefail
build=${1:-build}
echo "No driver connects yet; running the foundation's unit tests instead."
cd "$build" && ctest -L unit --output-on-failure
