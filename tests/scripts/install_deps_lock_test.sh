#!/usr/bin/env bash
# scripts/install-deps.sh while another package manager holds the lock: it
# waits for the lock, saying so, and then runs apt; an apt step that loses
# the lock to another process meanwhile is tried again. apt, dpkg-query and
# sudo are stand-ins here (nothing is installed); the lock is a real POSIX
# lock on a file of the test's own, as apt's are.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/bin"
lock="$work/lock"

# Every package installed but cmake.
cat > "$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
[ "${*: -1}" = cmake ] && exit 1
printf 'install ok installed'
SH
# apt-get as apt fails when it cannot take its lock; the first install
# loses the lock to another process.
cat > "$work/bin/apt-get" <<SH
#!/usr/bin/env bash
if ! python3 -c 'import fcntl, os, sys; fcntl.lockf(os.open(sys.argv[1], os.O_RDWR | os.O_CREAT), fcntl.LOCK_EX | fcntl.LOCK_NB)' "$lock" 2>/dev/null; then
  echo "E: Could not get lock $lock. It is held by process 1 (python3)" >&2
  exit 100
fi
if [[ " \$* " == *" install "* ]] && [ ! -e "$work/lost" ]; then
  touch "$work/lost"
  echo "E: Could not get lock $lock. It is held by process 1 (python3)" >&2
  exit 100
fi
echo "\$*" >> "$work/apt.log"
SH
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*

# The other package manager lets go once the script says it waits (or has
# ended without waiting).
python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[1] + ".held", "w").close()
time.sleep(600)' "$lock" &
holder=$!
while [ ! -e "$lock.held" ]; do sleep 0.1; done

PATH="$work/bin:$PATH" CX_APT_LOCKS="$lock" "$script" > "$work/out" 2>&1 &
run=$!
while kill -0 $run 2>/dev/null && ! grep -q "waiting for the package lock" "$work/out"; do sleep 0.2; done
sleep 1
kill "$holder"
status=0
wait $run || status=$?
cat "$work/out"
[ $status = 0 ] || { echo "FAIL: install-deps.sh exited $status while the lock was held"; exit 1; }
grep -q "waiting for the package lock: python3 (process $holder) holds $lock" "$work/out" ||
  { echo "FAIL: no message while waiting"; exit 1; }
grep -q "trying again" "$work/out" || { echo "FAIL: the lost lock was not tried again"; exit 1; }
grep -q "^-o DPkg::Lock::Timeout=600 update" "$work/apt.log" || { echo "FAIL: no update"; exit 1; }
grep -q "^-o DPkg::Lock::Timeout=600 install .* cmake$" "$work/apt.log" || { echo "FAIL: cmake not installed"; exit 1; }
echo "install-deps waited for the lock"
