#!/usr/bin/env bash
# Puts the shipped Whisper model (multilingual tiny) into a resource folder unless Tavren has one
# already: there, or in the user's data folder, where the models page and the user put it.
# A failed download is not fatal: Tavren starts, reports the model missing and shows where it goes.
# Usage: whisper-model.sh RESOURCE_DIR
set -euo pipefail

relative="Models/Whisper/openai_whisper-tiny/ggml-tiny.bin"
model="$1/$relative"
# The data folder as Tavren finds it: $XDG_DATA_HOME when it is an absolute path, else
# ~/.local/share.
data_home=${XDG_DATA_HOME:-}
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
user_model="$data_home/Tavren/$relative"
model_url=${TAVREN_WHISPER_MODEL_URL:-https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin}
# SHA-1 published by whisper.cpp (models/README.md). A damaged model file would crash the
# recogniser, so only a verified download is put in place.
model_sha1="bd577a113a864445d4c299885e0cb97d4ba92b5f"

# A ggml model starts with the magic "lmgg"; an empty file or a saved error page does not.
is_model() {
    [[ -f "$1" && "$(head -c 4 "$1" 2>/dev/null)" == "lmgg" ]]
}

if is_model "$model"; then
    exit 0
fi
if is_model "$user_model"; then
    echo "run: using the Whisper model in $user_model"
    exit 0
fi
mkdir -p "$(dirname "$model")"
echo "run: downloading the Whisper tiny model"
if curl --fail --location --silent --show-error --connect-timeout 10 --speed-limit 1024 --speed-time 30 \
    --continue-at - --output "$model.part" "$model_url"; then
    if [[ "$(sha1sum "$model.part" | cut -d' ' -f1)" == "$model_sha1" ]]; then
        mv "$model.part" "$model"
        exit 0
    fi
    rm -f "$model.part"
    echo "run: the downloaded model has the wrong checksum and was deleted" >&2
else
    echo "run: could not download $model_url" >&2
fi
echo "run: Tavren will report the model as missing; put ggml-tiny.bin into $(dirname "$user_model")" >&2
