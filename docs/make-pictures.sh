#!/usr/bin/env bash
# Makes the README's pictures with the offscreen device. Run after a build.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
cd "$docs/../build"
printf '\033' | KORVESTAN_VIDEO=offscreen KORVESTAN_SNAPSHOT="$docs/start-screen.png" ./korvestan || true
KORVESTAN_VIDEO=offscreen KORVESTAN_SNAPSHOT="$docs/drawing.png" ./korvestan < "$docs/drawing.keys" || true
