#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
# Puts the licence line and the copyright line at the top of every source, script and CMake file,
# or checks that they are there.
#
#   scripts/spdx-headers.sh [--check] [FILE...]
#
# Without files: every file of the work tree that git knows or would add (tracked and untracked,
# not ignored), or every file below the project folder outside build/ when it is no git work
# tree. Files of other kinds and the exceptions below are left alone. --check changes nothing and
# exits 1 naming each file without the licence line. The lines go first, after a "#!" line; the
# comment form follows the file's kind (a C file whose first line opens a /* comment keeps that form).
set -eu

SPDX_LINE="SPDX-License-Identifier: Apache-2.0"
COPYRIGHT_LINE="Copyright 2026 The ispctl authors"

# The exceptions, each with its reason: test data (read byte for byte) and a format without
# comments. (A generated file carries the lines its tool writes.)
EXCEPTIONS='
CMakePresets.json                      JSON has no comments
fuzz/corpus/*                          test data: fuzzing inputs
tests/tools/data/*                     test data: committed outputs and inputs
'

cd "$(dirname "$0")/.."
check=false
if [ "${1:-}" = "--check" ]; then
    check=true
    shift
fi

is_exception() {
    printf '%s\n' "$EXCEPTIONS" | while read -r pattern reason; do
        [ -n "$pattern" ] || continue
        # shellcheck disable=SC2254
        case "$1" in $pattern) echo yes; break ;; esac
    done
}

# The comment form of a file: "//", "#", or "/*" (C), or nothing for a file of no covered kind.
comment_form() {
    first=$(head -n 1 "$1")
    case "$1" in
        *.c|*.h)
            case "$first" in
                "/*"*) echo "/*" ;;
                "//"*) echo "//" ;;
                *) case "$1" in *.c) echo "/*" ;; *) echo "//" ;; esac ;;
            esac ;;
        *.cpp|*.cc|*.hpp|*.cpp.in|*.h.in) echo "//" ;;
        *.cmake|*.cmake.in|*/CMakeLists.txt|CMakeLists.txt|*.sh|*.pc.in) echo "#" ;;
        *)
            # Scripts without an extension: a "#!" line.
            case "$first" in "#!"*) echo "#" ;; esac ;;
    esac
}

header_lines() {
    case "$1" in
        "//") printf '// %s\n// %s\n' "$SPDX_LINE" "$COPYRIGHT_LINE" ;;
        "#") printf '# %s\n# %s\n' "$SPDX_LINE" "$COPYRIGHT_LINE" ;;
        "/*") printf '/* %s */\n/* %s */\n' "$SPDX_LINE" "$COPYRIGHT_LINE" ;;
    esac
}

list_files() {
    if [ $# -gt 0 ]; then
        printf '%s\n' "$@"
    elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard
    else
        find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
    fi
}

list_files "$@" | while IFS= read -r file; do
    [ -f "$file" ] || continue
    form=$(comment_form "$file")
    [ -n "$form" ] || continue
    [ -z "$(is_exception "$file")" ] || continue
    # The licence line belongs in the first lines: after a "#!" line at most.
    if head -n 3 "$file" | grep -q "$SPDX_LINE"; then
        continue
    fi
    if $check; then
        echo "no '$SPDX_LINE' line at the top of $file"
        echo missing >&3
        continue
    fi
    tmp="$file.spdx.$$"
    if head -c 2 "$file" | grep -q '^#!'; then
        { head -n 1 "$file"; header_lines "$form"; tail -n +2 "$file"; } > "$tmp"
    else
        { header_lines "$form"; cat "$file"; } > "$tmp"
    fi
    # Keep the file's mode (scripts stay executable).
    chmod "$(stat -c %a "$file")" "$tmp"
    mv "$tmp" "$file"
    echo "added to $file"
done 3>"${TMPDIR:-/tmp}/spdx-headers.$$"
status=0
if [ -s "${TMPDIR:-/tmp}/spdx-headers.$$" ]; then
    count=$(wc -l < "${TMPDIR:-/tmp}/spdx-headers.$$")
    echo "$count files lack the licence line: run scripts/spdx-headers.sh to add it" >&2
    status=1
fi
rm -f "${TMPDIR:-/tmp}/spdx-headers.$$"
exit $status
