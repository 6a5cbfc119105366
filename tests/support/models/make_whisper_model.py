#!/usr/bin/python3
"""Writes a random-weight Whisper model in the ggml format that whisper.cpp 1.9.1 loads.

No real weights can be fetched where the tests run, so tests and benchmarks use generated models:
they exercise loading, encoding and decoding for real, and emit arbitrary text.

Loader requirements (whisper.cpp src/whisper.cpp, whisper_model_load):
  - n_vocab >= 51864 (special token ids are fixed); 51865 makes the model multilingual.
  - The stored vocabulary may be shorter than n_vocab (the loader adds the special tokens) but must
    contain the single-space token, which the decoder suppresses by name.
  - n_mels x 201 mel filters (80, or 128 for large-v3).
  - f16 matrices: an all-f32 model aborts inside whisper_full.

Run it with Debian's /usr/bin/python3, which sees python3-numpy.
"""

import argparse
import struct
import sys

import numpy as np

GGML_MAGIC = 0x67676D6C
F32, F16 = 0, 1
N_MELS = 80
N_FFT_BINS = 201  # n_fft 400 / 2 + 1
SAMPLE_RATE = 16000
N_AUDIO_CTX = 1500  # 30 s of 10 ms frames, halved by the second convolution
N_TEXT_CTX = 448
N_VOCAB_MULTILINGUAL = 51865
N_TEXT_TOKENS = 50257  # the stored vocabulary of a multilingual model: ids 0..50256
SPACE_TOKEN_ID = 220

SMALL = dict(state=8, heads=2, audio_layers=1, text_layers=1)
REAL_TINY = dict(state=384, heads=6, audio_layers=4, text_layers=4)


def mel_filters(n_mels=N_MELS):
    """A triangular mel filterbank of Whisper's shape (n_mels x 201)."""

    def hz_to_mel(hz):
        return 2595.0 * np.log10(1.0 + hz / 700.0)

    def mel_to_hz(mel):
        return 700.0 * (10.0 ** (mel / 2595.0) - 1.0)

    fft_freqs = np.linspace(0.0, SAMPLE_RATE / 2, N_FFT_BINS)
    mel_points = np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), n_mels + 2)
    hz_points = mel_to_hz(mel_points)
    filters = np.zeros((n_mels, N_FFT_BINS), dtype=np.float32)
    for m in range(n_mels):
        left, centre, right = hz_points[m], hz_points[m + 1], hz_points[m + 2]
        rising = (fft_freqs - left) / (centre - left)
        falling = (right - fft_freqs) / (right - centre)
        filters[m] = np.maximum(0.0, np.minimum(rising, falling))
        filters[m] *= 2.0 / (right - left)  # slaney-style area normalisation
    return filters


def vocabulary():
    """Token byte strings for ids 0..50256: the single space at its usual id, words elsewhere."""
    tokens = [b" w%d" % i for i in range(N_TEXT_TOKENS)]
    tokens[SPACE_TOKEN_ID] = b" "
    return tokens


