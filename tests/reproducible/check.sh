#!/usr/bin/env bash
# Checks that a build is reproducible: copies this source tree to two folders at paths of
# different lengths, builds the shipped targets of a preset in each with one
# SOURCE_DATE_EPOCH, and compares the shipped binaries, and the packages made from them
# (Debian's, the RPMs, the Windows zip and the MSI), byte for byte. Run by scripts/test;
# prints "reproducible: N passed, N failed".
#
# Each pair of builds is one call of compare_builds; another preset is one more call:
#   compare_builds PRESET BUILD_FOLDER "FILE ..." ["deb rpm zip msi" ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/credprime-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The commit's date, as a packager would set it, unless the caller chose one.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
copies=("$work/a/credprime" "$work/second-copy/of/the/source")
for copy in "${copies[@]}"; do
  mkdir -p "$copy"
  # The tracked files and the new ones not ignored, as they are now, without build folders
  # (a tracked file deleted from the tree is left out).
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 -r stat --printf '%n\0' 2>/dev/null || true) |
    tar -C "$root" --null -T - -cf - | tar -C "$copy" -xf -
done

passed=0
failed=0
# Builds PRESET's shipped targets in both copies (BUILD_FOLDER is the preset's folder) and
# compares each FILE of the build folder; with kinds of packages, also the packages of each
# kind made there: "deb", "rpm" or "zip" by cpack with that generator, "msi" by the target
# msi.
package_kind() {
  if [ "$1" = msi ]; then
    cmake --build . --target msi
  else
    cpack -G "${1^^}"
  fi
}
compare_builds() {
  local preset=$1 folder=$2 files=$3 packages=${4:-}
  local copy kind
  for copy in "${copies[@]}"; do
    (cd "$copy" &&
     cmake --preset "$preset" -DCREDPRIME_TESTS=OFF >"$work/$preset.log" 2>&1 &&
     cmake --build "$folder" >>"$work/$preset.log" 2>&1 &&
     for kind in $packages; do
       (cd "$folder" && package_kind "$kind" >>"$work/$preset.log" 2>&1) || exit 1
     done) || {
      cat "$work/$preset.log"
      echo "reproducible: the $preset build in $copy failed"
      exit 1
    }
  done
  local names=($files)
  for kind in $packages; do
    names+=($(cd "${copies[0]}/$folder" && ls -- *."$kind"))
  done
  local name one two
  for name in "${names[@]}"; do
    one=${copies[0]}/$folder/$name
    two=${copies[1]}/$folder/$name
    if cmp -s -- "$one" "$two"; then
      echo "reproducible: $preset $name: the same in both folders"
      passed=$((passed + 1))
    else
      echo "reproducible: $preset $name: differs between the two folders"
      [ -e "$two" ] || echo "  missing in the second folder"
      readelf -n "$one" "$two" 2>/dev/null | grep -i 'build id' | sed 's/^ */  /' || true
      failed=$((failed + 1))
    fi
  done
}

packages="deb"
command -v rpmbuild >/dev/null && packages+=" rpm" ||
  echo "reproducible: rpmbuild (rpm) is not installed: the RPMs are not compared"
compare_builds default build "credprime vkradm libvkrapi.so.5" "$packages"
if command -v x86_64-w64-mingw32-g++ >/dev/null; then
  packages="zip"
  command -v wixl >/dev/null && command -v msibuild >/dev/null && packages+=" msi" ||
    echo "reproducible: wixl and msibuild (msitools) are not installed: the MSI is not compared"
  compare_builds windows build-windows "credprime.exe vkradm.exe VKRAPI64.dll" "$packages"
else
  echo "reproducible: MinGW-w64 is not installed: the Windows binaries are not compared"
fi

echo "reproducible: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
