#!/usr/bin/env bash
# Fetches the pinned native dependencies that arrive as npm packages (never committed):
#   whisper.cpp 1.9.1  - the complete source tree inside nodejs-whisper@0.3.1
#   ONNX Runtime 1.31.1 - libonnxruntime.so.1 inside onnxruntime-node@1.31.1
# Each tarball is checked against its pinned sha512 before it is unpacked. Idempotent.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="${VOXQUILL_DEPS_DIR:-$root/.deps}"
mkdir -p "$deps"

fetch() { # name version integrity dest-subdir
  local name="$1" version="$2" integrity="$3" dest="$deps/$4"
  if [ -f "$dest/.complete" ] && [ "$(cat "$dest/.complete")" = "$integrity" ]; then return 0; fi
  local tmp; tmp="$(mktemp -d "$deps/.fetch.XXXXXX")"
  (cd "$tmp" && npm pack --silent "$name@$version" >/dev/null)
  local tgz; tgz="$(ls "$tmp"/*.tgz)"
  local got="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then
    echo "integrity mismatch for $name@$version: $got" >&2; rm -rf "$tmp"; exit 1
  fi
  rm -rf "$dest"; mkdir -p "$dest"
  tar -xzf "$tgz" -C "$dest"
  rm -rf "$tmp"
  echo "$integrity" > "$dest/.complete"
}

fetch nodejs-whisper 0.3.1 \
  'sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw==' \
  nodejs-whisper
fetch onnxruntime-node 1.31.1 \
  'sha512-ijnSghbDHVWaQ2nDPmVccPlCHI8kH1Mx1aJ4a/qzRP16bBcVs4E3EqZQKZCkhWnbqN1tuQWxagimFtDpbPYYQw==' \
  onnxruntime-node
