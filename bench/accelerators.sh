#!/usr/bin/env bash
# Detection of 50 accelerators against a Wine prefix whose system.reg holds
# 20,000 keys (bench_accelerators makes it), cold (the hive just rewritten)
# and warm, beside grep looking the same 50 key names up in that hive once
# (the quickest check a user could make by hand). The goal is under 50 ms cold.
#   bench/accelerators.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_accelerators >/dev/null
"$build/bench/bench_accelerators" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# grep over a hive of the same shape: 50 fixed names, one pass.
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
out = open(sys.argv[1] + "/system.reg", "w")
out.write("WINE REGISTRY Version 2\n\n#arch=win64\n\n")
for i in range(20000):
    wow = "Wow6432Node\\\\" if i % 2 else ""
    out.write("[Software\\\\%sMicrosoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Program%d] 1700000000\n"
              "#time=1d9a0b0c0d0e0f0\n\"DisplayName\"=\"Program %d\"\n"
              "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\Program%d\\\\unins000.exe\\\"\"\n\n" % (wow, i, i, i))
open(sys.argv[1] + "/names", "w").write("".join("\\\\Program%d]\n" % (i * 400) for i in range(50)))
PY
best=""
for _ in 1 2 3 4 5; do
  t0=$(date +%s%N); grep -F -f "$work/names" "$work/system.reg" >/dev/null; t1=$(date +%s%N)
  t=$(( (t1 - t0) / 1000 )); if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
echo "grep -F, 50 names, one pass over the hive: best of 5 $((best / 1000)).$(( (best % 1000) / 100 )) ms"
