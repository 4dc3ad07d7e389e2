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
    echo "${0##*/}: installing the Debian packages that are missing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# kv_build BUILD_DIR [cmake options...]: configures once, then builds.
# KV_BUILD_QUIET=1 shows a line every tenth of the build instead of every step.
kv_build() {
    local dir=$1 me=${0##*/}
    shift
    if [[ ! -f $dir/build.ninja ]]; then
        echo "$me: configuring a new build in $dir"
        cmake -S "$KV_ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
            { cat "$dir.configure.log" >&2; return 1; }
        rm -f "$dir.configure.log"
        echo "$me: building (the first build takes about five minutes on two cores;" \
            "later ones build only what changed)"
    elif (($# > 0)); then
        cmake "$dir" "$@" >/dev/null
    fi
    if [[ ${KV_BUILD_QUIET:-0} == 1 ]]; then
        local log=$dir/build.log
        # ninja's own progress "[n/total]": one line each tenth; on a failure the errors.
        if ! cmake --build "$dir" -j"$(nproc)" 2>&1 | tee "$log" |
            awk -v me="$me" '/^\[[0-9]+\/[0-9]+\]/ {
                split(substr($1, 2), a, "/"); n = a[1] + 0; t = a[2] + 0
                step = int(n * 10 / t)
                if (t > 20 && step > shown) { shown = step; printf "%s: built %d of %d\n", me, n, t; fflush() }
            }'; then
            grep -v -E '^\[[0-9]+/[0-9]+\]' "$log" | tail -n 60 >&2
            echo "$me: the build failed (all of it in $log)" >&2
            return 1
        fi
    else
        cmake --build "$dir" -j"$(nproc)"
    fi
}
