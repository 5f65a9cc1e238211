#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: apt-get is only called when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  lld  # links in a fraction of GNU ld's time
  libcurl4-openssl-dev zlib1g-dev libminizip-dev libjsoncpp-dev libyaml-dev
  libsqlite3-dev  # Lutris keeps its games' names in an SQLite database (pga.db)
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libayatana-appindicator3-dev
  libglib2.0-dev-bin librsvg2-bin fonts-wqy-microhei
  libx11-dev libxdamage-dev
  libxcb-xtest0-dev libxcb-shm0-dev  # the tests look at windows and press keys through the X server itself
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils zip unzip python3 openssl zbar-tools imagemagick
  dbus-daemon
  dbus-x11  # what a desktop machine has: GLib starts a session bus through it where none is set
  desktop-file-utils
  curl ca-certificates
  clang libclang-rt-14-dev
  wine wine64 gcc-mingw-w64-x86-64
  makeself
  libarchive-tools  # bsdtar: the second yardstick of bench/unzip.sh
  time  # /usr/bin/time: the peak memory of each tool in bench/unzip.sh
  at-spi2-core python3-pyatspi  # the accessibility bus and a reader of it: tests see the windows as a screen reader does
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "deps.sh: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "deps.sh: installing ${#missing[@]} packages and what they need: ${missing[*]}"
  apt-get update -qq
  # apt's own summary (how many packages, how many MB), then a line at each
  # tenth of the downloads, of the unpacking and of the set-ups, in place of a
  # line per package: on two cores dpkg unpacks for many minutes after the
  # last download.
  apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}" | awk '
    /^[0-9]+ upgraded, [0-9]+ newly installed/ { total = $1 + $3; print "deps.sh: " $0; fflush() }
    /^Need to get / { print "deps.sh: " $0; fflush() }
    function step(what, n) {
      if (total && n <= total && (n == total || int(n * 10 / total) > int((n - 1) * 10 / total))) {
        printf "deps.sh: %s %d of %d packages\n", what, n, total; fflush()
      }
    }
    /^Get:[0-9]+ / { step("downloaded", ++got) }
    /^Unpacking / { step("unpacked", ++unpacked) }
    /^Setting up / { step("set up", ++set) }
    /^(E|W): / { print; fflush() }'
fi
