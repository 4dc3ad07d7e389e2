# Shared by the scripts: package check and the configure-and-build step.
# shellcheck shell=bash

KV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages of scripts/packages.txt that are missing.
kv_install_packages() {
    local missing=() pkg
    while read -r pkg; do
        [[ -z $pkg || $pkg == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done <"$KV_ROOT/scripts/packages.txt"
    ((${#missing[@]} == 0)) && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# kv_build BUILD_DIR [cmake options...]: configures once, then builds.
kv_build() {
    local dir=$1
    shift
    if [[ ! -f $dir/build.ninja ]]; then
        cmake -S "$KV_ROOT" -B "$dir" -G Ninja "$@"
    elif (($# > 0)); then
        cmake "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" -j"$(nproc)"
}
