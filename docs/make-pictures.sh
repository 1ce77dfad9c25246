#!/usr/bin/env bash
# Makes the README's pictures with the offscreen device. Run after a build.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
cd "$docs/../build"
printf '\033' | KORVESTAN_VIDEO=offscreen KORVESTAN_SNAPSHOT="$docs/start-screen.png" ./korvestan || true
KORVESTAN_VIDEO=offscreen KORVESTAN_SNAPSHOT="$docs/drawing.png" ./korvestan < "$docs/drawing.keys" || true
# The same drawing being made, from a drawing file of its keys.
drawing=$(mktemp --suffix=.korvestan)
trap 'rm -f "$drawing"' EXIT
{ printf 'KORVESTAN drawing 1\n'; cat "$docs/drawing.keys"; } > "$drawing"
./korvestan --time-lapse "$drawing" "$docs/drawing-time-lapse.gif"
