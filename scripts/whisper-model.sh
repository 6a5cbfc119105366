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

# Whether a file is a whole Whisper model, by the rules Tavren applies before it records, which
# are whisper.cpp's loader's: the header values, the mel filters, the vocabulary and every tensor
# record up to the file's end, each named and shaped as the header implies, seeking over the
# weights (an empty file, an error page, an interrupted copy, a header alone or another model's
# file is not). Debian's python3, no modules beyond its own.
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
# The weight type of a file type (ftype); the others are no weight type Tavren takes.
WEIGHT_TYPES = {1: 1, 2: 2, 3: 3, 7: 8, 8: 6, 9: 7, 10: 10, 11: 11, 12: 12, 13: 13, 14: 14,
                24: 30}
F32, F16 = 0, 1
# whisper.cpp's languages; a multilingual header has n_vocab - 51766 language tokens.
LANGUAGES = 100
FIRST_LANGUAGE_TOKEN = 50259


def expected_tensors(vocab, state, audio_layers, text_layers, mels, weight):
    """name: (ggml extents padded to 4, type), as whisper.cpp's loader creates them."""
    s = state
    table = {
        "encoder.positional_embedding": ((s, 1500), F32),
        "encoder.conv1.weight": ((3, mels, s), F16),
        "encoder.conv1.bias": ((1, s), F32),
        "encoder.conv2.weight": ((3, s, s), F16),
        "encoder.conv2.bias": ((1, s), F32),
        "encoder.ln_post.weight": ((s,), F32),
        "encoder.ln_post.bias": ((s,), F32),
        "decoder.positional_embedding": ((s, 448), F32),
        "decoder.token_embedding.weight": ((s, vocab), weight),
        "decoder.ln.weight": ((s,), F32),
        "decoder.ln.bias": ((s,), F32),
    }

    def block(prefix, parts):
        table.update({
            prefix + "mlp_ln.weight": ((s,), F32), prefix + "mlp_ln.bias": ((s,), F32),
            prefix + "mlp.0.weight": ((s, 4 * s), weight), prefix + "mlp.0.bias": ((4 * s,), F32),
            prefix + "mlp.2.weight": ((4 * s, s), weight), prefix + "mlp.2.bias": ((s,), F32)})
        for part in parts:
            p = prefix + part
            table.update({
                p + "_ln.weight": ((s,), F32), p + "_ln.bias": ((s,), F32),
                p + ".query.weight": ((s, s), weight), p + ".query.bias": ((s,), F32),
                p + ".key.weight": ((s, s), weight), p + ".value.weight": ((s, s), weight),
                p + ".value.bias": ((s,), F32), p + ".out.weight": ((s, s), weight),
                p + ".out.bias": ((s,), F32)})

    for i in range(audio_layers):
        block("encoder.blocks.%d." % i, ["attn"])
    for i in range(text_layers):
        block("decoder.blocks.%d." % i, ["attn", "cross_attn"])
    return {name: (tuple(extents) + (1,) * (4 - len(extents)), kind)
            for name, (extents, kind) in table.items()}


def data_bytes(extents, kind):
    block, block_bytes = TYPES[kind]
    if extents[0] % block:
        return None
    size = extents[0] // block * block_bytes
    for extent in extents[1:]:
        size *= extent
    return size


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
          and 1 <= audio_state <= 8192 and text_state == audio_state
          and 1 <= audio_heads <= 128 and 1 <= text_heads <= 128
          and audio_state % audio_heads == 0 and text_state % text_heads == 0
          and 1 <= audio_layers <= 64 and 1 <= text_layers <= 64 and mels in (80, 128))
    # All-f32 files abort in the recogniser.
    base = ftype % 1000 if ftype >= 0 else -1
    if not ok or base not in WEIGHT_TYPES:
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
    languages = vocab - 51766
    if vocab >= 51865 and languages > LANGUAGES and count < FIRST_LANGUAGE_TOKEN + languages:
        return False
    expected = expected_tensors(vocab, audio_state, audio_layers, text_layers, mels,
                                WEIGHT_TYPES[base])
    if any(data_bytes(*tensor) is None for tensor in expected.values()):
        return False
    # The loader stops at a record header it cannot read whole.
    while size - f.tell() >= 12:
        dims, name_length, kind = ints(3)
        if not 1 <= dims <= 4 or not 1 <= name_length <= 512 or kind not in TYPES:
            return False
        extents = ints(dims) + (1,) * (4 - dims)
        name = f.read(name_length).decode("latin-1")
        if name not in expected:
            return False
        shape, expected_kind = expected.pop(name)
        if extents != shape:
            return False
        # The loader reads the created tensor's bytes; the stored type must give as many.
        elements = extents[0] * extents[1] * extents[2] * extents[3]
        wanted = data_bytes(shape, expected_kind)
        if elements * TYPES[kind][1] // TYPES[expected_kind][0] != wanted:
            return False
        skip(wanted)
    return not expected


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
# The topmost folder the download makes: a download that fails leaves none of them (an empty model
# folder would be installed with the rest), unless it keeps a part to resume from.
made=
folder=$(dirname "$model")
while [[ ! -e "$folder" ]]; do
    made=$folder
    folder=$(dirname "$folder")
done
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
if [[ -n "$made" && ! -s "$model.part" ]]; then
    rm -f "$model.part"
    folder=$(dirname "$model")
    while rmdir "$folder" 2>/dev/null && [[ "$folder" != "$made" ]]; do
        folder=$(dirname "$folder")
    done
fi
echo "run: Tavren will report the model as missing; put ggml-tiny.bin into $(dirname "$user_model")" >&2
