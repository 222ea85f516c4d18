#!/usr/bin/python3
"""Writes each harness's small seed corpus into OUT/<harness>/ (one file per seed)."""
import json
import math
import struct
import sys
from pathlib import Path


def wav(rate, channels, bits, tag, samples, extensible=False):
    width = bits // 8
    if tag == 3:
        data = b"".join(struct.pack("<f", s) for s in samples)
    else:
        kind = {16: "<h", 32: "<i", 8: "<B"}[bits]
        scale = {16: 32767, 32: 2**31 - 1, 8: 127}[bits]
        data = b"".join(struct.pack(kind, int(s * scale) + (128 if bits == 8 else 0)) for s in samples)
    align = channels * width
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * align, align, bits)
    if extensible:
        fmt += struct.pack("<HHI", 22, bits, 0) + struct.pack("<I", tag) + bytes.fromhex("000010008000" "00aa00389b71")
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def tone(n, channels):
    return [0.6 * math.sin(i * 0.3 + c) for i in range(n) for c in range(channels)]


def whisper_header():
    hparams = [51864, 4, 8, 2, 1, 16, 8, 2, 1, 1, 1]  # tiny, one mel band, f16 weights
    body = struct.pack("<I", 0x67676D6C) + struct.pack("<11i", *hparams)
    body += struct.pack("<ii", 1, 201) + b"\0" * (201 * 4)
    body += struct.pack("<i", 2) + struct.pack("<I", 1) + b"!" + struct.pack("<I", 2) + b"hi"
    name = b"encoder.positional_embedding"
    body += struct.pack("<iii", 2, len(name), 0) + struct.pack("<ii", 8, 4) + name + b"\0" * (8 * 4 * 4)
    return body


SEEDS = {
    "wav_fuzz": {
        "pcm16-16k-mono": wav(16000, 1, 16, 1, tone(64, 1)),
        "float-48k-stereo": wav(48000, 2, 32, 3, tone(96, 2)),
        "pcm32-44k1-mono": wav(44100, 1, 32, 1, tone(64, 1)),
        "extensible-float-22k05-3ch": wav(22050, 3, 32, 3, tone(40, 3), extensible=True),
        "pcm8-8k-mono": wav(8000, 1, 8, 1, tone(32, 1)),
        "float-2000-mono": wav(2000, 1, 32, 3, tone(16, 1)),
    },
    "parse_command_fuzz": {
        "plain": b"ffmpeg -i input.wav -y out.wav",
        "quoted": b'say "two words"  "inner"quote" \t tail',
        "unicode-space": "a\u00a0b\u3000\"c d\"".encode(),
    },
    "page_call_fuzz": {
        "strings-and-numbers": json.dumps({"cmd": "write_text", "args": {"text": "h\u00e9", "n": 4294967295,
                                                                            "f": -1.5, "ok": True, "list": ["a", "b"],
                                                                            "o": {"k": None}}}).encode(),
        "binary": b'{"cmd":"transcribe_audio","args":{"audioData":{"\\u0000vqbin":0},"more":[{"\\u0000vqbin":1}]}}'
                  b"\xffAAECAw==\xff",
        "plugin": b'{"cmd":"plugin:fs|read_file","args":{"path":"/tmp/x","options":{"baseDir":1}}}',
    },
    "parakeet_vocabulary_fuzz": {
        "small": "<blk> 3\n\u2581the 0\n\u2581a 1\ns +2\n<unk> 4\n".encode(),
    },
    "moonshine_tokenizer_fuzz": {
        "small": json.dumps({"model": {"vocab": {"<0x41>": 3, "<0xE2>": 4, "\u2581hi": 5, "<s>": 1}},
                             "added_tokens": [{"id": 1, "content": "<s>", "special": True},
                                              {"id": 6, "content": "x", "special": False}]}).encode(),
    },
    "whisper_model_check_fuzz": {
        "header-and-one-tensor": whisper_header(),
    },
}

out = Path(sys.argv[1])
for harness, seeds in SEEDS.items():
    (out / harness).mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (out / harness / name).write_bytes(data)
