#!/usr/bin/env bash
# scripts/whisper-model.sh, which scripts/run.sh calls: a model in the user's data folder counts
# (no download, no "missing" warning), a damaged or absent one does not: empty, cut short, a
# header alone or another model's header. Nothing leaves the machine: the download address is a
# file that does not exist.
# Usage: whispermodel_script_test.sh REPOSITORY WHISPER_TEST_MODEL TEST_MODEL_DIR
set -euo pipefail
script="$1/scripts/whisper-model.sh"
good_model="$2"
models="$3"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAVREN_WHISPER_MODEL_URL="file://$work/nowhere/ggml-tiny.bin"
relative="Models/Whisper/openai_whisper-tiny/ggml-tiny.bin"
[[ -s "$good_model" ]] || fail "no test model at $good_model"
size=$(stat -c %s "$good_model")
# What a file in the data folder holds.
place() {
    case $1 in
    whole) cp "$good_model" "$2" ;;
    empty) : >"$2" ;;
    cut) head -c $((size - 1000)) "$good_model" >"$2" ;;
    last-byte-missing) head -c $((size - 1)) "$good_model" >"$2" ;;
    header-only) head -c 256 "$good_model" >"$2" ;;
    # The magic and the first header values of an old ggml file that is no Whisper model.
    foreign-header) { printf 'lmgg\x03\x00\x00\x00'; tail -c +9 "$good_model"; } >"$2" ;;
    gguf) { printf 'GGUF'; tail -c +5 "$good_model"; } >"$2" ;;
    # Files whisper.cpp loads: conversions and a few bytes after the last tensor.
    q4_0 | q8_0) cp "$models/whisper-one-word-$1.bin" "$2" ;;
    q2_k) cp "$models/whisper-wide-q2_k.bin" "$2" ;;
    large-v3-front) cp "$models/whisper-mels128-vocab51866.bin" "$2" ;;
    byte-appended) { cat "$good_model"; printf 'x'; } >"$2" ;;
    # Ones it refuses: a tensor name it does not know, more language tokens than it has
    # languages, text and audio widths that differ.
    renamed-tensor) sed 's/decoder\.ln\.bias/decoder.ln.biaz/' "$good_model" >"$2" ;;
    vocab51867) cp "$models/whisper-vocab51867.bin" "$2" ;;
    # large-v3's widths (1280, 20 heads) over a narrow model with its layers.
    large-v3-header)
        local wide='\x00\x05\x00\x00\x14\x00\x00\x00' layers="$models/whisper-layers32-mels128.bin"
        { head -c 12 "$layers"; printf "$wide"; head -c 28 "$layers" | tail -c 8
          printf "$wide"; tail -c +37 "$layers"; } >"$2" ;;
    unequal-widths) { head -c 28 "$good_model"; printf '\x10\x00\x00\x00'; tail -c +33 "$good_model"; } >"$2" ;;
    esac
}

# name, XDG_DATA_HOME (relative to $work, "-" for unset with HOME=$work/home), what is placed
# where ("data" or "shipped" with what the file holds, "none"), whether the warning is expected.
check() {
    local name=$1 xdg=$2 placed=$3 warns=$4
    local case_dir="$work/$name" data
    mkdir -p "$case_dir/resources"
    if [[ "$xdg" == "-" ]]; then
        data="$case_dir/home/.local/share"
        env_args=(-u XDG_DATA_HOME HOME="$case_dir/home")
    else
        data="$case_dir/$xdg"
        env_args=(XDG_DATA_HOME="$data" HOME="$case_dir/home")
    fi
    case $placed in
    data:*)
        mkdir -p "$(dirname "$data/Tavren/$relative")"
        place "${placed#data:}" "$data/Tavren/$relative"
        ;;
    shipped:*)
        mkdir -p "$(dirname "$case_dir/resources/$relative")"
        place "${placed#shipped:}" "$case_dir/resources/$relative"
        ;;
    esac
    local out
    out=$(env "${env_args[@]}" bash "$script" "$case_dir/resources" 2>&1) || fail "$name: exit $?"
    if [[ $warns == yes ]]; then
        [[ "$out" == *"will report the model as missing"* ]] || fail "$name: no warning: $out"
        [[ "$out" == *"$data/Tavren/Models/Whisper/openai_whisper-tiny"* ]] ||
            fail "$name: the warning names no folder: $out"
    else
        [[ "$out" != *"missing"* && "$out" != *"downloading"* ]] || fail "$name: $out"
    fi
}

checks=0
run() {
    check "$@"
    checks=$((checks + 1))
}
run "in the XDG data folder" data-xdg data:whole no
run "in ~/.local/share" - data:whole no
run "shipped" data-xdg shipped:whole no
run "nowhere" data-xdg none yes
run "empty in the data folder" data-xdg data:empty yes
run "cut short in the data folder" data-xdg data:cut yes
run "last byte missing in the data folder" data-xdg data:last-byte-missing yes
run "a header alone in the data folder" data-xdg data:header-only yes
run "a foreign ggml header in the data folder" data-xdg data:foreign-header yes
run "a GGUF file in the data folder" data-xdg data:gguf yes
run "a header alone shipped" data-xdg shipped:header-only yes
run "a q4_0 conversion in the data folder" data-xdg data:q4_0 no
run "a q8_0 conversion in the data folder" data-xdg data:q8_0 no
run "a q2_k conversion in the data folder" data-xdg data:q2_k no
run "128 mel bins and 51866 tokens in the data folder" data-xdg data:large-v3-front no
run "one byte after the last tensor in the data folder" data-xdg data:byte-appended no
run "a tensor the loader does not know in the data folder" data-xdg data:renamed-tensor yes
run "51867 tokens over the usual vocabulary in the data folder" data-xdg data:vocab51867 yes
run "unequal widths in the data folder" data-xdg data:unequal-widths yes
run "a large-v3 header over other shapes in the data folder" data-xdg data:large-v3-header yes
echo "whisper-model.sh: $checks passed, 0 failed"
