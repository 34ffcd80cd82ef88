#!/usr/bin/env bash
# The layer check, run on a small tree: it reports each include that goes the
# wrong way (and no allowed one) and fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(bash "$here/layers_check.sh" "$here/fixture")
rc=$?
if [ "$rc" -ne 1 ]; then
  echo "layers_check.sh exited with $rc on the fixture, expected 1"
  exit 1
fi
diff <(printf '%s\n' "$out") "$here/fixture_expected.txt"
