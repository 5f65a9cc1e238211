# Sourced by bench/ui_rows.sh and bench/ui_scroll.sh: bench_ui_firstfill of
# this tree (after_bin) and of an earlier one (before_bin, BEFORE: a commit,
# default where this branch left main; the bench program copied into it, so
# both measure the same), and an Xvfb of their own when there is no display.
# Sets rev (the earlier commit), after_bin and before_bin; BUILD may be set.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
before_rev=${BEFORE:-$(git merge-base HEAD main)}
build=${BUILD:-$root/build/bench}
before_src=$root/build/bench-before-src
before_build=$root/build/bench-before

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_ui_firstfill >/dev/null

rev=$(git rev-parse "$before_rev")
if [ "$(cat "$before_src/REV" 2>/dev/null)" != "$rev" ]; then
  rm -rf "$before_src"; mkdir -p "$before_src"
  # -m: the files newer than the last build of another commit, so all is rebuilt.
  git archive "$rev" | tar -x -m -C "$before_src"
  echo "$rev" >"$before_src/REV"
fi
cp bench/ui_firstfill.cpp bench/MainWndBench.h bench/CMakeLists.txt "$before_src/bench/"
cmake -S "$before_src" -B "$before_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON \
  -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$before_build" --target bench_ui_firstfill >/dev/null
after_bin=$build/bench/bench_ui_firstfill
before_bin=$before_build/bench/bench_ui_firstfill

# shellcheck source=bench/xvfb.sh
source "$root/bench/xvfb.sh"

"$after_bin" plugins 10 >/dev/null; "$before_bin" plugins 10 >/dev/null  # libraries into the page cache

field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p"; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
