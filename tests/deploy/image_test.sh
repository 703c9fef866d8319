#!/bin/bash
# The image as Kubernetes would run it: builds it with scripts/image, renders the example
# overlay with Debian's kubectl 1.20, and runs each CronJob's pod with podman exactly as its
# spec says (command, mounts, user, read-only root, dropped capabilities; run_pod.py) against
# vSphere simulators and a real influxd on loopback. Every vCenter's points must be stored, at
# multiples of 60 (the example sets AlignTimestamps), and a pod whose vCenter refuses the login
# must end with the example's FailureExitStatus, 3.
# Needs root, podman, buildah and runc; skipped (77) where they cannot run a container, as in a
# root that is itself inside a container, unless VC2INFLUX_IMAGE_TEST_REQUIRED is set.
# Usage: image_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
python=/usr/bin/python3
source "$src/scripts/lib.sh"

skip() {
  if [ -n "${VC2INFLUX_IMAGE_TEST_REQUIRED:-}" ]; then echo "FAIL: $1"; exit 1; fi
  echo "skipped: $1"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in podman buildah runc influxd curl; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/test-image installs it)"
done
"$python" -c 'import yaml' 2>/dev/null || skip "python3-yaml is not installed"
probe=$(buildah from scratch 2>&1) || skip "buildah cannot make a container here: $probe"
buildah rm "$probe" >/dev/null

work=$(mktemp -d)
pids=()
name=
stop_all() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null && wait "${pids[@]}" 2>/dev/null
  [ -n "$name" ] && podman rmi "$name:latest" "$image" >/dev/null 2>&1
  rm -rf "$work" "$lib_log"
}
trap stop_all EXIT
fail() { echo "FAIL: $*"; exit 1; }

echo "== the image"
# A name of this build's own, so that test runs of other trees on this machine use theirs.
name=vc2influx-test-$(echo "$build" | md5sum | cut -c1-8)
image=$name:$(cd "$src" && image_version)
(cd "$src" && scripts/image --name "$name" "$build/image-release") || fail "scripts/image"

echo "== the example, rendered"
kubectl=$("$src/tests/deploy/kubectl.sh" "$build/kubernetes-client") || fail "no kubectl 1.20"
"$kubectl" kustomize "$src/deploy/kubernetes/example" >"$work/example.yaml" || fail "render"
"$python" "$src/tests/deploy/check_cronjobs.py" "$work/example.yaml" 2 || fail "the CronJobs"

echo "== one simulator per vCenter of the example, and influxd"
hostnames=$("$python" - "$work/example.yaml" <<'EOF'
import json, sys, yaml
for d in yaml.safe_load_all(open(sys.argv[1])):
    if d and d["kind"] == "ConfigMap" and "vc2influx.json" in d.get("data", {}):
        for vc in json.loads(d["data"]["vc2influx.json"])["VCenters"]:
            print(vc["Hostname"])
EOF
)
cat >"$work/scenario.json" <<'EOF'
{
  "credentials": {"user": "collector@vsphere.local", "password": "S3cret!pw"},
  "inventory": {"datacenters": [{"name": "DC", "hosts": [{"name": "esx1"}],
                                 "vms": [{"name": "vm1", "host": "esx1"}, {"name": "vm2"}]}]},
  "perf": {"instances": {"HostSystem": {"net": ["vmnic0"]}}}
}
EOF
n=0
for hostname in $hostnames; do
  n=$((n + 1))
  mkdir -p "$work/sim$n"
  "$build/tests/sim/vc2influx-sim" -scenario "$work/scenario.json" -dir "$work/sim$n" \
    >"$work/sim$n.log" 2>&1 &
  pids+=($!)
done
[ "$n" -ge 3 ] || fail "expected three vCenters in the example, found: $hostnames"

