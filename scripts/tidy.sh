#!/usr/bin/env bash
# Runs clang-tidy with the root .clang-tidy over the program's own code (app, result, serial,
# platform, runtime; not the tests and tools), from the compile commands of a configured
# build tree (build/ unless BUILD_DIR says otherwise). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: configure and build $build first (its compile commands and generated headers)" >&2
  exit 1
fi
# The count of warnings clang-tidy suppressed in system headers goes to stderr: left out.
run-clang-tidy -p "$build" -j "${JOBS:-2}" -quiet "^$PWD/(app|result|serial|platform|runtime)/" \
  2>/dev/null
