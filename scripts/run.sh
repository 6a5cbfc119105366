#!/usr/bin/env bash
# Builds Tavren (Release, build/release) and starts it. Arguments are passed to tavren.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build_dir="$root/build/release"

bash scripts/deps.sh
bash scripts/fetch-whisper.sh
# Only the app and its resources: the tests and benchmarks have their own build trees.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAVREN_BUILD_TESTS=OFF -DTAVREN_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target tavren tavren_resources

# The shipped Whisper model (multilingual tiny). Without it Tavren starts and reports the model
# missing, so a failed download is not fatal.
model_dir="$build_dir/share/tavren/Models/Whisper/openai_whisper-tiny"
model="$model_dir/ggml-tiny.bin"
model_url="https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin"
# SHA-1 published by whisper.cpp (models/README.md). A damaged model file would crash the
# recogniser, so only a verified download is put in place.
model_sha1="bd577a113a864445d4c299885e0cb97d4ba92b5f"
if [[ ! -s "$model" ]]; then
    mkdir -p "$model_dir"
    echo "run: downloading the Whisper tiny model"
    if curl --fail --location --silent --show-error --connect-timeout 10 --speed-limit 1024 --speed-time 30 \
        --continue-at - --output "$model.part" "$model_url"; then
        if [[ "$(sha1sum "$model.part" | cut -d' ' -f1)" == "$model_sha1" ]]; then
            mv "$model.part" "$model"
        else
            rm -f "$model.part"
            echo "run: the downloaded model has the wrong checksum and was deleted" >&2
        fi
    else
        echo "run: could not download $model_url; Tavren will report the model as missing" >&2
    fi
fi

# The desktop lists Tavren and a browser's sign-in returns to it (tavren:// addresses).
bash scripts/register-desktop-entry.sh "$build_dir/bin/tavren" ||
    echo "run: could not register the desktop entry; sign-in in the browser cannot return" >&2

exec "$build_dir/bin/tavren" "$@"
