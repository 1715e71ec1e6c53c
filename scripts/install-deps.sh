#!/usr/bin/env bash
# Installs the Debian packages the project needs (the union of deps/*.txt) when any is missing.
# Idempotent: nothing is done when every package is present. As root it runs apt-get;
# otherwise it prints the command to run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t wanted < <(cat "$top"/deps/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "run as root: apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
