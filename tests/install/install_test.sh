#!/usr/bin/env bash
# kv4410 installed into a scratch prefix and used from there as a user would:
#  - the prefix holds exactly the program's files (no test or benchmark program);
#  - the desktop entry and the metainfo validate, the icons have their sizes;
#  - kv4410-cli, started through its link in bin/, finds the bridge library beside it, and
#    its hints about the udev rule point to the README installed in share/doc/kv4410/;
#  - the README, the copyright file and the manual page of kv4410-cli are installed, and the
#    manual page shows every command's help and the program's version;
#  - the licence is stated: the copyright file is machine-readable (DEP-5) with GPL-3+ for
#    the program's files and names the licences of the libraries linked, the metainfo says
#    GPL-3.0-or-later, both programs' --version (kv4410's without a display) and the manual
#    page say GPLv3+;
#  - the Grafana dashboard is installed in share/kv4410/grafana/ as shipped;
#  - kv4410, started through its link from a program folder the user cannot write, comes up
#    under a virtual X server, keeps its settings in the configuration folder, reads them
#    back at the next start and records with them;
#  - run by a user who may write its folder (root, as after `sudo apt install`), it still
#    writes nothing there: it takes over the options.ini an older version left there and keeps
#    its settings in the configuration folder, so that removing the package leaves nothing;
#  - the Debian package holds exactly the installed files, and its maintainer scripts reload
#    the udev rules when udevadm is there and pass when it is not.
# As root the program runs as the user "nobody" (a folder's mode does not stop root).
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
# The installed program chooses where its settings go by itself.
unset KV4410_SETTINGS_DIR
here=$(cd "$(dirname "$0")" && pwd)
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ -z ${KV4410_INSTALL_INNER:-} ]]; then
    build=$(cd "$1" && pwd)
    src=$(cd "$2" && pwd)
    for tool in xvfb-run xdotool import convert identify /usr/bin/python3 desktop-file-validate \
        appstreamcli dpkg-deb cpack setpriv help2man; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    work=$(mktemp -d /tmp/kv4410-install.XXXXXX)
    trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
    chmod 755 "$work"
    prefix=$work/usr
    cmake --install "$build" --prefix "$prefix" >/dev/null

    # Exactly the program's files.
    expected=(
        bin/kv4410
        bin/kv4410-cli
        lib/kv4410/kv4410
        lib/kv4410/kv4410-cli
        lib/kv4410/libslabhidtouart.so
        lib/udev/rules.d/60-kv4410.rules
        share/applications/com.korvane.kv4410.desktop
        share/metainfo/com.korvane.kv4410.metainfo.xml
        share/icons/hicolor/scalable/apps/kv4410.svg
        share/doc/kv4410/README.md
        share/doc/kv4410/copyright
        share/man/man1/kv4410-cli.1.gz
        share/kv4410/grafana/kv4410.json
    )
    sizes=(16 24 32 48 64 128 256)
    for size in "${sizes[@]}"; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/kv4410.png")
    done
    for unit in kv4410-record.service kv4410-record@.service; do
        [[ -f $src/packaging/systemd/$unit ]] && expected+=("lib/systemd/user/$unit")
    done
    printf '%s\n' "${expected[@]}" | sort >"$work/expected"
    (cd "$prefix" && find . -mindepth 1 ! -type d -printf '%P\n' | sort) >"$work/installed"
    diff -u "$work/expected" "$work/installed" >&2 || fail "installed files differ (- expected)"
    for program in kv4410 kv4410-cli; do
        [[ -L $prefix/bin/$program ]] || fail "bin/$program is not a link"
        [[ $(readlink -f "$prefix/bin/$program") == "$prefix/lib/kv4410/$program" ]] ||
            fail "bin/$program leads to $(readlink -f "$prefix/bin/$program")"
        [[ -x $prefix/lib/kv4410/$program ]] || fail "$program is not executable"
    done
    cmp "$src/packaging/udev/60-kv4410.rules" "$prefix/lib/udev/rules.d/60-kv4410.rules"

    # The desktop entry and the metainfo, and what they name.
    desktop=$prefix/share/applications/com.korvane.kv4410.desktop
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
    appstreamcli validate --no-net --pedantic \
        "$prefix/share/metainfo/com.korvane.kv4410.metainfo.xml" >&2 ||
        fail "metainfo does not validate"
    grep -qx 'Exec=kv4410' "$desktop" && grep -qx 'Icon=kv4410' "$desktop" ||
        fail "desktop entry does not start kv4410 with its icon"
    for size in "${sizes[@]}"; do
        got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/kv4410.png")
        [[ $got == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $got"
    done

    # kv4410-cli through its link, from elsewhere: it finds the bridge library in its folder.
    listed=$(cd / && KV4410_SIM=demo "$prefix/bin/kv4410-cli" list)
    [[ $listed == $'0\tKVSIM0001\t/dev/hidraw-sim0' ]] || fail "kv4410-cli list gave: $listed"

    # The documentation, and the programs pointing to it.
    cmp "$src/README.md" "$prefix/share/doc/kv4410/README.md" || fail "the README differs"
    grep -q '^Files: \*$' "$prefix/share/doc/kv4410/copyright" || fail "no copyright file"
    readme=$prefix/share/doc/kv4410/README.md
    refused=$(cd / && KV4410_SIM=demo,openfail "$prefix/bin/kv4410-cli" capture "$work/x.bin" 2>&1 ||
        true)
    [[ $refused == *"permission denied. Install the udev rule (see \"Using a real meter\" in $readme)."* ]] ||
        fail "a refused bridge does not point to the installed README: $refused"
    hint=$(cd / && KV4410_SIM= "$prefix/bin/kv4410-cli" list 2>&1 >/dev/null)
    [[ $hint == *"is the meter plugged in?"*"in $readme)."* ]] ||
        fail "list without a bridge does not point to the installed README: $hint"
    page=$(gzip -dc "$prefix/share/man/man1/kv4410-cli.1.gz") || fail "the manual page is no gzip"
    [[ $page == *'.TH KV4410-CLI "1" '*'"kv4410-cli 1.'* ]] || fail "the manual page lacks the version"
    for command in decode list capture record recordings join; do
        grep -qx ".SS \"kv4410-cli $command\"" <<<"$page" ||
            fail "the manual page lacks the help of $command"
    done
    [[ $page == *"one reading per interval: the first that arrives after each"* ]] ||
        fail "the manual page lacks what --interval does"

    # The licence: GPL-3+ in a copyright file Debian's parser reads, the licences of what is
    # linked, the metainfo, --version of both programs and the manual page.
    copyright=$prefix/share/doc/kv4410/copyright
    /usr/bin/python3 - "$copyright" <<'PY' || fail "the copyright file is no DEP-5 file with GPL-3+"
import sys
from debian import copyright
c = copyright.Copyright(open(sys.argv[1]), strict=True)
for path in ("app/main.cpp", "tools/main.cpp", "bridge/hiduart.cpp", "LICENSE"):
    assert c.find_files_paragraph(path).license.synopsis == "GPL-3+", path
assert any(p.license.synopsis == "GPL-3+" and "/usr/share/common-licenses/GPL-3" in p.license.text
           for p in c.all_license_paragraphs())
PY
    for linked in "Qt 5" "LGPL-3" hidapi libmosquitto "EPL-2.0 or EDL-1.0" libxlsxwriter \
        BSD-2-Clause libudev "LGPL-2.1+"; do
        grep -qF -- "$linked" "$copyright" || fail "the copyright file does not name $linked"
    done
    grep -q '<project_license>GPL-3.0-or-later</project_license>' \
        "$prefix/share/metainfo/com.korvane.kv4410.metainfo.xml" || fail "metainfo: no project_license"
    gpl='License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.'
    cli_version=$(cd / && "$prefix/bin/kv4410-cli" --version) || fail "kv4410-cli --version failed"
    window_version=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/kv4410" --version) ||
        fail "kv4410 --version failed (without a display)"
    [[ $cli_version == "kv4410-cli 1."*$'\n'"$gpl"* ]] || fail "kv4410-cli --version: $cli_version"
    [[ $window_version == "kv4410 1."*$'\n'"$gpl"* ]] || fail "kv4410 --version: $window_version"
    [[ ${cli_version#*$'\n'} == "${window_version#*$'\n'}" ]] ||
        fail "the programs state the licence differently"
    [[ $page == *"GPLv3+"* ]] || fail "the manual page does not state the licence"

    # The Grafana dashboard, as shipped, and valid JSON.
    cmp "$src/packaging/grafana/kv4410.json" "$prefix/share/kv4410/grafana/kv4410.json" ||
        fail "the installed dashboard differs"
    /usr/bin/python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d["uid"] and d["panels"]' \
        "$prefix/share/kv4410/grafana/kv4410.json" || fail "the installed dashboard is no dashboard"

    # The user's folders; the program folder cannot be written by the user who runs it.
    mkdir -p "$work/config" "$work/home" "$work/data" "$work/cache" "$work/runtime"
    chmod 700 "$work/runtime"
    runas=""
    if [[ $(id -u) -eq 0 ]]; then
        runas="setpriv --reuid=nobody --regid=nogroup --clear-groups"
        chown -R nobody:nogroup "$work/config" "$work/home" "$work/data" "$work/cache" \
            "$work/runtime"
        # A sanitizer's suppressions must be readable by that user too.
        if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]+) ]]; then
            cp "${BASH_REMATCH[1]}" "$work/lsan.supp"
            chmod 644 "$work/lsan.supp"
            LSAN_OPTIONS=${LSAN_OPTIONS/${BASH_REMATCH[1]}/$work/lsan.supp}
        fi
    else
        chmod -R a-w "$prefix/lib/kv4410"
    fi
    # shellcheck disable=SC2086
    if $runas test -w "$prefix/lib/kv4410"; then fail "the program folder is writable"; fi

    export KV4410_INSTALL_INNER=1 KV4410_WORK=$work KV4410_PREFIX=$prefix KV4410_RUNAS=$runas
    timeout 200 xvfb-run -a -f "$work/Xauthority" -s "-screen 0 1280x800x24" bash "$0"

    # Run by a user who may write the program folder: root as such, or the user once the
    # folder is writable. An options.ini there from an older version is read, never written.
    [[ $(id -u) -eq 0 ]] || chmod -R u+w "$prefix/lib/kv4410"
    printf '[Options]\nSamplePoints=4321\nSampleRate=250\nSkipRepeat=true\n' \
        >"$prefix/lib/kv4410/options.ini"
    cp -p "$prefix/lib/kv4410/options.ini" "$work/legacy.ini"
    touch -d '2020-01-01 00:00' "$prefix/lib/kv4410/options.ini" "$work/legacy.ini"
    (cd "$prefix/lib/kv4410" && find . -printf '%p %s %T@ %m\n' | sort) \
        >"$work/program-folder.before"
    rm -f "$work/config/Korvane/KV4410 1.00/options.ini"
    KV4410_INSTALL_INNER=writer KV4410_RUNAS="" \
        timeout 200 xvfb-run -a -f "$work/Xauthority" -s "-screen 0 1280x800x24" bash "$0"
    (cd "$prefix/lib/kv4410" && find . -printf '%p %s %T@ %m\n' | sort) \
        >"$work/program-folder.after"
    diff -u "$work/program-folder.before" "$work/program-folder.after" >&2 ||
        fail "the program wrote into its own folder (- before)"
    cmp "$work/legacy.ini" "$prefix/lib/kv4410/options.ini" || fail "the old options.ini changed"
    rm "$prefix/lib/kv4410/options.ini"

    # The package: exactly the installed files under /usr, its dependencies from the binaries.
    cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" ||
        { cat "$work/cpack.log" >&2; fail "cpack failed"; }
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    deb=$work/pkg/kv4410_${version}_amd64.deb
    [[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/pkg")"
    dpkg-deb -c "$deb" >"$work/contents"
    awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' "$work/contents" | sort \
        >"$work/packaged"
    diff -u "$work/installed" "$work/packaged" >&2 || fail "package files differ (- installed)"
    grep -q '^lrwxrwxrwx .* \./usr/bin/kv4410 -> \.\./lib/kv4410/kv4410$' "$work/contents" ||
        fail "the package's bin/kv4410 is not the link: $(grep bin/kv4410 "$work/contents")"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libqt5core5a libqt5gui5 libqt5widgets5 libqt5printsupport5 libudev1; do
        [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
            fail "Depends lacks $lib: $depends"
    done
    dpkg-deb -e "$deb" "$work/control"
    mkdir "$work/fakebin" "$work/nothing"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/udevadm.log" >"$work/fakebin/udevadm"
    chmod 755 "$work/fakebin/udevadm"
    PATH=$work/fakebin /bin/sh "$work/control/postinst" configure || fail "postinst failed"
    PATH=$work/fakebin /bin/sh "$work/control/postrm" remove || fail "postrm failed"
    [[ $(grep -c '^control --reload-rules$' "$work/udevadm.log") -eq 2 ]] ||
        fail "udev rules not reloaded: $(cat "$work/udevadm.log")"
    PATH=$work/nothing /bin/sh "$work/control/postinst" configure || fail "postinst needs udevadm"
    PATH=$work/nothing /bin/sh "$work/control/postrm" purge || fail "postrm needs udevadm"
    echo "install: $(wc -l <"$work/installed") files, package $(basename "$deb"), Depends: $depends"
    exit 0
fi

# Inside the virtual X server: two runs of the installed program.
work=$KV4410_WORK
prefix=$KV4410_PREFIX
read -r -a runas <<<"$KV4410_RUNAS"
chmod 644 "$XAUTHORITY"
config_file="$work/config/Korvane/KV4410 1.00/options.ini"
export XDG_CONFIG_HOME=$work/config HOME=$work/home XDG_DATA_HOME=$work/data \
    XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime

start() { # start RUN: the program through its link, from another folder, with a demo meter
    cd /
    "${runas[@]}" env KV4410_SIM=demo "$prefix/bin/kv4410" 2>"$work/stderr.$1" &
    pid=$!
    cd - >/dev/null
    wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    [[ -n $wid ]] || fail "run $1: the window did not appear"
    sleep 1
}
stop() { # stop RUN: close as a window manager does; exit 0, nothing said about settings
    python3 "$here/../app/wm_close.py" "$wid"
    status=0
    wait "$pid" || status=$?
    [[ $status -eq 0 ]] || { cat "$work/stderr.$1" >&2; fail "run $1: exit code $status"; }
    if grep -q 'could not be saved' "$work/stderr.$1"; then
        cat "$work/stderr.$1" >&2
        fail "run $1: settings not saved"
    fi
    [[ -f $config_file ]] || fail "run $1: no settings in the configuration folder"
    [[ $KV4410_INSTALL_INNER == writer || ! -e $prefix/lib/kv4410/options.ini ]] ||
        fail "run $1: options.ini beside the program"
}
red() { convert "$1" -fill black +opaque 'rgb(255,0,0)' -fill white -opaque 'rgb(255,0,0)' \
    -format '%[fx:round(mean*w*h)]' info:; }

if [[ $KV4410_INSTALL_INNER == writer ]]; then
    # The program may write its folder, which holds an older version's options.ini: it is
    # taken over into the configuration folder, and the window records with its options.
    [[ ! -e $config_file ]] || fail "settings in the configuration folder before run 3"
    start 3
    stop 3
    grep -qx 'SamplePoints=4321' "$config_file" && grep -qx 'SampleRate=250' "$config_file" &&
        grep -qx 'SkipRepeat=true' "$config_file" ||
        fail "run 3: the old options.ini was not taken over: $(cat "$config_file")"
    grep -q '^Geometry=@ByteArray(.\+)$' "$config_file" || fail "run 3: no geometry saved"
    echo "installed program run by a user who may write its folder: settings in $config_file"
    exit 0
fi

# First start: no settings yet. Give the window a size of its own and close it.
[[ ! -e $config_file ]] || fail "settings before the first start"
start 1
xdotool windowsize "$wid" 900 520
sleep 1
stop 1
grep -q '^Geometry=@ByteArray(.\+)$' "$config_file" || fail "no geometry saved"

# Ask for recording in the saved file (keeping its owner), then start again: the size comes
# back, and Connect records with the options read from the configuration folder.
edited=$(sed -e 's/^SamplePoints=.*/SamplePoints=100000/' -e 's/^SampleRate=.*/SampleRate=1/' \
    "$config_file")
printf '%s\n' "$edited" >"$config_file"
start 2
geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/^ *Geometry: //p')
[[ $geometry == 900x520 ]] || fail "run 2: window is $geometry, not the saved 900x520"
import -window root "$work/before.png"
xdotool mousemove --window "$wid" 30 42 click 1 # Connect, first on the tool bar
sleep 4
import -window root "$work/after.png"
stop 2
before=$(red "$work/before.png")
after=$(red "$work/after.png")
[[ $before -eq 0 && $after -gt 50 ]] ||
    fail "run 2: nothing recorded (red pixels before Connect $before, after $after)"
grep -qx 'SamplePoints=100000' "$config_file" && grep -qx 'SampleRate=1' "$config_file" ||
    fail "run 2: recording options not kept: $(cat "$config_file")"
echo "installed program: window came up twice, size read back, recorded, settings in $config_file"
