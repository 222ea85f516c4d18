"""Writes synthetic Parakeet and Moonshine models with realistic tensor shapes and random weights,
for the engine benchmark. They measure the engines' own overhead (sessions, tensors, decoder loop,
cache handling), not acoustic accuracy, and their compute is far below the real networks'.

Parakeet (TDT 0.6B layout): 128 features every 10 ms, 8x subsampling to 80 ms frames of width
1024, a prediction network with two 640-wide states, a joint over 1025 tokens + 5 durations whose
blank bias leaves roughly one token per few frames.
Moonshine (Tiny/Base layout): one hidden frame per 384 samples, width 288/416, 6/8 decoder layers
with 8 heads, self-attention over the growing cache, cross-attention over the encoder output,
a 32768-token vocabulary; the end token is suppressed so every run goes to the step limit.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, sys.argv[2])
from onnx_graph import BOOL, F32, I32, I64, Graph  # noqa: E402

rng = np.random.default_rng(1234)


def w(*shape, scale=None):
    scale = scale if scale is not None else 1.0 / np.sqrt(shape[0])
    return (rng.standard_normal(shape) * scale).astype(np.float32)


def parakeet(out):
    os.makedirs(out, exist_ok=True)
    # Feature extractor: framing convolution 400/160 -> 128 features, log magnitude.
    g = Graph("nemo128")
    wave = g.input("waveforms", F32, ["B", "N"])
    lens = g.input("waveforms_lens", I64, ["B"])
    x = g.op("Unsqueeze", wave, g.const([1], np.int64))
    feats = g.op("Conv", x, g.const(w(128, 1, 400, scale=0.05)), kernel_shape=[400], strides=[160])
    g.op("Log", g.op("Add", g.op("Abs", feats), g.const(1.0)), out="features")
    t = g.op("Gather", g.op("Shape", "features"), g.const([2], np.int64), axis=0)
    g.op("Expand", t, g.op("Shape", lens), out="features_lens")
    g.output("features", F32, ["B", 128, "T"])
    g.output("features_lens", I64, ["B"])
    g.save(os.path.join(out, "nemo128.onnx"))

    # Encoder: 8x subsampling to width 1024, then four 1024x1024 feed-forward layers.
    g = Graph("encoder")
    a = g.input("audio_signal", F32, ["B", 128, "T"])
    length = g.input("length", I64, ["B"])
    h = g.op("Conv", a, g.const(w(1024, 128, 8, scale=0.02)), kernel_shape=[8], strides=[8])
    h = g.op("Transpose", h, perm=[0, 2, 1])
    for _ in range(4):
        h = g.op("Add", h, g.op("Relu", g.op("MatMul", h, g.const(w(1024, 1024)))))
    g.op("Transpose", h, perm=[0, 2, 1], out="outputs")
    g.op("Div", length, g.const(8, np.int64), out="encoded_lengths")
    g.output("outputs", F32, ["B", 1024, "T8"])
    g.output("encoded_lengths", I64, ["B"])
    g.save(os.path.join(out, "encoder-model.onnx"))

    # Prediction network (two tanh layers over 640-wide states) and joint.
    g = Graph("decoder_joint")
    enc = g.input("encoder_outputs", F32, [1, 1024, 1])
    tgt = g.input("targets", I32, [1, 1])
    g.input("target_length", I32, [1])
    s1 = g.input("input_states_1", F32, [2, "B", 640])
    s2 = g.input("input_states_2", F32, [2, "B", 640])
    emb = g.op("Gather", g.const(w(1025, 640, scale=0.5)), g.op("Reshape", g.op("Cast", tgt, to=I64),
                                                                   g.const([1], np.int64)), axis=0)
    h = emb
    new1, new2 = [], []
    for layer in range(2):
        prev = g.op("Reshape", g.op("Gather", s1, g.const([layer], np.int64), axis=0), g.const([1, 640], np.int64))
        h = g.op("Tanh", g.op("Add", g.op("MatMul", h, g.const(w(640, 640))), g.op("MatMul", prev, g.const(w(640, 640)))))
        new1.append(g.op("Reshape", h, g.const([1, 1, 640], np.int64)))
        new2.append(g.op("Reshape", g.op("Mul", h, g.const(0.5)), g.const([1, 1, 640], np.int64)))
    g.op("Concat", *new1, axis=0, out="output_states_1")
    g.op("Concat", *new2, axis=0, out="output_states_2")
    frame = g.op("Reshape", enc, g.const([1, 1024], np.int64))
    joint = g.op("Relu", g.op("Add", g.op("MatMul", frame, g.const(w(1024, 640))), g.op("MatMul", h, g.const(w(640, 640)))))
    bias = np.zeros(1030, np.float32)
    bias[1024] = 1.6  # blank: most frames, with a token every few frames
    logits = g.op("Add", g.op("MatMul", joint, g.const(w(640, 1030))), g.const(bias))
    g.op("Reshape", logits, g.const([1, 1, 1, 1030], np.int64), out="outputs")
    g.output("outputs", F32, [1, 1, 1, 1030])
    g.output("output_states_1", F32, [2, "B", 640])
    g.output("output_states_2", F32, [2, "B", 640])
    g.save(os.path.join(out, "decoder_joint-model.onnx"))

    with open(os.path.join(out, "vocab.txt"), "w", encoding="utf-8") as f:
        for i in range(1024):
            f.write(f"\u2581w{i} {i}\n")
        f.write("<blk> 1024\n")


def moonshine(out, layers, width):
    os.makedirs(out, exist_ok=True)
    heads, head_width, vocab = 8, width // 8, 32768

    g = Graph("encoder")
    x = g.input("input_values", F32, [1, "N"])
    g.input("attention_mask", I64, [1, "N"])
    h = g.op("Conv", g.op("Unsqueeze", x, g.const([1], np.int64)), g.const(w(width, 1, 384, scale=0.05)),
             kernel_shape=[384], strides=[384])
    h = g.op("Transpose", h, perm=[0, 2, 1])
    for _ in range(layers):
        h = g.op("Add", h, g.op("Relu", g.op("MatMul", h, g.const(w(width, width)))))
    g.op("Identity", h, out="last_hidden_state")
    g.output("last_hidden_state", F32, [1, "T", width])
    g.save(os.path.join(out, "encoder_model.onnx"))

    g = Graph("decoder")
    ids = g.input("input_ids", I64, [1, 1])
    hidden = g.input("encoder_hidden_states", F32, [1, "T", width])
    flag = g.input("use_cache_branch", BOOL, [1])
    g.input("encoder_attention_mask", I64, [1, "N"])
    past = {}
    for i in range(layers):
        for kind in ("decoder", "encoder"):
            for kv in ("key", "value"):
                past[(i, kind, kv)] = g.input(f"past_key_values.{i}.{kind}.{kv}", F32, ["b", heads, f"s{kind}", head_width])

    def heads_of(graph, t):  # [1, S, width] -> [1, heads, S, head_width]
        r = graph.op("Reshape", t, graph.const([1, -1, heads, head_width], np.int64))
        return graph.op("Transpose", r, perm=[0, 2, 1, 3])

    cross_w = {(i, kv): g.const(w(width, width)) for i in range(layers) for kv in ("key", "value")}
    # Branch outputs: the cross-attention cache (computed at the first step, passed through later)
    # and the self-attention past (empty at the first step).
    first, cached = Graph("first"), Graph("cached")
    from onnx import helper
    branch_names = []
    for i in range(layers):
        for kv in ("key", "value"):
            branch_names.append(g.fresh(f"enc_{i}_{kv}"))
            first.outputs.append(helper.make_tensor_value_info(
                first.op("Identity", heads_of(first, first.op("MatMul", hidden, cross_w[(i, kv)]))), F32, None))
            cached.outputs.append(helper.make_tensor_value_info(
                cached.op("Identity", past[(i, "encoder", kv)]), F32, None))
        for kv in ("key", "value"):
            branch_names.append(g.fresh(f"dec_{i}_{kv}"))
            first.outputs.append(helper.make_tensor_value_info(
                first.op("Identity", first.const(np.zeros((1, heads, 0, head_width), np.float32))), F32, None))
            cached.outputs.append(helper.make_tensor_value_info(
                cached.op("Identity", past[(i, "decoder", kv)]), F32, None))
    g.op("If", g.op("Squeeze", flag, g.const([0], np.int64)), out=branch_names,
         then_branch=cached.graph(), else_branch=first.graph())

    def attend(q, k, v):
        scores = g.op("Mul", g.op("MatMul", q, g.op("Transpose", k, perm=[0, 1, 3, 2])),
                      g.const(np.float32(1.0 / np.sqrt(head_width))))
        ctx = g.op("MatMul", g.op("Softmax", scores, axis=-1), v)
        return g.op("Reshape", g.op("Transpose", ctx, perm=[0, 2, 1, 3]), g.const([1, 1, width], np.int64))

    x = g.op("Gather", g.const(w(vocab, width, scale=0.5)), ids, axis=0)  # [1, 1, width]
    for i in range(layers):
        enc_k, enc_v, dec_k, dec_v = branch_names[4 * i: 4 * i + 4]
        q = heads_of(g, g.op("MatMul", x, g.const(w(width, width))))
        k_all = g.op("Concat", dec_k, heads_of(g, g.op("MatMul", x, g.const(w(width, width)))), axis=2,
                     out=f"present.{i}.decoder.key")
        v_all = g.op("Concat", dec_v, heads_of(g, g.op("MatMul", x, g.const(w(width, width)))), axis=2,
                     out=f"present.{i}.decoder.value")
        x = g.op("Add", x, g.op("MatMul", attend(q, k_all, v_all), g.const(w(width, width))))
        q2 = heads_of(g, g.op("MatMul", x, g.const(w(width, width))))
        x = g.op("Add", x, g.op("MatMul", attend(q2, enc_k, enc_v), g.const(w(width, width))))
        ff = g.op("Relu", g.op("MatMul", x, g.const(w(width, 4 * width))))
        x = g.op("Add", x, g.op("MatMul", ff, g.const(w(4 * width, width))))
        g.op("Identity", enc_k, out=f"present.{i}.encoder.key")
        g.op("Identity", enc_v, out=f"present.{i}.encoder.value")
        for kind in ("decoder", "encoder"):
            for kv in ("key", "value"):
                g.output(f"present.{i}.{kind}.{kv}", F32, ["b", heads, f"p{kind}{i}{kv}", head_width])
    bias = np.zeros(vocab, np.float32)
    bias[2] = -1e4  # never the end token: every run goes to the step limit
    g.op("Add", g.op("MatMul", x, g.const(w(width, vocab))), g.const(bias), out="logits")
    g.output("logits", F32, [1, 1, vocab])
    g.save(os.path.join(out, "decoder_model_merged.onnx"))

    doc = {"added_tokens": [{"id": i, "special": True} for i in range(3)],
           "model": {"vocab": {**{f"\u2581t{i}": i for i in range(3, vocab)}, "<unk>": 0, "<s>": 1, "</s>": 2}}}
    with open(os.path.join(out, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(doc, f)


if __name__ == "__main__":
    root = sys.argv[1]
    parakeet(os.path.join(root, "parakeet"))
    moonshine(os.path.join(root, "moonshine_tiny"), 6, 288)
    moonshine(os.path.join(root, "moonshine_base"), 8, 416)
    open(os.path.join(root, "models.stamp"), "w").close()
