#!/usr/bin/env bash
# Builds the Debian package from a build tree (default build/), installs it with dpkg -i, checks the installed
# layout, the unit (systemd-analyze verify, and its exposure by systemd-analyze
# security: the whole table, at most 2.5), the service's user, the initial
# password, a start of the installed program and a run as its unit confines it
# (scripts/confined_run.sh); then an upgrade from a data directory the root
# service wrote; then removes and purges it. Needs root; works without a
# running systemd. Prints "N passed, 0 failed" at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"

if [ "$(id -u)" -ne 0 ]; then
  echo "deb_test: needs root (dpkg -i), skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' casescreen 2>/dev/null | grep -q "install ok installed"; then
  echo "deb_test: casescreen is installed on this machine already; not touching it, skipped"
  exit 0
fi

need=()
command -v systemd-analyze >/dev/null 2>&1 || need+=(systemd)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v fakeroot >/dev/null 2>&1 || need+=(fakeroot)
if [ "${#need[@]}" -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# The build tree to package (scripts/test.sh passes its own, already built).
build="$(realpath -m "${1:-$top/build}")"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCASESCREEN_TESTS=OFF -DCASESCREEN_BENCH=OFF >/dev/null
nice cmake --build "$build" -j2 --target casescreen casescreen-passwd casescreen-emulator >/dev/null
rm -f "$build"/casescreen_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/casescreen_*.deb)
echo "deb_test: built $deb"

passed=0
failed=0
check() {  # check "what" command...
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "  ok    $what"
  else
    failed=$((failed + 1))
    echo "  FAIL  $what"
  fi
}

# The package declares its dependencies and carries no password.
check "declares its Debian dependencies, sudo not among them" bash -c "dpkg-deb -f '$deb' Depends | grep -q smartmontools && \
  dpkg-deb -f '$deb' Depends | grep -q libc6 && dpkg-deb -f '$deb' Depends | grep -q libsystemd0 && ! dpkg-deb -f '$deb' Depends | grep -qw sudo"
check "ships no initial password" bash -c "dpkg-deb -c '$deb' | grep 'install.json -> /var/lib/casescreen/install.json' >/dev/null"

# Runtime dependencies first, so that dpkg -i itself succeeds.
deps=$(dpkg-deb -f "$deb" Depends | sed -e 's/([^)]*)//g' -e 's/|[^,]*//g' -e 's/,/ /g')
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $deps >/dev/null

install_log=$(mktemp)
trap 'rm -f "$install_log"' EXIT
check "dpkg -i installs it" bash -c "dpkg -i '$deb' >'$install_log' 2>&1"
cat "$install_log"
check "is installed" bash -c "dpkg-query -W -f='\${Status}' casescreen | grep -q 'install ok installed'"
check "program and resource tree" test -x /usr/lib/casescreen/casescreen -a -f /usr/share/casescreen/Deriziz3_linux.json \
  -a -d /usr/share/casescreen/sys_img -a -d /usr/share/casescreen/fonts
check "SMART tool and GPU tool linked from Debian's packages" test -e /usr/share/casescreen/bin/linux/smartctl \
  -a -L /usr/share/casescreen/intel/intel_gpu_top
check "udev rule for 0416:90a1" grep -q 'ATTRS{idVendor}=="0416", ATTRS{idProduct}=="90a1"' /usr/lib/udev/rules.d/60-casescreen.rules
check "systemd-analyze verify accepts the unit" systemd-analyze verify /usr/lib/systemd/system/casescreen.service
# What the unit leaves the service, line by line, and the overall exposure.
security=$(systemd-analyze security --offline=true /usr/lib/systemd/system/casescreen.service 2>&1 || true)
echo "$security"
exposure=$(sed -n 's/.*Overall exposure level for casescreen.service: \([0-9.]*\).*/\1/p' <<<"$security")
check "exposure $exposure is at most 2.5" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.5) }'
check "the service's own user, in dialout, owns the data directory" bash -c "getent passwd casescreen | grep -q ':/usr/sbin/nologin$' && \
  id -nG casescreen | tr ' ' '\n' | grep -qx dialout && [ \"\$(stat -c '%U %a' /var/lib/casescreen)\" = 'casescreen 700' ] && \
  [ \"\$(stat -c %U /var/lib/casescreen/install.json)\" = casescreen ]"
