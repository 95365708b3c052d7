#!/usr/bin/env bash
# Installs the package into a clean Debian 12 root with apt, runs the
# installed programs there and purges the package again.
# Usage: clean_root_install.sh DEB WORK_DIR [CACHE_DIR]     (as root)
#
# The root is made once with debootstrap (minbase, plus man-db for the
# manual pages) and kept as CACHE_DIR/debian12-root.tar.gz (CACHE_DIR is
# WORK_DIR unless given: a folder outside the build keeps it for other
# clones); each run unpacks a fresh copy into WORK_DIR. Downloaded packages
# are kept in WORK_DIR/apt-archives.
set -euo pipefail

deb=$(realpath "$1")
work=$(realpath -m "$2")
cache=$(realpath -m "${3:-$2}")
mirror=${KOLVEN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "clean_root_install: needs root (debootstrap, chroot, mounts)"; exit 1; }
[ -f "$deb" ] || { echo "clean_root_install: no package at $deb (run scripts/package.sh)"; exit 1; }

step() { echo "== $(date +%T) $*"; }
mkdir -p "$work/apt-archives/partial" "$cache"
tarball=$cache/debian12-root.tar.gz
root=$work/root

if [ ! -f "$tarball" ]; then
  step "making the clean root with debootstrap (once; kept as $tarball)"
  rm -rf "$work/bootstrap"
  debootstrap --variant=minbase --include=man-db bookworm "$work/bootstrap" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
  cat >"$work/bootstrap/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
SOURCES
  rm -rf "$work/bootstrap/var/cache/apt/archives/"*.deb
  # Another run may make the same root at the same time: each writes its own
  # copy and renames it into place whole.
  tar -C "$work/bootstrap" -czf "$tarball.$$" . && mv "$tarball.$$" "$tarball"
  rm -rf "$work/bootstrap"
fi

unmount_all() {
  for m in var/cache/apt/archives dev proc; do
    mountpoint -q "$root/$m" && umount -R "$root/$m"
  done
  return 0
}
cleanup() {
  local status=$?
  # Whatever the programs left running in the root ends with it.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  unmount_all
  [ $status -eq 0 ] && rm -rf "$root"
  exit $status
}

unmount_all 2>/dev/null || true
rm -rf "$root"
mkdir -p "$root"
trap cleanup EXIT
step "unpacking the clean root"
tar -C "$root" -xzf "$tarball"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
mount --bind "$work/apt-archives" "$root/var/cache/apt/archives"
cp "$deb" "$root/tmp/"
# Commands inside the root: as root, and as a user with a session's HOME and
# runtime folder. Started in the background, $! is the program itself: chroot
# and env exec it.
as_root=(chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
as_user=(chroot --userspec=kolven:kolven "$root"
  env -i PATH=/usr/bin:/bin HOME=/home/kolven XDG_RUNTIME_DIR=/run/user/1000 LANG=C.UTF-8)
in_root() { "${as_root[@]}" "$@"; }
as_user() { "${as_user[@]}" "$@"; }
fail() { echo "FAILED: $*"; exit 1; }

step "apt installs the package and what it depends on"
in_root sh -c 'find / -xdev -path /proc -prune -o -print | sort' >"$work/files-before"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "/tmp/${deb##*/}" \
  >>"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log"; exit 1; }
echo "   $(grep -c '^Setting up ' "$work/apt.log") packages set up"
in_root dpkg -L kolven | grep -vx "/\." >"$work/package-files"

step "KolvenCtl --version"
version=$(in_root KolvenCtl --version)
expected="KolvenCtl $(dpkg-deb -f "$deb" Version)"
[ "$version" = "$expected" ] || fail "KolvenCtl --version said '$version', not '$expected'"
echo "   $version"
web=$(in_root KolvenWeb --version)
[ "$web" = "KolvenWeb $(dpkg-deb -f "$deb" Version)" ] || fail "KolvenWeb --version said '$web'"
echo "   $web"

in_root useradd --create-home --user-group kolven
in_root install -d -m 0700 -o kolven -g kolven /run/user/1000

step "KolvenSim and KolvenCtl --port 1 list, as a user"
# The recorder on COM1 and one slave unit on COM2, for the front panel below.
"${as_user[@]}" sh -c 'mkdir -p ~/.config/kolven/ports; exec KolvenSim --units 2 >/tmp/sim.log 2>&1' &
sim=$!
for _ in $(seq 100); do [ -L "$root/home/kolven/.config/kolven/ports/COM2" ] && break; sleep 0.1; done
[ -L "$root/home/kolven/.config/kolven/ports/COM2" ] || fail "KolvenSim published no COM2: $(cat "$root/tmp/sim.log")"
list=$(as_user KolvenCtl --port 1 list --format csv) || fail "KolvenCtl list ended with status $?"
head -3 <<<"$list" | sed 's/^/   /'
[ "$(head -1 <<<"$list")" = "kind,number,recorded,plays,length,text" ] || fail "no CSV header"
[ "$(grep -c '^program,' <<<"$list")" -eq 64 ] && [ "$(grep -c '^sequence,' <<<"$list")" -eq 4 ] ||
  fail "the list has not 64 programs and 4 sequences"

