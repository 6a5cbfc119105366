#!/usr/bin/python3
"""Writes a random-weight Parakeet TDT model in the ggml format that whisper.cpp 1.9.1 loads.

No real weights can be fetched where the tests run, so tests and benchmarks use generated models.
Unlike whisper.cpp's own test-model script (random mel filters and window: the features become
NaN and the decoder emits only blanks), this one writes a real mel filterbank, a Hann window and
a small SentencePiece-style vocabulary, and biases the joint network so that random weights
produce text. The text is arbitrary.

Layout (whisper.cpp src/parakeet.cpp, parakeet_model_load): magic, 15 int32 hyper-parameters,
mel filters (n_mels x n_fft/2+1), the window, the TDT durations, the vocabulary, then tensor
records. Matrices use the file's weight type (f16 or q8_0), the rest f32.

  --real-v3   the dimensions of Parakeet TDT 0.6B v3 (q8_0: ~0.67 GB, f16: ~1.26 GB); benchmarks only.

Run it with Debian's /usr/bin/python3, which sees python3-numpy.
"""

import argparse
import struct
import sys

import numpy as np

GGML_MAGIC = 0x67676D6C
TYPE_F32, TYPE_F16, TYPE_Q8_0, TYPE_I32 = 0, 1, 8, 26
FTYPE = {"f32": (0, TYPE_F32), "f16": (1, TYPE_F16), "q8_0": (7, TYPE_Q8_0)}
SAMPLE_RATE = 16000
WINDOW = 400  # 25 ms
SPM_SPACE = "\u2581"

SMALL = dict(n_vocab=64, n_audio_ctx=3200, state=32, heads=2, layers=1, mels=128, n_fft=512,
             subsampling=8, channels=8, kernel=9, pred_dim=32, pred_layers=1, durations=5,
             max_tokens=5)
REAL_V3 = dict(n_vocab=8192, n_audio_ctx=5000, state=1024, heads=8, layers=24, mels=128,
               n_fft=512, subsampling=8, channels=256, kernel=9, pred_dim=640, pred_layers=2,
               durations=5, max_tokens=10)


def mel_filters(n_mels, n_fft):
    """A slaney-normalised triangular mel filterbank: non-negative, so the log stays finite."""

    def hz_to_mel(hz):
        return 2595.0 * np.log10(1.0 + hz / 700.0)

    def mel_to_hz(mel):
        return 700.0 * (10.0 ** (mel / 2595.0) - 1.0)

    bins = n_fft // 2 + 1
    fft_freqs = np.linspace(0.0, SAMPLE_RATE / 2, bins)
    hz_points = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), n_mels + 2))
    filters = np.zeros((n_mels, bins), dtype=np.float32)
    for m in range(n_mels):
        left, centre, right = hz_points[m], hz_points[m + 1], hz_points[m + 2]
        rising = (fft_freqs - left) / (centre - left)
        falling = (right - fft_freqs) / (right - centre)
        filters[m] = np.maximum(0.0, np.minimum(rising, falling)) * (2.0 / (right - left))
    return filters


