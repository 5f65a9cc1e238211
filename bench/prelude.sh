# Sourced by a bench script with the name of its bench program: builds that
# program in Release (in BUILD, by default build/bench) and sets root (the
# source tree), build, ours (the program) and work (a fresh folder, removed
# on exit).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELORA_BENCH=ON -DQUELORA_TESTS=OFF >/dev/null
cmake --build "$build" --target "$1" >/dev/null
ours=$build/bench/$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
