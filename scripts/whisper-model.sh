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

# Whether a file is a whole Whisper model, by the rules Tavren applies before it records: the
# header values, the mel filters, the vocabulary and every tensor record up to the file's end,
# seeking over the weights (an empty file, an error page, an interrupted copy, a header alone or
# another model's file is not). Debian's python3, no modules beyond its own.
is_model() {
    [[ -f "$1" && -r "$1" ]] || return 1
    /usr/bin/python3 - "$1" <<'PYTHON'
import os, struct, sys

# ggml tensor types: (elements per block, bytes per block). Types not listed (the IQ
# quantisations, never used for Whisper) count as damaged here; Tavren itself knows them all.
TYPES = {0: (1, 4), 1: (1, 2), 2: (32, 18), 3: (32, 20), 6: (32, 22), 7: (32, 24),
         8: (32, 34), 9: (32, 36), 10: (256, 84), 11: (256, 110), 12: (256, 144),
         13: (256, 176), 14: (256, 210), 15: (256, 292), 24: (1, 1), 25: (1, 2), 26: (1, 4),
         27: (1, 8), 28: (1, 8), 30: (1, 2)}


def check(f, size):
    def ints(n):
        data = f.read(4 * n)
        if len(data) != 4 * n:
            raise ValueError("truncated")
        return struct.unpack("<%di" % n, data)

    def skip(n):
        if n > size - f.tell():
            raise ValueError("truncated")
        f.seek(n, os.SEEK_CUR)

    if f.read(4) != b"lmgg":
        return False
    (vocab, audio_ctx, audio_state, audio_heads, audio_layers, text_ctx, text_state,
     text_heads, text_layers, mels, ftype) = ints(11)
    ok = (51864 <= vocab <= 52000 and audio_ctx == 1500 and text_ctx == 448
          and 1 <= audio_state <= 8192 and 1 <= text_state <= 8192
          and 1 <= audio_heads <= 128 and 1 <= text_heads <= 128
          and audio_state % audio_heads == 0 and text_state % text_heads == 0
          and 1 <= audio_layers <= 64 and 1 <= text_layers <= 64 and mels in (80, 128))
    base = ftype % 1000 if ftype >= 0 else -1
    # All-f32 files abort in the recogniser; 4 to 6 and past 27 are no weight type.
    if not ok or base < 1 or 4 <= base <= 6 or base > 27:
        return False
    if ints(2) != (mels, 201):
        return False
    skip(mels * 201 * 4)
    (count,) = ints(1)
    if not 0 <= count <= vocab:
        return False
    for _ in range(count):
        (length,) = struct.unpack("<I", f.read(4))
        if length > 1024:
            return False
        skip(length)
    tensors = 0
    while f.tell() < size:
        dims, name_length, kind = ints(3)
        if not 1 <= dims <= 4 or not 1 <= name_length <= 512 or kind not in TYPES:
            return False
        elements = 1
        for extent in ints(dims):
            if extent < 1:
                return False
            elements *= extent
        block, block_bytes = TYPES[kind]
        if elements % block:
            return False
        skip(name_length)
        skip(elements // block * block_bytes)
        tensors += 1
    return tensors == 7 + 15 * audio_layers + 4 + 24 * text_layers


try:
    with open(sys.argv[1], "rb") as f:
        size = os.fstat(f.fileno()).st_size
        sys.exit(0 if check(f, size) else 1)
except (OSError, ValueError, struct.error):
    sys.exit(1)
PYTHON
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
