#!/usr/bin/env bash
# Builds the Debian package from the tree (the files git knows, as they are
# now) with the rules in debian/, and writes build/package/kolven_<version>_<arch>.deb.
# Installs what building it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --package

version=$(dpkg-parsechangelog -S Version)
project=$(sed -n 's/^project(Kolven VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project" ]; then
  echo "package: debian/changelog says $version, CMakeLists.txt says $project; make them agree" >&2
  exit 1
fi

out=build/package
src=$out/kolven-$version
rm -rf "$src"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$src"

# debhelper gives the build a HOME of its own; the compiler cache stays the user's.
CCACHE_DIR=$(ccache -k cache_dir 2>/dev/null || true)
export CCACHE_DIR
(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log"; echo "package: the build failed; see $out/build.log" >&2; exit 1; }

arch=$(dpkg --print-architecture)
deb=$out/kolven_${version}_${arch}.deb
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb -f "$deb" Depends | sed 's/^/package: depends on /'