def tensor_specs(n_vocab, state, audio_layers, text_layers, n_mels=N_MELS):
    """(name, numpy shape, stored type, initialisation) in the loader's naming.

    Shapes are numpy (row-major) shapes; ggml's ne[] is their reverse. Positional embeddings and
    the convolution biases stay f32 like every 1-D tensor; the other matrices are f16.
    """
    s = state
    specs = [
        ("encoder.positional_embedding", (N_AUDIO_CTX, s), F32, "weight"),
        ("encoder.conv1.weight", (s, n_mels, 3), F16, "weight"),
        ("encoder.conv1.bias", (s, 1), F32, "zero"),
        ("encoder.conv2.weight", (s, s, 3), F16, "weight"),
        ("encoder.conv2.bias", (s, 1), F32, "zero"),
        ("encoder.ln_post.weight", (s,), F32, "one"),
        ("encoder.ln_post.bias", (s,), F32, "zero"),
    ]

    def block(prefix, attn_names):
        out = [
            (f"{prefix}.mlp_ln.weight", (s,), F32, "one"),
            (f"{prefix}.mlp_ln.bias", (s,), F32, "zero"),
            (f"{prefix}.mlp.0.weight", (4 * s, s), F16, "weight"),
            (f"{prefix}.mlp.0.bias", (4 * s,), F32, "zero"),
            (f"{prefix}.mlp.2.weight", (s, 4 * s), F16, "weight"),
            (f"{prefix}.mlp.2.bias", (s,), F32, "zero"),
        ]
        for attn in attn_names:
            out += [
                (f"{prefix}.{attn}_ln.weight", (s,), F32, "one"),
                (f"{prefix}.{attn}_ln.bias", (s,), F32, "zero"),
                (f"{prefix}.{attn}.query.weight", (s, s), F16, "weight"),
                (f"{prefix}.{attn}.query.bias", (s,), F32, "zero"),
                (f"{prefix}.{attn}.key.weight", (s, s), F16, "weight"),
                (f"{prefix}.{attn}.value.weight", (s, s), F16, "weight"),
                (f"{prefix}.{attn}.value.bias", (s,), F32, "zero"),
                (f"{prefix}.{attn}.out.weight", (s, s), F16, "weight"),
                (f"{prefix}.{attn}.out.bias", (s,), F32, "zero"),
            ]
        return out

    for i in range(audio_layers):
        specs += block(f"encoder.blocks.{i}", ["attn"])
    specs += [
        ("decoder.positional_embedding", (N_TEXT_CTX, s), F32, "weight"),
        ("decoder.token_embedding.weight", (n_vocab, s), F16, "weight"),
        ("decoder.ln.weight", (s,), F32, "one"),
        ("decoder.ln.bias", (s,), F32, "zero"),
    ]
    for i in range(text_layers):
        specs += block(f"decoder.blocks.{i}", ["attn", "cross_attn"])
    return specs


def end_at_once(name, data, n_vocab, state):
    """Makes the end-of-text token win every decoding step.

    Random weights make the decoder ramble: every window runs to the token limit through all
    temperature fallbacks, seconds per call. With the final layer norm reduced to its bias and
    that bias aligned with the end-of-text embedding, each call decodes one token and returns
    no text, which is what tests of the code around the engine need.
    """
    direction = np.zeros(state)
    direction[0] = 1.0
    eot = 50257 if n_vocab >= N_VOCAB_MULTILINGUAL else 50256
    if name == "decoder.ln.weight":
        return np.zeros_like(data)
    if name == "decoder.ln.bias":
        return direction
    if name == "decoder.token_embedding.weight":
        data = data.copy()
        data[eot] = 20.0 * direction
    return data


ONE_WORD_TOKEN_ID = 1000
ONE_WORD = b" benchmark"


def says_one_word(name, data, n_vocab, state, text_layers):
    """Makes every call decode one fixed word and then end-of-text, whatever the audio.

    Benchmarks of the whole road need text to come out (an empty result inserts nothing) without
    the rambling of random weights. The decoder blocks add nothing to the residual stream and
    the decoder has no positions, so the final layer norm sees only the embedding of the input
    token: after the prompt's last token (no-timestamps) it points at the word, after the word
    at end-of-text. The encoder keeps its random weights and costs what tiny's costs.
    """
    multilingual = n_vocab >= N_VOCAB_MULTILINGUAL
    eot = 50257 if multilingual else 50256
    no_timestamps = 50362 + (n_vocab - 51765 - 1 - 98 if multilingual else 0)
    u = np.array([1.0 if i % 2 == 0 else -1.0 for i in range(state)])
    v = np.array([1.0 if i % 4 < 2 else -1.0 for i in range(state)])  # zero mean, orthogonal to u
    silent = {"decoder.positional_embedding"}
    for i in range(text_layers):
        for part in ("attn.out", "cross_attn.out", "mlp.2"):
            silent.add(f"decoder.blocks.{i}.{part}.weight")
    if name in silent:
        return np.zeros_like(data)
    if name == "decoder.token_embedding.weight":
        data = data.copy()
        data[no_timestamps] = u
        data[ONE_WORD_TOKEN_ID] = 2.0 * u + v
        data[eot] = 10.0 * v
    return data


