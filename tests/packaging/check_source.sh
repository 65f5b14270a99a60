#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_source.sh BUILD_DIR SOURCE_DIR SCRATCH
# The licence of the source tree and its CPack source package: LICENSE is the whole GPL 3 text,
# every file of ours names its licence, the metainfo names the same one, and the source tarball
# holds every file of the repository and nothing of .git or of a build folder.
set -u
build=$1 source=$2 scratch=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

# base-files carries the text on every Debian system.
cmp -s "$source/LICENSE" /usr/share/common-licenses/GPL-3 ||
    fail "LICENSE is not the text of /usr/share/common-licenses/GPL-3"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$source/packaging/org.mirvok.pelidron.metainfo.xml" || fail "the metainfo's project_license is not GPL-3.0-or-later"

if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    mapfile -t files < <(git -C "$source" ls-files)
    tracked=1
else
    echo "note: $source is not a git checkout; checking the files find sees"
    mapfile -t files < <(cd "$source" && find . -path ./.git -prune -o -path './build*' -prune -o \
        -path ./out -prune -o -type f -print | sed 's|^\./||' | sort)
    tracked=0
fi
[ "${#files[@]}" -gt 0 ] || fail "no files found in $source"
# Files whose format has no comments (the licence text, pictures, Markdown, Debian's changelog),
# data (CSV), that name the licence in a field of their own (the copyright file), or that a tool
# writes over without comments (Qt Linguist's .ts files, which lupdate rewrites).
without_line='^(LICENSE|.*\.(md|png|jpg|csv)|packaging/debian/(changelog|copyright)|translations/.*\.ts)$'
unlabelled=()
for file in "${files[@]}"; do
    [[ $file =~ $without_line ]] && continue
    [ -f "$source/$file" ] || continue
    head -n 3 "$source/$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' ||
        unlabelled+=("$file")
done
[ ${#unlabelled[@]} -eq 0 ] ||
    fail "no 'SPDX-License-Identifier: GPL-3.0-or-later' in the first three lines of: ${unlabelled[*]}"
echo "ok: ${#files[@]} files, each of ours names GPL-3.0-or-later"

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackSourceConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack --config CPackSourceConfig.cmake"; }
tarball=$(ls "$scratch"/*.tar.gz 2>/dev/null | head -n1)
[ -n "$tarball" ] || fail "cpack made no source tarball: $(ls "$scratch")"
top=$(basename "$tarball" .tar.gz)
tar -tzf "$tarball" | sed "s|^$top/||" | grep -v '/$' | sort >"$scratch/contents"
stray=$(grep -E '(^|/)(\.git(/|$)|build[^/]*/|out/)' "$scratch/contents")
[ -z "$stray" ] || fail "the source tarball holds files of .git or of a build folder: $stray"
if [ "$tracked" = 1 ]; then
    lost=$(printf '%s\n' "${files[@]}" | sort | comm -23 - "$scratch/contents")
    [ -z "$lost" ] || fail "the source tarball lacks files of the repository: $lost"
fi
echo "ok: $(basename "$tarball") holds the $(wc -l <"$scratch/contents") files of the source tree"
rm -rf "$scratch"
