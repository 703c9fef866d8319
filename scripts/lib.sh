# Shared by the README commands (scripts/test, scripts/demo): sourced, not run.

# What building needs is debian/control's Build-Depends (installed with apt-get build-dep);
# these are the Debian packages that only the tests and the demo need on top of it.
TEST_TOOLS=(
  libgtest-dev libgmock-dev libbenchmark-dev
  golang-go golang-github-vmware-govmomi-dev
  influxdb influxdb-client victoria-metrics curl ca-certificates openssl
  clang-16 libclang-rt-16-dev valgrind
  systemd groff-base man-db time
  python3-kubernetes python3-yaml
)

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

# Installs what is missing of the build dependencies, TEST_TOOLS and the packages given, as
# root; otherwise prints the commands and exits 1. Run from the top of the tree (apt-get
# build-dep reads ./debian).
install_missing_packages() {
  if ! command -v dpkg-query >/dev/null; then
    echo "dpkg-query not found: not checking the Debian packages" >&2
    return 0
  fi
  local build_deps_met=yes missing=() pkg
  # dpkg-checkbuilddeps comes with dpkg-dev, which build-essential brings.
  command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps >/dev/null 2>&1 ||
    build_deps_met=no
  for pkg in "${TEST_TOOLS[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ "$build_deps_met" = yes ] && [ ${#missing[@]} -eq 0 ] && return 0
  local build_dep=(apt-get build-dep -y --no-install-recommends ./)
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages; as root, here, run:" >&2
    echo "  apt-get update" >&2
    [ "$build_deps_met" = yes ] || echo "  ${build_dep[*]}" >&2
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