check "unit enabled" test -L /etc/systemd/system/multi-user.target.wants/casescreen.service
pw=$(sed -n 's/.*"initial_password": "\([0-9]*\)".*/\1/p' /var/lib/casescreen/install.json)
check "six-digit initial password, owner-only" bash -c "[[ '$pw' =~ ^[0-9]{6}$ ]] && [ \"\$(stat -c %a /var/lib/casescreen/install.json)\" = 600 ]"
check "password printed once by the installer" bash -c "[ \"\$(grep -c 'initial password $pw' '$install_log')\" = 1 ]"

# The installed program starts from an empty data directory, finds its resource
# tree, and seeds the configuration with the hash of the initial password.
data=$(mktemp -d)
(cd / && exec env CONFIG_PATH="$data" CASESCREEN_PORT=/nonexistent USER=casescreen-debtest LOGNAME=casescreen-debtest \
  /usr/lib/casescreen/casescreen >"$data/out.log" 2>&1) &
svc=$!
for _ in $(seq 300); do grep -q '程序启动' "$data/out.log" 2>/dev/null && [ -d "$data/img" ] && break; sleep 0.1; done
sleep 2
kill -TERM "$svc" 2>/dev/null || true
for _ in $(seq 200); do kill -0 "$svc" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$svc" 2>/dev/null || true
wait "$svc" || true
check "installed program seeds its data directory" bash -c "grep -q 'dabaomulu /usr/share/casescreen' '$data/out.log' && \
  grep -q '\"password\": \"\$argon2' '$data/Deriziz3.json' && [ -f '$data/fonts/DejaVuSansMono-Bold.ttf' ] && \
  [ -f '$data/img/theme1_ring_cpu.png' ]"
[ "$failed" -eq 0 ] || cat "$data/out.log"
rm -rf "$data"

check "runs as its unit confines it" scripts/confined_run.sh "$build"

# An installation whose service ran as root: the same program, as root, wrote
# its data directory, and the owner set a password of their own. Installing
# the package over it hands everything to casescreen, changed in nothing, and
# the owner's password still logs in.
state=/var/lib/casescreen
userdel casescreen
groupdel casescreen 2>/dev/null || true
chown -R root:root "$state"
(cd / && exec env CONFIG_PATH="$state" CASESCREEN_PORT=/nonexistent /usr/lib/casescreen/casescreen >"$install_log" 2>&1) &
svc=$!
for _ in $(seq 300); do grep -q '程序启动' "$install_log" 2>/dev/null && break; sleep 0.1; done
sleep 2
kill -TERM "$svc" 2>/dev/null || true
wait "$svc" || true
printf 'owners-pw-42\n' | /usr/lib/casescreen/casescreen-passwd "$state" >/dev/null
cp /usr/share/casescreen/sys_img/"$(ls /usr/share/casescreen/sys_img | head -n 1)" "$state/img/owners-picture.png"
contents() { (cd "$state" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(contents)
check "the root service's data directory is root's" bash -c "[ -z \"\$(find '$state' ! -user root)\" ] && [ -f '$state/img/owners-picture.png' ]"
check "dpkg -i over it installs" bash -c "dpkg -i '$deb' >'$install_log' 2>&1"
check "the data directory is casescreen's, with everything in it unchanged" bash -c "[ -z \"\$(find '$state' ! -user casescreen)\" ] && \
  [ \"\$(cd '$state' && find . -type f -print0 | sort -z | xargs -0 sha256sum)\" = '$before' ]"
check "no new initial password is made or printed" bash -c "! grep -q 'initial password' '$install_log'"
check "the owner's password logs in to the confined service" scripts/confined_run.sh "$build" owners-pw-42
check "the password helper run as root leaves the settings the service's" bash -c "
  printf 'owners-pw-43\n' | /usr/lib/casescreen/casescreen-passwd '$state' >/dev/null &&
  [ \"\$(stat -c '%U %a' '$state/Deriziz3.json')\" = 'casescreen 600' ]"

check "dpkg -r removes it" bash -c "dpkg -r casescreen >/dev/null"
check "no program, resource tree, unit or rule left" bash -c "[ ! -e /usr/lib/casescreen ] && [ ! -e /usr/share/casescreen ] && \
  [ ! -e /usr/lib/systemd/system/casescreen.service ] && [ ! -e /usr/lib/udev/rules.d/60-casescreen.rules ] && \
  [ ! -e /etc/systemd/system/multi-user.target.wants/casescreen.service ]"
check "data directory kept until purge" test -f /var/lib/casescreen/install.json
check "dpkg -P purges the data and the user" bash -c "dpkg -P casescreen >/dev/null && [ ! -e /var/lib/casescreen ] && \
  ! getent passwd casescreen >/dev/null && ! getent group casescreen >/dev/null"

echo "deb_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
