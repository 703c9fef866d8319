#!/bin/sh
# Prints the path of Debian's kubectl 1.20 (package kubernetes-client; its kustomize is v2.0.3,
# the oldest the manifests are written for), unpacked into DIR on first use. The package is not
# installed: another package may own /usr/bin/kubectl.
# Usage: tests/deploy/kubectl.sh DIR
set -eu
dir=$1
if [ ! -x "$dir/root/usr/bin/kubectl" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get download kubernetes-client >download.log 2>&1) ||
    { cat "$dir/download.log" >&2; echo "apt-get download kubernetes-client failed" >&2; exit 1; }
  dpkg-deb -x "$dir"/kubernetes-client_*.deb "$dir/root"
fi
echo "$dir/root/usr/bin/kubectl"
