#!/usr/bin/env bash
# scripts/whisper-model.sh, which scripts/run.sh calls: a model in the user's data folder counts
# (no download, no "missing" warning), a damaged or absent one does not. Nothing leaves the
# machine: the download address is a file that does not exist.
# Usage: whispermodel_script_test.sh REPOSITORY
set -euo pipefail
script="$1/scripts/whisper-model.sh"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAVREN_WHISPER_MODEL_URL="file://$work/nowhere/ggml-tiny.bin"
relative="Models/Whisper/openai_whisper-tiny/ggml-tiny.bin"
model_head() { printf 'lmgg\x03\x00\x00\x00' >"$1"; }

# name, XDG_DATA_HOME (relative to $work, "-" for unset with HOME=$work/home), what is placed
# where ("data", "data-damaged", "shipped", "none"), whether the warning is expected.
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
    data | data-damaged)
        mkdir -p "$(dirname "$data/Tavren/$relative")"
        if [[ $placed == data ]]; then model_head "$data/Tavren/$relative"; else : >"$data/Tavren/$relative"; fi
        ;;
    shipped)
        mkdir -p "$(dirname "$case_dir/resources/$relative")"
        model_head "$case_dir/resources/$relative"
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

check "in the XDG data folder" data-xdg data no
check "in ~/.local/share" - data no
check "shipped" data-xdg shipped no
check "nowhere" data-xdg none yes
check "damaged in the data folder" data-xdg data-damaged yes
echo "whisper-model.sh: 5 passed, 0 failed"
