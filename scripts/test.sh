#!/usr/bin/env bash
# Builds one preset (default: release) and runs its tests. X11 tests get a
# private virtual server when no DISPLAY is set. The server must not reset
# when its last client leaves: a test connecting at that moment would lose
# its connection.
#   scripts/test.sh [preset] [--only FOLDER,...] [ctest options...]
# --only builds and runs just the tests under those folders of tests/, which
# may be nested (shell/plugins; CI's armhf pass, .ci/run). The armhf preset is the 32-bit ARM
# cross build, its tests under qemu-arm (scripts/install-deps.sh armhf).
set -euo pipefail
cd "$(dirname "$0")/.."
# Nobody answers the tests' dialogs: the player shows none of its own.
export CX_UNATTENDED=1
preset="${1:-release}"
shift || true
only=""
if [ "${1:-}" = --only ]; then
  only="${2//,/ }"
  shift 2
fi
inner=0
if [ "${1:-}" = --inner ]; then
  inner=1
  shift
fi
if [ $inner = 0 ]; then
  cmake --preset "$preset" >/dev/null
  if [ -n "$only" ]; then
    targets=()
    for f in $only; do targets+=("tests/$f/all"); done
    cmake --build --preset "$preset" --target "${targets[@]}"
  elif [ "$preset" = tsan ]; then
    # Only the tests labelled "threads" run under ThreadSanitizer.
    cmake --build --preset "$preset" --target cx_threads_tests
  else
    cmake --build --preset "$preset"
  fi
fi
# Tests labelled x11 read windows back and inject input: they run after the
# others, one at a time (each holds the x11 lock: cx_add_test and
# cx_x11_tests give it), so that no other test's window covers theirs.
# Tests labelled realtime hold a video's pictures to the clock: under
# qemu-arm, several times slower than the device, they miss deadlines that
# the device meets, so the armhf pass leaves them to the native passes
# (ctest -L realtime runs them under the emulator all the same).
skip=(-LE x11) x11=(-L x11)
if [ "$preset" = armhf ]; then skip=(-LE "x11|realtime") x11=(-L x11 -LE realtime); fi
run_tests() {
  if [ -n "$only" ]; then
    local status=0 f
    for f in $only; do  # every preset builds into build/<preset>
      ctest --test-dir "build/$preset/tests/$f" --output-on-failure -j "$(nproc)" "${skip[@]}" "$@" || status=1
      ctest --test-dir "build/$preset/tests/$f" --output-on-failure "${x11[@]}" "$@" || status=1
    done
    return $status
  fi
  if [ "$preset" = tsan ]; then
    ctest --preset "$preset" "$@"
    return
  fi
  local status=0
  ctest --preset "$preset" "${skip[@]}" "$@" || status=1
  ctest --preset "$preset" "${x11[@]}" "$@" || status=1
  return $status
}
if [ $inner = 1 ]; then
  run_tests "$@"
  exit
fi
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$0" "$preset" ${only:+--only "${only// /,}"} --inner "$@"
fi
run_tests "$@"