start_influxd "$work/influx"
influx=$influx_url
for i in $(seq "$n"); do wait_for "$work/sim$i/ready" 30 || { cat "$work/sim$i.log"; fail "simulator"; }; done
wait_for "$influx/ping" 30 || { tail "$work/influx/influxd.log"; fail "influxd"; }
curl -fsS -o /dev/null "$influx/query" --data-urlencode "q=CREATE DATABASE vmware" || fail "database"

write_peers() {  # PASSWORD
  "$python" - "$work" "$influx" "$1" $hostnames <<'EOF'
import json, sys
work, influx, password, hostnames = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
vcenters = {h: open(f"{work}/sim{i + 1}/ready").read().strip() for i, h in enumerate(hostnames)}
with open(f"{work}/ca.pem", "w") as bundle:
    for i in range(len(hostnames)):
        bundle.write(open(f"{work}/sim{i + 1}/ca.pem").read())
json.dump({"vcenters": vcenters, "influxdb": influx, "password": password,
           "ca_file": f"{work}/ca.pem"}, open(f"{work}/peers.json", "w"))
EOF
}

run_cronjob() {  # NAME
  rm -rf "$work/pod-$1"
  mkdir -p "$work/pod-$1"
  "$python" "$src/tests/deploy/run_pod.py" "$work/example.yaml" "$1" "$image" "$work/pod-$1" \
    "$work/peers.json" "${PODMAN_RUN_OPTIONS[@]}" >"$work/$1.log" 2>&1
}

echo "== each CronJob's pod, with podman"
write_peers 'S3cret!pw'
for job in vc2influx-europe vc2influx-america; do
  run_cronjob "$job"
  status=$?
  [ "$status" -eq 0 ] || { cat "$work/$job.log"; fail "$job exited with $status"; }
  grep -q 'sent data to Influxdb' "$work/$job.log" || { cat "$work/$job.log"; fail "$job wrote nothing"; }
done
head -1 "$work/vc2influx-europe.log"

echo "== what influxd holds"
"$python" - "$influx" "$work" $hostnames <<'EOF' || fail "the points"
import json, sys, urllib.parse, urllib.request
influx, work, hostnames = sys.argv[1], sys.argv[2], sys.argv[3:]
def query(q):
    url = f"{influx}/query?db=vmware&epoch=s&q=" + urllib.parse.quote(q)
    return json.load(urllib.request.urlopen(url, timeout=10))["results"][0].get("series", [])
# The host tag is the configured Hostname without Domain: the simulator's address here.
want = {open(f"{work}/sim{i + 1}/ready").read().strip() for i in range(len(hostnames))}
faults = []
for measurement, per_vcenter in (("virtualmachine", 2), ("hostsystem", 1), ("net", 1),
                                 ("vc2influx", 1)):
    got = {}
    for series in query(f'SELECT * FROM "{measurement}" GROUP BY "host", "name", "instance"'):
        host = series["tags"]["host"]
        got[host] = got.get(host, 0) + len(series["values"])
        times = series["columns"].index("time")
        faults += [f"{measurement} {series['tags']}: time {v[times]} is no multiple of 60"
                   for v in series["values"] if v[times] % 60]
    if got != {host: per_vcenter for host in want}:
        faults.append(f"{measurement}: points per vCenter {got}, want {per_vcenter} for each of {sorted(want)}")
for series in query('SELECT "ok" FROM "vc2influx" GROUP BY "host"'):
    if series["values"][0][1] != 1:
        faults.append(f"vc2influx point of {series['tags']['host']}: ok is not 1")
print("\n".join(faults) or f"every vCenter's points are stored: {sorted(want)}")
sys.exit(1 if faults else 0)
EOF

echo "== a vCenter refusing the login"
write_peers 'wrong password'
run_cronjob vc2influx-america
status=$?
[ "$status" -eq 3 ] || { cat "$work/vc2influx-america.log"; fail "exit status $status, want 3"; }
grep -q 'Cannot complete login due to an incorrect user name or password' \
  "$work/vc2influx-america.log" || { cat "$work/vc2influx-america.log"; fail "no login error"; }
echo "the pods run from the rendered specs store their points; a refused login exits 3"
