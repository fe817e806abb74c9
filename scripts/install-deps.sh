#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Safe to run again: apt skips what is already there.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# Another package manager may hold apt's or dpkg's lock (a machine that is
# still updating itself): wait for it, saying so, instead of failing at once.
# apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout) but not for the
# package lists' lock, so every apt step first waits here and is tried again
# when it lost a race for a lock. CX_APT_LOCKS replaces the list (tests).
LOCK_WAIT=${CX_APT_LOCK_WAIT:-600}
read -r -a LOCKS <<<"${CX_APT_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
lock_holder() {  # "name (process N) holds path", or nothing
  $SUDO lslocks -n -o COMMAND,PID,PATH 2>/dev/null |
    awk -v locks="${LOCKS[*]}" 'BEGIN { n = split(locks, l, " "); for (i = 1; i <= n; i++) held[l[i]] = 1 }
                                 ($3 in held) { print $1 " (process " $2 ") holds " $3; exit }'
}
wait_for_locks() {
  local holder said=""
  while holder="$(lock_holder)"; [ -n "$holder" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "install-deps: gave up after ${LOCK_WAIT} s waiting for the package lock: $holder" >&2
      return 1
    fi
    if [ "$holder" != "$said" ]; then
      echo "install-deps: waiting for the package lock: $holder" >&2
      said="$holder"
    fi
    sleep 2
  done
}
apt_step() {  # a command of apt or dpkg, run once the locks are free
  local deadline=$((SECONDS + LOCK_WAIT)) errors status
  errors="$(mktemp)"
  while :; do
    wait_for_locks || { rm -f "$errors"; return 1; }
    status=0
    # Its errors shown and kept (the pipeline's status is the command's).
    { "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2; } 3>&1 || status=$?
    if [ $status = 0 ] || ! grep -q "Could not get lock\|Unable to lock\|dpkg frontend lock" "$errors" ||
       [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$errors"
      return $status
    fi
    echo "install-deps: another package manager took the lock meanwhile; trying again" >&2
  done
}
PKGS=(
  # build
  cmake g++ ninja-build ccache pkg-config
  # the linker (cmake/CxLinker.cmake; the build falls back to GNU ld without it)
  mold
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the player links
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev
  libx11-dev libxext-dev libxfixes-dev libopencv-core-dev libopencv-imgproc-dev
  # X11 tests: virtual server and input injection
  xvfb xauth libxtst-dev x11-utils
  # reference implementations for the benchmarks only
  libpixman-1-dev lua5.1 lua5.4
  # LuaJIT's interpreter (luajit -joff): a further reference for bench/engine/vm
  luajit
  # instruction counts of the benchmarks (callgrind) on a loaded machine
  valgrind
  # cairo: the reference of the shape-filling benchmark
  libcairo2-dev
  # the layer check and the Unicode table generator
  python3
  # Unicode data for the table generator
  unicode-data
  # network test peers: FTP, static HTTP, and curl as the download reference
  python3-pyftpdlib nginx-light curl
  # serial tests: socat joins two pseudo-terminals like a null-modem cable
  socat
  # libswscale: the reference YUV frame conversion of bench/graphics
  libswscale-dev
  # the test-only video decoder plug-in and its benchmarks play real files through FFmpeg
  libavformat-dev libavcodec-dev libswresample-dev
  # compile-only check of the 32-bit ARM record layouts
  g++-arm-linux-gnueabihf
  # display tests: monitors (xrandr), answering GTK requesters (xdotool), screenshots (netpbm), GTK 2 loaded at run time;
  # libXss, loaded at run time, holds the screen saver off (DISABLEBLANKER)
  x11-xserver-utils xdotool netpbm libgtk2.0-0 libxrandr2 libxss1 libxcursor1
  # window screenshots of the end-to-end clicks test (xwd)
  x11-apps
  # screen-mode tests: an Xorg of the test's own with the dummy video driver (RandR modes to switch)
  xserver-xorg-core xserver-xorg-video-dummy
  # a window manager for the options that one changes (full-screen scale, sizing by another client)
  openbox
  # pygame (SDL's dummy video driver): the peer of the layer-moving benchmark
  python3-pygame
  # SDL2: the peer of bench/display (SDL_UpdateWindowSurface of one frame)
  libsdl2-dev
  # built-in faces embedded by the font engine (Bitstream Vera)
  ttf-bitstream-vera
  # font engine tests: TrueType, OpenType CFF and a TrueType collection
  fonts-dejavu-core fonts-liberation2 fonts-freefont-otf fonts-wqy-microhei
  # libFuzzer targets (the fuzz preset) with clang's runtime
  clang libclang-rt-14-dev
  # image codec tests: reference decoders, corpus makers, gdk-pixbuf's test pictures
  libturbojpeg0-dev libgif-dev giflib-tools imagemagick netpbm gdk-pixbuf-tests
  # anim tests: AVI and GIF fixtures, and ffprobe checking the AVI writer
  ffmpeg
  # ALSA's header (libasound itself is loaded at run time)
  libasound2-dev
  # sound tests and benchmarks: reference replayers, sox, aplay, modules of Debian's games as a corpus
  libxmp-dev libopenmpt-dev sox alsa-utils tecnoballz-data freedroid-data
  # the sound demo's recording: PulseAudio's null sink behind ALSA's "default", parecord
  pulseaudio pulseaudio-utils libasound2-plugins
)
# `install-deps.sh armhf` adds the 32-bit ARM hard-float cross build: the
# armhf libraries through Debian multiarch and qemu-user to run its tests.
ARMHF_PKGS=(
  # cross compiler and the user-mode emulator that runs the armhf programs
  g++-arm-linux-gnueabihf qemu-user
  # libraries the player and its tests link, for armhf
  libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf
  zlib1g-dev:armhf libpng-dev:armhf libjpeg62-turbo-dev:armhf libfreetype-dev:armhf
  libx11-dev:armhf libxext-dev:armhf libxfixes-dev:armhf libxtst-dev:armhf
  libopencv-core-dev:armhf libopencv-imgproc-dev:armhf
  libcairo2-dev:armhf libturbojpeg0-dev:armhf libgif-dev:armhf
  # loaded at run time by the armhf player
  libgtk2.0-0:armhf libxrandr2:armhf libxss1:armhf libxcursor1:armhf
  # ALSA, loaded at run time by the armhf player (its header for the build)
  libasound2-dev:armhf
  # the library of the armhf Lua peer of bench/engine/vm (its program below)
  liblua5.4-0:armhf libreadline8:armhf
)
if [ "${1:-}" = armhf ]; then
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    apt_step $SUDO dpkg --add-architecture armhf
    apt_step $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" update -qq
  fi
  PKGS+=("${ARMHF_PKGS[@]}")
fi
export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_step $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" update -qq
  apt_step $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y -qq --no-install-recommends "${missing[@]}"
fi
# The armhf lua5.4 program would replace the host's (one architecture at a
# time): it is unpacked beside the other tools instead.
if [ "${1:-}" = armhf ] && [ ! -x /opt/armhf-lua5.4/usr/bin/lua5.4 ]; then
  tmp=$(mktemp -d)
  chmod 755 "$tmp"  # apt downloads as its own user
  (cd "$tmp" && apt-get download -qq lua5.4:armhf)
  $SUDO dpkg -x "$tmp"/lua5.4_*_armhf.deb /opt/armhf-lua5.4
  rm -rf "$tmp"
fi
