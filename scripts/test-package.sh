#!/usr/bin/env bash
# The Debian package, built and installed on this machine (as root):
#   1. built (scripts/package-deb.sh); lintian finds no error and no warning;
#   2. the manual page renders without a warning and names every option of
#      --help;
#   3. systemd-analyze verifies every unit against the package's files, and
#      rates the backup service's hardening;
#   4. apt-get installs it: the user brinmoor and its folders with their
#      modes, the conffiles, no timer enabled;
#   5. the backup service's own command line (from its unit and the options
#      file), run as its user against the terminal simulator on 127.0.0.1,
#      makes a complete dated run; the check service's exits 0 on it and 1
#      once a picture is changed; a reinstall keeps the edited terminals.txt;
#   6. apt-get remove keeps the backups, apt-get purge removes /etc/brinmoor
#      and says that the backups remain.
# The machine is left as it was found: it refuses to start where the package,
# the user or /var/lib/brinmoor exist already (someone's backups), and removes
# what it made, failed or not.
#   bash scripts/test-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${BRINMOOR_JOBS:-$(nproc)}
build=build/package
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${Status}' brinmoor-export 2>/dev/null | grep -q installed ||
  getent passwd brinmoor >/dev/null || getent group brinmoor >/dev/null || [ -e /var/lib/brinmoor ] ||
  [ -e /etc/brinmoor ]; then
  echo "test-package: brinmoor-export, the user brinmoor or its folders are on this machine already;" \
       "this test installs and removes them, so it runs only where none of them is" >&2
  exit 1
fi

deb=$(BRINMOOR_JOBS=$jobs bash scripts/package-deb.sh)
cmake --build "$build" -j "$jobs" --target terminal-simulator
simulator_exe=$PWD/$build/simulator/terminal-simulator

