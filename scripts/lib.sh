# Shared by the README commands (scripts/test, scripts/demo): sourced, not run.

# What building needs is debian/control's Build-Depends but debhelper (source_build_depends);
# these are the Debian packages that only the tests need on top of it.
TEST_TOOLS=(
  libgtest-dev libgmock-dev libbenchmark-dev
  golang-go golang-github-vmware-govmomi-dev
  influxdb influxdb-client victoria-metrics curl ca-certificates openssl
  clang-16 libclang-rt-16-dev valgrind
  systemd groff-base man-db time
  python3-kubernetes python3-yaml
)

# What the demo needs on top of the build dependencies: the vSphere simulator's sources and
# compiler, influxd and its command-line client, curl to wait for them.
DEMO_TOOLS=(golang-go golang-github-vmware-govmomi-dev influxdb influxdb-client curl ca-certificates)

# What scripts/image needs on top of the build dependencies, and its test on top of TEST_TOOLS
# (scripts/test-image; a root inside a container cannot run them, so TEST_TOOLS leaves them out).
IMAGE_TOOLS=(buildah podman runc ca-certificates binutils)

# How the tests and scripts/image start a container. runc, since crun cannot set resource limits
# in a machine that is itself a container; explicit limits, since the defaults podman asks
# for (its own, or containers.conf's) may be above what such a machine allows.
PODMAN_RUN_OPTIONS=(--runtime runc --ulimit nofile=1024:1024 --ulimit nproc=1024:1024)

# The image's version: the project's, which CMakeLists.txt and debian/changelog must agree on.
image_version() {
  local cmake debian
  cmake=$(sed -n 's/^project(vc2influx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  debian=$(sed -n '1s/^vc2influx (\([^)-]*\).*/\1/p' debian/changelog)
  if [ -z "$cmake" ] || [ "$cmake" != "$debian" ]; then
    echo "CMakeLists.txt gives version '$cmake', debian/changelog '$debian'" >&2
    return 1
  fi
  echo "$cmake"
}

lib_log=$(mktemp)
trap 'rm -f "$lib_log"' EXIT

# Runs a command with its output kept aside; shows the output only when it fails.
quietly() {
  if ! "$@" >"$lib_log" 2>&1; then
    cat "$lib_log" >&2
    echo "failed: $*" >&2
    return 1
  fi
}

# debian/control's Build-Depends without debhelper, which only the package build needs: what
# building from source needs, as one dependency list ("cmake (>= 3.25), ninja-build, ...").
# Run from the top of the tree.
source_build_depends() {
  awk '/^Build-Depends:/ { sub(/^Build-Depends:/, ""); on = 1; print; next }
       on && /^[ \t]/ { print; next }
       { on = 0 }' debian/control |
    tr -d '\n' | tr ',' '\n' | sed 's/^[ \t]*//; s/[ \t]*$//' | grep -v -e '^debhelper' -e '^$' |
    paste -sd ',' | sed 's/,/, /g'
}

# Whether the source build dependencies are installed (dpkg-checkbuilddeps comes with dpkg-dev,
# which build-essential brings).
source_build_depends_met() {
  command -v dpkg-checkbuilddeps >/dev/null &&
    dpkg-checkbuilddeps -d "build-essential, $(source_build_depends)" debian/control >/dev/null 2>&1
}

# Installs what is missing of the source build dependencies and the packages given, as root;
# otherwise prints the commands and exits 1. Run from the top of the tree.
install_missing_packages() {
  if ! command -v dpkg-query >/dev/null; then
    echo "dpkg-query not found: not checking the Debian packages" >&2
    return 0
  fi
  local build_deps_met=yes missing=() pkg
  source_build_depends_met || build_deps_met=no
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ "$build_deps_met" = yes ] && [ ${#missing[@]} -eq 0 ] && return 0
  local build_dep=(apt-get satisfy -y --no-install-recommends
                   "build-essential, $(source_build_depends)")
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages; as root, here, run:" >&2
    echo "  apt-get update" >&2
    [ "$build_deps_met" = yes ] ||
      echo "  apt-get satisfy -y --no-install-recommends '${build_dep[-1]}'" >&2
    [ ${#missing[@]} -eq 0 ] || echo "  ${install[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  quietly apt-get update || exit 1
  if [ "$build_deps_met" = no ]; then quietly "${build_dep[@]}" || exit 1; fi
  if [ ${#missing[@]} -gt 0 ]; then quietly "${install[@]}" || exit 1; fi
}

# A TCP port on 127.0.0.1 that nobody listens on right now.
free_port() {
  local port
  while :; do
    # Below 32768, where Linux's ephemeral ports begin: an ephemeral port may be the local end of
    # some outgoing connection, which a listener cannot bind although nobody listens on it.
    port=$((20000 + RANDOM % 12768))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# wait_for FILE_OR_URL SECONDS: until the file exists (or the URL answers).
wait_for() {
  local what=$1 tries=$(($2 * 10))
  while [ "$tries" -gt 0 ]; do
    case $what in
      http*) curl -fs -o /dev/null "$what" && return 0 ;;
      *) [ -s "$what" ] && return 0 ;;
    esac
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "timed out waiting for $what" >&2
  return 1
}

# start_influxd DIR: a throw-away influxd on free ports of 127.0.0.1 with its data in DIR, in
# the background; sets influx_url and adds its process to the array pids. Wait for it with
# wait_for "$influx_url/ping".
start_influxd() {
  local dir=$1 http_port rpc_port
  http_port=$(free_port)
  rpc_port=$(free_port)
  mkdir -p "$dir"
  cat >"$dir/influxdb.conf" <<EOC
reporting-disabled = true
bind-address = "127.0.0.1:$rpc_port"
[meta]
  dir = "$dir/meta"
[data]
  dir = "$dir/data"
  wal-dir = "$dir/wal"
  query-log-enabled = false
[monitor]
  store-enabled = false
[http]
  bind-address = "127.0.0.1:$http_port"
  log-enabled = false
EOC
  influxd run -config "$dir/influxdb.conf" >"$dir/influxd.log" 2>&1 &
  pids+=($!)
  influx_url=http://127.0.0.1:$http_port
}
