#!/bin/sh
# Installs the build into temporary trees and checks what an operator gets: the exact file
# list, units that systemd accepts and a man page that renders without warnings.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

expected() {
  cat <<EOL
$1/bin/vc2influx
$1/lib/systemd/system/vc2influx.service
$1/lib/systemd/system/vc2influx.timer
$1/lib/systemd/system/vc2influx@.service
$1/lib/systemd/system/vc2influx@.timer
$1/share/doc/vc2influx/credentials.conf.example
$1/share/doc/vc2influx/grafana/vc2influx-capacity.json
$1/share/doc/vc2influx/grafana/vc2influx-host.json
$1/share/doc/vc2influx/grafana/vc2influx-overview.json
$1/share/doc/vc2influx/grafana/vc2influx-vm.json
$1/share/doc/vc2influx/vc2influx.json.example
$1/share/man/man1/vc2influx.1
EOL
}

# DESTDIR with the prefix a package uses.
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /usr >/dev/null
(cd "$tmp/dest" && find . -type f | sed 's|^\.||' | sort) >"$tmp/got"
expected /usr | sort >"$tmp/want"
diff -u "$tmp/want" "$tmp/got"
grep -qx 'ExecStart=/usr/bin/vc2influx -config /etc/vc2influx.json' \
  "$tmp/dest/usr/lib/systemd/system/vc2influx.service"
grep -qx 'ExecStart=/usr/bin/vc2influx -config /etc/vc2influx/%i.json' \
  "$tmp/dest/usr/lib/systemd/system/vc2influx@.service"
grep -qx 'ExecStartPre=/usr/bin/vc2influx -check -config /etc/vc2influx.json' \
  "$tmp/dest/usr/lib/systemd/system/vc2influx.service"
grep -qx 'ExecStartPre=/usr/bin/vc2influx -check -config /etc/vc2influx/%i.json' \
  "$tmp/dest/usr/lib/systemd/system/vc2influx@.service"
# Both services have a start timeout (oneshot services have none by default) and count the
# exit status of a SIGTERM stop as clean.
for unit in vc2influx.service vc2influx@.service; do
  grep -qx 'TimeoutStartSec=2h' "$tmp/dest/usr/lib/systemd/system/$unit"
  grep -qx 'SuccessExitStatus=143' "$tmp/dest/usr/lib/systemd/system/$unit"
done
cmp "$src/examples/vc2influx.json" "$tmp/dest/usr/share/doc/vc2influx/vc2influx.json.example"
for dashboard in "$src"/examples/grafana/*.json; do
  cmp "$dashboard" "$tmp/dest/usr/share/doc/vc2influx/grafana/$(basename "$dashboard")"
done

# A real prefix, so that systemd finds the binary the units name.
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sed "s|^\.|$prefix|" | sort) >"$tmp/got"
expected "$prefix" | sort >"$tmp/want"
diff -u "$tmp/want" "$tmp/got"

# The man page: groff's warnings on, nothing may be printed.
warnings=$(groff -ww -z -man "$prefix/share/man/man1/vc2influx.1" 2>&1)
[ -z "$warnings" ] || { echo "groff: $warnings"; exit 1; }
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/vc2influx.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man: $warnings"; exit 1; }
fi

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed; the units were not verified"
  exit 77
fi
cd "$prefix/lib/systemd/system"
MANPATH="$prefix/share/man" systemd-analyze verify \
  ./vc2influx.service ./vc2influx.timer ./vc2influx@lab.service ./vc2influx@lab.timer
# The units with the example drop-in of credentials.
for unit in vc2influx.service vc2influx@.service; do
  mkdir "$unit.d"
  cp "$prefix/share/doc/vc2influx/credentials.conf.example" "$unit.d/credentials.conf"
done
MANPATH="$prefix/share/man" systemd-analyze verify ./vc2influx.service ./vc2influx@lab.service
# Without a booted systemd, each unit's check runs as its ExecStartPre line says, with a test
# file in the place of the configuration: a broken file fails it (and so the unit, before the
# pass), a usable one passes in silence.
cat >"$tmp/broken.json" <<'EOC'
{"VCenters": [{"Hostname": "vc", "Username": "u", "CAFlie": "x"}], "Interval": 60,
 "InfluxDB": {"Hostname": "http://influx:8086", "Database": "vmware"}}
EOC
for unit in vc2influx.service vc2influx@.service; do
  for file in "$tmp/broken.json" "$src/examples/vc2influx.json"; do
    command=$(sed -n 's/^ExecStartPre=//p' "$unit" |
      sed "s#/etc/vc2influx\.json\$#$file#; s#/etc/vc2influx/%i\.json\$#$file#")
    status=0
    problems=$($command 2>&1 >/dev/null) || status=$?
    if [ "$file" = "$tmp/broken.json" ]; then
      want='VCenters[0]: unknown key "CAFlie" (did you mean "CAFile"?)'
      [ "$status" -eq 1 ] && [ "$problems" = "$want" ] ||
        { echo "$unit: $command gave $status: $problems"; exit 1; }
    else
      [ "$status" -eq 0 ] && [ -z "$problems" ] ||
        { echo "$unit: $command gave $status: $problems"; exit 1; }
    fi
  done
done
echo "install tree, units and man page verified"