work=$(mktemp -d /tmp/brinmoor-package-XXXXXX)
simulator=
traces=
cleanup() {
  [ -z "$traces" ] || rm -rf "$traces"
  [ -z "$simulator" ] || { kill "$simulator" 2>/dev/null || true; wait "$simulator" 2>/dev/null || true; }
  if dpkg-query -W -f='${Status}' brinmoor-export 2>/dev/null | grep -q 'ok \(installed\|config-files\|half\)'; then
    apt-get purge -y -qq brinmoor-export >/dev/null 2>&1 || true
  fi
  rm -rf /var/lib/brinmoor /etc/brinmoor
  if getent passwd brinmoor >/dev/null; then deluser --quiet --system brinmoor >/dev/null 2>&1 || true; fi
  if getent group brinmoor >/dev/null; then delgroup --quiet --system brinmoor >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "== the package: $deb ($(stat -c %s "$deb") bytes)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
! grep -qi qt <<<"$depends" || fail "the package depends on Qt"

echo "== lintian"
lintian_status=0
lintian --fail-on error,warning --info --show-overrides "$deb" >"$work/lintian.out" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.out" || true
[ "$lintian_status" = 0 ] || fail "lintian exit status $lintian_status"

echo "== manual page"
dpkg-deb -x "$deb" "$work/root"
page=$work/root/usr/share/man/man1/brinmoor-export.1.gz
zcat "$page" | groff -ww -man -Tutf8 2>"$work/groff.err" >/dev/null || fail "groff exit status $?"
[ ! -s "$work/groff.err" ] || fail "groff warns: $(cat "$work/groff.err")"
MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err" >"$work/man.txt" || fail "man -l exit status $?"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
for option in $("$work/root/usr/bin/brinmoor-export" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "^ *$option\b" "$work/man.txt" || fail "the manual page does not describe $option"
done

echo "== systemd units"
# No systemd runs here: the units are checked against a root holding the
# package's files and this machine's own units (the targets they name).
units=(brinmoor-backup.service brinmoor-backup.timer brinmoor-verify.service brinmoor-verify.timer
       brinmoor-review.service brinmoor-review.timer)
cp -an /lib/systemd/system/. "$work/root/lib/systemd/system/"
verify_status=0
systemd-analyze verify --man=no --root="$work/root" "${units[@]/#//lib/systemd/system/}" \
  >"$work/verify.out" 2>&1 || verify_status=$?
[ "$verify_status" = 0 ] && [ ! -s "$work/verify.out" ] ||
  fail "systemd-analyze verify (status $verify_status): $(cat "$work/verify.out")"
for service in brinmoor-backup brinmoor-verify brinmoor-review; do
  # The exposure out of 10, times 10; 20 leaves room for what the units give up on purpose.
  systemd-analyze security --offline=true --threshold=20 --man=no --root="$work/root" \
    "/lib/systemd/system/$service.service" >"$work/security.out" 2>&1 ||
    fail "$service.service is exposed more than allowed: $(tail -1 "$work/security.out")"
  grep 'Overall exposure level' "$work/security.out"
done

echo "== install"
apt-get install -y -qq "$PWD/$deb" >"$work/install.out" 2>&1 || { cat "$work/install.out"; fail "apt-get install"; exit 1; }
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd brinmoor)
[ "$uid" -lt 1000 ] || fail "brinmoor is not a system user (uid $uid)"
[ "$home" = /var/lib/brinmoor ] || fail "brinmoor's home is $home"
[ "$shell" = /usr/sbin/nologin ] || fail "brinmoor's shell is $shell"
check_mode() {
  local got
  got=$(stat -c '%a %U %G' "$1" 2>/dev/null || echo missing)
  [ "$got" = "$2" ] || fail "$1: $got, not $2"
}
check_mode /var/lib/brinmoor "750 brinmoor brinmoor"
check_mode /var/lib/brinmoor/backup "700 brinmoor brinmoor"
check_mode /var/lib/brinmoor/review "700 brinmoor brinmoor"
check_mode /etc/brinmoor/terminals.txt "644 root root"
conffiles=$(dpkg-query -W -f='${Conffiles}' brinmoor-export)
for f in /etc/brinmoor/terminals.txt /etc/default/brinmoor-export; do
  grep -q " $f " <<<"$conffiles" || fail "$f is not a conffile"
done
! ls /etc/systemd/system/timers.target.wants/brinmoor-* >/dev/null 2>&1 || fail "a timer is enabled"
# (unless this machine's dpkg leaves manual pages out, as slim images do)
[ -f /usr/share/man/man1/brinmoor-export.1.gz ] ||
  grep -qs '^path-exclude=* */usr/share/man' /etc/dpkg/dpkg.cfg.d/* || fail "the manual page is not installed"

echo "== the services' command lines, run as their user"
"$simulator_exe" --port 0 --persons 12 --face-bytes 6000 >"$work/simulator.out" &
simulator=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/simulator.out" && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' "$work/simulator.out")
[ -n "$address" ] || { fail "the simulator did not start"; exit 1; }
echo "$address" >>/etc/brinmoor/terminals.txt

# Sets command to a service's ExecStart= as systemd would run it, with the
# values of its EnvironmentFile=: ${NAME} as one word, $NAME split at blanks.
# The units' words hold no quotes; anything else with a $ is refused.
service_command() {
  local unit=/lib/systemd/system/$1.service env_file word value
  env_file=$(sed -n 's/^EnvironmentFile=-\?//p' "$unit")
  command=()
  for word in $(sed -n 's/^ExecStart=//p' "$unit"); do
    case $word in
      \$\{*\}) value=$(set -a; . "$env_file"; eval "printf %s \"\${${word:2:-1}}\""); command+=("$value") ;;
      \$[A-Za-z_]*) value=$(set -a; . "$env_file"; eval "printf %s \"\$${word:1}\""); command+=($value) ;;
      *\$*) fail "$1.service: cannot expand $word"; command=(false); return ;;
      *) command+=("$word") ;;
    esac
  done
}
# Runs a service's command line as its user with its umask; with a second
# argument, under strace, the system calls going to that file.
run_service() {
  local user umask_value trace=()
  user=$(sed -n 's/^User=//p' "/lib/systemd/system/$1.service")
  umask_value=$(sed -n 's/^UMask=//p' "/lib/systemd/system/$1.service")
  service_command "$1"
  [ -z "${2:-}" ] || trace=(strace -f -qq -o "$2")
  echo "\$ runuser -u $user -- ${command[*]}"
  (cd / && umask "$umask_value" && runuser -u "$user" -- "${trace[@]}" "${command[@]}")
}
# The system calls named, systemd's sets among them expanded.
syscall_set() {
  local name
  for name in "$@"; do
    if [[ $name == @* ]]; then
      syscall_set $(systemd-analyze syscall-filter "$name" | sed -n 's/^    //p' | grep -v '^#')
    else
      echo "$name"
    fi
  done
}
# The system calls a unit allows: its SystemCallFilter= lines in order, a
# "~" line taking away, any other adding.
syscall_filter() {
  local allowed="" line
  while read -r line; do
    if [[ $line == "~"* ]]; then
      allowed=$(comm -23 <(echo "$allowed") <(syscall_set ${line#"~"} | sort -u))
    else
      allowed=$(sort -u <(echo "$allowed") <(syscall_set $line))
    fi
  done < <(sed -n 's/^SystemCallFilter=//p' "$1")
  echo "$allowed"
}
# What systemd would refuse the traced run, by the unit's sandbox: system
# calls outside its filter, sockets of other families, memory both
# writable and executable.
check_sandbox() {
  local unit=/lib/systemd/system/$1.service allowed used name
  allowed=$(syscall_filter "$unit")
  used=$(grep -oE '^[0-9]+ +[a-z0-9_]+\(' "$2" | sed -E 's/^[0-9]+ +//; s/\($//' | sort -u)
  for name in $used; do
    grep -qx "$name" <<<"$allowed" || fail "$1.service: its filter would refuse $name"
  done
  for name in $(grep -oE ' socket\(AF_[A-Z0-9]+' "$2" | sed 's/.*(//' | sort -u); do
    grep -qw "$name" <(sed -n 's/^RestrictAddressFamilies=//p' "$unit") ||
      fail "$1.service: opens a socket of $name, which it may not"
  done
  ! grep -E '(mmap|mprotect)\(.*PROT_WRITE\|PROT_EXEC|PROT_EXEC\|PROT_WRITE' "$2" ||
    fail "$1.service: maps memory writable and executable"
  echo "$1.service: $(wc -w <<<"$used") distinct system calls checked against its sandbox"
}

status=0
run_service brinmoor-backup >"$work/backup.out" 2>&1 || status=$?
echo "-- what the journal would hold for brinmoor-backup.service:"
cat "$work/backup.out"
[ "$status" = 0 ] || fail "the backup's exit status is $status"
terminal=/var/lib/brinmoor/backup/${address/:/_}
run=$(find "$terminal" -mindepth 1 -maxdepth 1 -type d -name '20*' | head -1)
if [ -z "$run" ]; then
  fail "no dated run in $terminal"
else
  [ -f "$run/run-complete.json" ] || fail "$run is not complete"
  [ "$(find "$run/faces" -name '*.jpg' | wc -l)" = 12 ] || fail "$run/faces does not hold 12 pictures"
  (cd "$run" && sha256sum --quiet -c SHA256SUMS) || fail "$run does not match its SHA256SUMS"
  [ -z "$(find /var/lib/brinmoor/backup ! -user brinmoor)" ] || fail "a backup file is not brinmoor's"
  check_mode "$run" "700 brinmoor brinmoor"
fi

status=0
run_service brinmoor-verify >"$work/verify.out" 2>&1 || status=$?
echo "-- brinmoor-verify.service:"
cat "$work/verify.out"
[ "$status" = 0 ] || fail "the check of a sound backup exits $status"

# No systemd here to apply the sandbox: a second night (its pictures linked to
# the first's) and its check are traced instead.
traces=$(mktemp -d /tmp/brinmoor-trace-XXXXXX)
chown brinmoor "$traces"
for service in brinmoor-backup brinmoor-verify; do
  status=0
  run_service "$service" "$traces/$service" >"$work/$service.out" 2>&1 || status=$?
  [ "$status" = 0 ] || { cat "$work/$service.out"; fail "$service traced: exit status $status"; }
  check_sandbox "$service" "$traces/$service"
done
if [ -n "$run" ]; then
  picture=$(find "$run/faces" -name '*.jpg' | head -1)
  printf 'x' >>"$picture"
  status=0
  run_service brinmoor-verify >"$work/verify.out" 2>&1 || status=$?
  echo "-- brinmoor-verify.service after $picture was changed:"
  cat "$work/verify.out"
  [ "$status" = 1 ] || fail "the check of a changed picture exits $status, not 1"
fi

echo "== reinstall"
# The administrator's choices survive: the edited list, the timer enabled
# (systemctl enables offline too), the one left disabled.
wants=/etc/systemd/system/timers.target.wants
systemctl enable brinmoor-backup.timer 2>&1
apt-get install -y -qq --reinstall "$PWD/$deb" >"$work/install.out" 2>&1 || { cat "$work/install.out"; fail "reinstall"; }
grep -qx "$address" /etc/brinmoor/terminals.txt || fail "the reinstall replaced the edited terminals.txt"
[ -L "$wants/brinmoor-backup.timer" ] || fail "the reinstall disabled brinmoor-backup.timer"
[ ! -e "$wants/brinmoor-verify.timer" ] || fail "the reinstall enabled brinmoor-verify.timer"
check_mode /var/lib/brinmoor/backup "700 brinmoor brinmoor"

echo "== remove"
apt-get remove -y -qq brinmoor-export >"$work/remove.out" 2>&1 || { cat "$work/remove.out"; fail "apt-get remove"; }
[ ! -e /usr/bin/brinmoor-export ] || fail "remove left /usr/bin/brinmoor-export"
[ -z "$run" ] || [ -f "$run/run-complete.json" ] || fail "remove took the backups"
[ -f /etc/brinmoor/terminals.txt ] || fail "remove took the configuration"
getent passwd brinmoor >/dev/null || fail "remove took the user"

echo "== purge"
apt-get purge -y -qq brinmoor-export >"$work/purge.out" 2>&1 || fail "apt-get purge"
grep -v '^(Reading database' "$work/purge.out"
[ ! -e /etc/brinmoor ] || fail "purge left /etc/brinmoor"
[ ! -e /etc/default/brinmoor-export ] || fail "purge left /etc/default/brinmoor-export"
[ -z "$run" ] || [ -f "$run/run-complete.json" ] || fail "purge took the backups"
grep -q '/var/lib/brinmoor のバックアップは残しました' "$work/purge.out" || fail "purge does not say that the backups remain"
[ -z "$(find /etc/systemd -name 'brinmoor-*')" ] || fail "purge left $(find /etc/systemd -name 'brinmoor-*')"

if [ "$failures" -gt 0 ]; then
  echo "test-package: $failures failed"
  exit 1
fi
echo "test-package: all passed"