def vocabulary(n_vocab):
    """<unk>, then word-start pieces and plain letters, like a SentencePiece vocabulary."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    pieces = ["<unk>"]
    i = 0
    while len(pieces) < n_vocab:
        word = letters[i % 26] + (letters[(i // 26) % 26] if i >= 26 else "")
        pieces.append((SPM_SPACE + word) if i % 2 == 0 else word)
        i += 1
    return pieces


class Writer:
    def __init__(self, out, rng, wtype):
        self.out, self.rng, self.wtype = out, rng, wtype

    def header(self, ne, name, ttype):
        encoded = name.encode()
        self.out.write(struct.pack("<3i", len(ne), len(encoded), ttype))
        self.out.write(struct.pack(f"<{len(ne)}i", *ne))
        self.out.write(encoded)

    def f32(self, name, data):
        data = np.asarray(data, dtype="<f4")
        self.header(tuple(reversed(data.shape)), name, TYPE_F32)
        self.out.write(data.tobytes())

    def matrix(self, name, shape, scale=None):
        """A weight matrix in the file's weight type; numpy shape (rows, cols)."""
        rows, cols = shape
        std = scale if scale is not None else 1.0 / np.sqrt(cols)
        if self.wtype == TYPE_Q8_0:
            if cols % 32:
                raise SystemExit(f"{name}: {cols} columns do not fill q8_0 blocks")
            self.header((cols, rows), name, TYPE_Q8_0)
            blocks = rows * cols // 32
            # Each block: an f16 scale, then 32 int8 values. Written in slices to bound memory.
            per_slice = 1 << 18
            for start in range(0, blocks, per_slice):
                n = min(per_slice, blocks - start)
                block = np.empty(n, dtype=[("d", "<f2"), ("q", "i1", 32)])
                block["d"] = np.float16(std * 3.0 / 127.0)
                block["q"] = self.rng.integers(-127, 128, size=(n, 32), dtype=np.int8)
                self.out.write(block.tobytes())
        elif self.wtype == TYPE_F16:
            self.header((cols, rows), name, TYPE_F16)
            for start in range(0, rows, 1024):
                part = self.rng.standard_normal((min(1024, rows - start), cols), dtype=np.float32)
                self.out.write((part * std).astype("<f2").tobytes())
        else:
            self.f32(name, self.rng.standard_normal(shape, dtype=np.float32) * std)

    def normal(self, shape, std):
        return self.rng.standard_normal(shape, dtype=np.float32) * std


