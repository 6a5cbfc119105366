#!/usr/bin/env bash
# Builds Tavren (Release, build/release) and starts it. Arguments are passed to tavren. The build
# uses every CPU unless CMAKE_BUILD_PARALLEL_LEVEL says how many.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build_dir="$root/build/release"

bash scripts/deps.sh
bash scripts/fetch-whisper.sh
# Only the app and its resources: the tests and benchmarks have their own build trees.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAVREN_BUILD_TESTS=OFF -DTAVREN_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
    --target tavren tavren_resources

# The shipped Whisper model, unless the user's data folder holds a whole one (the same walk over
# its header and tensors that Tavren makes before it records).
bash scripts/whisper-model.sh "$build_dir/share/tavren"

# The desktop lists Tavren and a browser's sign-in returns to it (tavren:// addresses).
bash scripts/register-desktop-entry.sh "$build_dir/bin/tavren" ||
    echo "run: could not register the desktop entry; sign-in in the browser cannot return" >&2

exec "$build_dir/bin/tavren" "$@"
