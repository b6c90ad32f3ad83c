#!/bin/sh
# What the program gives the web views' module: the symbols the module's library
# leaves undefined that the program's own libraries define. Writes a dynamic list
# (exported by the executable) and a linker response file that keeps each one in it.
#   web-module-exports.sh NM EXPORTS KEEP WEB_ARCHIVE PROGRAM_ARCHIVE...
set -eu
nm=$1 exports=$2 keep=$3 web=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
symbols() { grep -v -e ':$' -e '^$' | sort -u; }
"$nm" --undefined-only --format=just-symbols "$web" | symbols > "$work/needed"
"$nm" --defined-only --extern-only --format=just-symbols "$@" | symbols > "$work/ours"
comm -12 "$work/needed" "$work/ours" > "$work/given"
{ echo "{"; sed 's/.*/  &;/' "$work/given"; echo "};"; } > "$work/exports"
sed 's/.*/--undefined=&/' "$work/given" > "$work/keep"
# Unchanged lists leave the executable's link alone.
cmp -s "$work/exports" "$exports" 2>/dev/null || cp "$work/exports" "$exports"
cmp -s "$work/keep" "$keep" 2>/dev/null || cp "$work/keep" "$keep"