def write_model(path, dims, weight_type, seed):
    d = dims
    if d["state"] % d["heads"]:
        raise SystemExit("state must be a multiple of heads")
    ftype, wtype = FTYPE[weight_type]
    rng = np.random.default_rng(seed)
    n_vocab = d["n_vocab"]
    state, heads, ch, pred = d["state"], d["heads"], d["channels"], d["pred_dim"]
    with open(path, "wb") as out:
        w = Writer(out, rng, wtype)
        out.write(struct.pack("<I", GGML_MAGIC))
        out.write(struct.pack("<15i", n_vocab, d["n_audio_ctx"], state, heads, d["layers"],
                              d["mels"], ftype, d["n_fft"], d["subsampling"], ch, d["kernel"],
                              pred, d["pred_layers"], d["durations"], d["max_tokens"]))
        filters = mel_filters(d["mels"], d["n_fft"])
        out.write(struct.pack("<2i", *filters.shape))
        out.write(filters.astype("<f4").tobytes())
        window = np.hanning(WINDOW + 1)[:-1].astype("<f4")  # periodic Hann
        out.write(struct.pack("<i", WINDOW))
        out.write(window.tobytes())
        out.write(struct.pack(f"<{d['durations']}I", *range(d["durations"])))
        pieces = vocabulary(n_vocab)
        out.write(struct.pack("<i", len(pieces)))
        for piece in pieces:
            encoded = piece.encode()
            out.write(struct.pack("<i", len(encoded)))
            out.write(encoded)

        pre_features = (d["mels"] // d["subsampling"]) * ch
        w.matrix("encoder.pre_encode.out.weight", (state, pre_features))
        w.f32("encoder.pre_encode.out.bias", np.zeros(state))
        for conv in (0, 2, 5):
            w.f32(f"encoder.pre_encode.conv.{conv}.weight", w.normal((ch, 1, 3, 3), 1.0 / 3.0))
            w.f32(f"encoder.pre_encode.conv.{conv}.bias", np.zeros((1, ch, 1, 1)))
            if conv == 0:
                continue
            pointwise = conv + 1
            w.f32(f"encoder.pre_encode.conv.{pointwise}.weight",
                  w.normal((ch, ch, 1, 1), 1.0 / np.sqrt(ch)))
            w.f32(f"encoder.pre_encode.conv.{pointwise}.bias", np.zeros((1, ch, 1, 1)))

        for i in range(d["layers"]):
            p = f"encoder.layers.{i}"
            for ff in ("1", "2"):
                w.f32(f"{p}.norm_feed_forward{ff}.weight", np.ones(state))
                w.f32(f"{p}.norm_feed_forward{ff}.bias", np.zeros(state))
                w.matrix(f"{p}.feed_forward{ff}.linear1.weight", (4 * state, state))
                w.matrix(f"{p}.feed_forward{ff}.linear2.weight", (state, 4 * state))
                if ff == "2":
                    continue
                w.f32(f"{p}.norm_conv.weight", np.ones(state))
                w.f32(f"{p}.norm_conv.bias", np.zeros(state))
                w.matrix(f"{p}.conv.pointwise_conv1.weight", (2 * state, state))
                w.f32(f"{p}.conv.depthwise_conv.weight",
                      w.normal((state, d["kernel"]), 1.0 / np.sqrt(d["kernel"])))
                w.f32(f"{p}.conv.batch_norm.weight", np.ones(state))
                w.f32(f"{p}.conv.batch_norm.bias", np.zeros(state))
                w.f32(f"{p}.conv.batch_norm.running_mean", np.zeros(state))
                w.f32(f"{p}.conv.batch_norm.running_var", np.ones(state))
                w.header((1,), f"{p}.conv.batch_norm.num_batches_tracked", TYPE_I32)
                out.write(struct.pack("<i", 0))
                w.matrix(f"{p}.conv.pointwise_conv2.weight", (state, state))
                w.f32(f"{p}.norm_self_att.weight", np.ones(state))
                w.f32(f"{p}.norm_self_att.bias", np.zeros(state))
                w.f32(f"{p}.self_attn.pos_bias_u", w.normal((heads, state // heads), 0.02))
                w.f32(f"{p}.self_attn.pos_bias_v", w.normal((heads, state // heads), 0.02))
                for proj in ("q", "k", "v", "out", "pos"):
                    w.matrix(f"{p}.self_attn.linear_{proj}.weight", (state, state))
            w.f32(f"{p}.norm_out.weight", np.ones(state))
            w.f32(f"{p}.norm_out.bias", np.zeros(state))

        w.matrix("decoder.prediction.embed.weight", (n_vocab + 1, pred), scale=1.0)
        for i in range(d["pred_layers"]):
            base = "decoder.prediction.dec_rnn.lstm"
            w.matrix(f"{base}.weight_ih_l{i}", (4 * pred, pred))
            w.matrix(f"{base}.weight_hh_l{i}", (4 * pred, pred))
            w.f32(f"{base}.bias_h_l{i}", np.zeros(4 * pred))

        w.matrix("joint.pred.weight", (pred, pred))
        w.f32("joint.pred.bias", np.zeros(pred))
        w.matrix("joint.enc.weight", (pred, state))
        w.f32("joint.enc.bias", np.zeros(pred))
        joint_out = n_vocab + 1 + d["durations"]
        w.matrix("joint.joint_net.2.weight", (joint_out, pred), scale=2.0 / np.sqrt(pred))
        # Token logits first, then the blank, then the durations. <unk> never wins; the blank
        # wins often enough that the text stays short; durations favour moving on.
        bias = np.zeros(joint_out, dtype=np.float32)
        bias[0] = -30.0
        bias[n_vocab] = 1.0
        bias[n_vocab + 1] = -30.0  # duration 0 would decode several tokens on one frame
        w.f32("joint.joint_net.2.bias", bias)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="path of the model file to write")
    parser.add_argument("--real-v3", action="store_true",
                        help="use the dimensions of Parakeet TDT 0.6B v3 instead of the smallest")
    parser.add_argument("--weights", choices=sorted(FTYPE), default=None,
                        help="weight type of the matrices (default: f16 small, q8_0 real)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random weights")
    args = parser.parse_args(argv)
    dims = REAL_V3 if args.real_v3 else SMALL
    weights = args.weights or ("q8_0" if args.real_v3 else "f16")
    write_model(args.output, dims, weights, args.seed)


if __name__ == "__main__":
    main(sys.argv[1:])