# The processes of the root that run the installed slave monitor.
slaves() {
  for p in $(pgrep -x KolvenSlv); do
    [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$root/usr/bin/KolvenSlv" ] && echo "$p"
  done
  return 0
}
# Starts the installed front panel offscreen, asking for one slave monitor, on
# the emulated units; waits for the installed KolvenSlv it starts, closes the
# front panel with SIGTERM (as the end of a session does) and checks that both
# ended and wrote their settings into the config folder of HOME.
# Usage: front_panel_round_trip as_user|as_root HOME
front_panel_round_trip() {
  local -n run=$1
  local config=$root$2/.config/kolven
  mkdir -p "$config"
  printf '[Option]\r\nSerPort=1\r\nRmtSlaves=1\r\n' >"$config/KolvenUtl.INI"
  printf '[Option]\r\nSerPort=2\r\n' >"$config/KolvenSlv1.INI"
  in_root chown -R --reference="$2" "$2/.config"
  "${run[@]}" QT_QPA_PLATFORM=offscreen KOLVEN_PORTS_DIR=/home/kolven/.config/kolven/ports KolvenUtl >"$work/utl.log" 2>&1 &
  local utl=$!
  for _ in $(seq 300); do [ -n "$(slaves)" ] && break; sleep 0.1; done
  [ "$(slaves | wc -l)" -eq 1 ] || fail "KolvenUtl started $(slaves | wc -l) KolvenSlv in 30 s: $(cat "$work/utl.log")"
  echo "   KolvenSlv runs as process $(slaves) ($(tr '\0' ' ' </proc/"$(slaves)"/cmdline))"
  kill -TERM "$utl"
  local status=0
  wait "$utl" || status=$?
  [ $status -eq 0 ] || fail "KolvenUtl ended with status $status: $(cat "$work/utl.log")"
  for _ in $(seq 100); do [ -z "$(slaves)" ] && break; sleep 0.1; done
  [ -z "$(slaves)" ] || fail "KolvenSlv still runs after KolvenUtl closed"
  grep -q '^WinLeft=' "$config/KolvenUtl.INI" || fail "KolvenUtl.INI was not written on close"
  grep -q '^WinLeft=' "$config/KolvenSlv1.INI" || fail "KolvenSlv1.INI was not written on close"
  echo "   both closed and wrote $2/.config/kolven: $(cd "$config" && ls -d -- *.INI | paste -sd' ')"
}

step "KolvenUtl offscreen starts one installed KolvenSlv and closes it, as a user"
front_panel_round_trip as_user /home/kolven
step "the same as root, who could write to /usr/bin: the settings still go to the config folder"
front_panel_round_trip as_root /root
ls "$root/usr/bin" | grep -i '\.ini$' && fail "settings files in /usr/bin"

step "a serial device the user may not open: KolvenCtl names the fix"
in_root sh -c 'mknod -m 0660 /dev-kolven-ttyS9 c 4 73 && chown root:dialout /dev-kolven-ttyS9' ||
  fail "cannot make a device node"
ln -s /dev-kolven-ttyS9 "$root/home/kolven/.config/kolven/ports/COM9"
status=0
denied=$(as_user KolvenCtl --port 9 version 2>&1) || status=$?
echo "   status $status: $denied"
[ $status -eq 3 ] || fail "KolvenCtl ended with status $status, not 3"
grep -qF 'sudo adduser $USER dialout' <<<"$denied" || fail "the message does not name the command"
rm -f "$root/dev-kolven-ttyS9" "$root/home/kolven/.config/kolven/ports/COM9"

kill -TERM "$sim"
wait "$sim" || fail "KolvenSim ended with status $?"

step "man KolvenCtl renders"
in_root env MANWIDTH=80 man KolvenCtl 2>"$work/man.err" | head -4 | sed 's/^/   /'
in_root env MANWIDTH=80 man KolvenCtl 2>/dev/null | grep -q -- '--port' || fail "man KolvenCtl: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man KolvenCtl: $(cat "$work/man.err")"
# The pages of the user guide the manual pages refer to are installed.
for name in $(zcat "$root"/usr/share/man/man1/Kolven*.1.gz | sed 's/\\&//g' | grep -oE '[a-z]+\.md' | sort -u); do
  [ -f "$root/usr/share/doc/kolven/$name" ] || fail "the manual pages refer to $name, not in /usr/share/doc/kolven"
done

step "apt purge leaves no file of the package behind"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kolven >>"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log"; exit 1; }
# Folders the root had before (/usr/bin, ...) stay; every other path must be gone.
left=$(grep -vxF -f "$work/files-before" "$work/package-files" | while read -r f; do
  if [ -e "$root$f" ] || [ -L "$root$f" ]; then echo "$f"; fi
done)
[ -z "$left" ] || fail "left behind after purge: $left"
echo "   none of the $(wc -l <"$work/package-files") paths of the package is left (folders shared with other packages excepted)"
step "passed"