def write_model(path, n_vocab, state, heads, audio_layers, text_layers, seed, ends_at_once=False,
                one_word=False, n_mels=N_MELS):
    if state % heads != 0:
        raise SystemExit(f"state {state} is not a multiple of heads {heads}")
    if n_vocab < 51864:
        raise SystemExit("whisper.cpp needs n_vocab >= 51864")
    rng = np.random.default_rng(seed)
    with open(path, "wb") as out:
        out.write(struct.pack("<I", GGML_MAGIC))
        out.write(struct.pack("<11i", n_vocab, N_AUDIO_CTX, state, heads, audio_layers,
                              N_TEXT_CTX, state, heads, text_layers, n_mels, F16))
        filters = mel_filters(n_mels)
        out.write(struct.pack("<2i", *filters.shape))
        out.write(filters.astype("<f4").tobytes())
        tokens = vocabulary()
        if one_word:
            tokens[ONE_WORD_TOKEN_ID] = ONE_WORD
        out.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            out.write(struct.pack("<I", len(token)))
            out.write(token)
        for name, shape, ttype, init in tensor_specs(n_vocab, state, audio_layers, text_layers,
                                                     n_mels):
            if init == "zero":
                data = np.zeros(shape)
            elif init == "one":
                data = np.ones(shape)
            else:
                data = rng.normal(0.0, 0.02, size=shape)
            if ends_at_once:
                data = end_at_once(name, data, n_vocab, state)
            if one_word:
                data = says_one_word(name, data, n_vocab, state, text_layers)
            data = data.astype("<f2" if ttype == F16 else "<f4")
            encoded = name.encode()
            out.write(struct.pack("<3i", len(shape), len(encoded), ttype))
            out.write(struct.pack(f"<{len(shape)}i", *reversed(shape)))
            out.write(encoded)
            out.write(data.tobytes())


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="path of the model file to write")
    parser.add_argument("--real-tiny", action="store_true",
                        help="use the dimensions of Whisper tiny (~78 MB) instead of the smallest")
    parser.add_argument("--state", type=int, help="width of the encoder and decoder")
    parser.add_argument("--heads", type=int, help="attention heads")
    parser.add_argument("--audio-layers", type=int, help="encoder layers")
    parser.add_argument("--text-layers", type=int, help="decoder layers")
    parser.add_argument("--n-vocab", type=int, default=N_VOCAB_MULTILINGUAL,
                        help="vocabulary size (51865: multilingual)")
    parser.add_argument("--mels", type=int, default=N_MELS, choices=(80, 128),
                        help="mel bins (128: the large-v3 front end)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random weights")
    parser.add_argument("--ends-at-once", action="store_true",
                        help="make every decoding step produce end-of-text (fast, empty text)")
    parser.add_argument("--one-word", action="store_true",
                        help="make every call decode the word 'benchmark' and end (benchmarks)")
    args = parser.parse_args(argv)
    if args.one_word and args.ends_at_once:
        parser.error("--one-word and --ends-at-once exclude each other")

    dims = dict(REAL_TINY if args.real_tiny else SMALL)
    for key in ("state", "heads", "audio_layers", "text_layers"):
        if getattr(args, key) is not None:
            dims[key] = getattr(args, key)
    write_model(args.output, args.n_vocab, dims["state"], dims["heads"], dims["audio_layers"],
                dims["text_layers"], args.seed, args.ends_at_once, args.one_word, args.mels)


if __name__ == "__main__":
    main(sys.argv[1:])
