#!/bin/bash
# The Kubernetes manifests of deploy/kubernetes, rendered by Debian's kubectl 1.20: every field
# known to the API with its type, the example's two CronJobs as doc/kubernetes.md describes them, and a
# checker that does find a misspelt field, a value of the wrong type and a missing one.
# Usage: manifests_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
python=/usr/bin/python3
if ! "$python" -c 'import kubernetes.client, yaml' 2>/dev/null; then
  echo "skipped: python3-kubernetes and python3-yaml are not installed"
  exit 77
fi
kubectl=$("$src/tests/deploy/kubectl.sh" "$build/kubernetes-client")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$kubectl" version --client --short 2>/dev/null | grep -q 'v1\.20\.' ||
  { echo "not kubectl 1.20: $("$kubectl" version --client 2>&1)"; exit 1; }

for overlay in base example; do
  "$kubectl" kustomize "$src/deploy/kubernetes/$overlay" >"$work/$overlay.yaml"
  "$python" "$src/tests/deploy/check_manifests.py" "$work/$overlay.yaml" ||
    { echo "FAIL: $overlay does not match the API"; exit 1; }
done
"$python" "$src/tests/deploy/check_cronjobs.py" "$work/example.yaml" 2 ||
  { echo "FAIL: the example's CronJobs"; exit 1; }
# The tree copied next to other manifests, as doc/kubernetes.md says, renders the same.
mkdir "$work/manifests"
cp -r "$src/deploy/kubernetes" "$work/manifests/vc2influx"
"$kubectl" kustomize "$work/manifests/vc2influx/example" >"$work/copied.yaml"
cmp -s "$work/example.yaml" "$work/copied.yaml" ||
  { echo "FAIL: the copied tree renders otherwise"; exit 1; }

# Each fault, made in the rendered example, must be found and named.
failures=0
expect_fault() {  # SED_SCRIPT EXPECTED_LINE
  sed -e "$1" "$work/example.yaml" >"$work/broken.yaml"
  if out=$("$python" "$src/tests/deploy/check_manifests.py" "$work/broken.yaml"); then
    echo "FAIL: '$1' was not found"; failures=$((failures + 1))
  elif ! grep -qF -- "$2" <<<"$out"; then
    echo "FAIL: '$1' gave:"; echo "$out"; failures=$((failures + 1))
  fi
}
expect_fault 's/concurrencyPolicy:/concurencyPolicy:/' \
  'CronJob/vc2influx-america.spec.concurencyPolicy: no such field in V1CronJobSpec (did you mean concurrencyPolicy?)'
expect_fault 's/readOnlyRootFilesystem:/readOnlyRootFileSystem:/' \
  '.securityContext.readOnlyRootFileSystem: no such field in V1SecurityContext (did you mean readOnlyRootFilesystem?)'
expect_fault 's/backoffLimit: 0/backoffLimit: "0"/' \
  'CronJob/vc2influx-europe.spec.jobTemplate.spec.backoffLimit: expected int, got a string'
expect_fault 's/runAsNonRoot: true/runAsNonRoot: "true"/' \
  '.spec.jobTemplate.spec.template.spec.securityContext.runAsNonRoot: expected bool, got a string'
expect_fault '/^  schedule:/d' \
  'CronJob/vc2influx-america.spec: Invalid value for `schedule`, must not be `None`'
[ "$failures" -eq 0 ] || exit 1
echo "the manifests render with kubectl 1.20 and match the API; the checker finds each fault"
