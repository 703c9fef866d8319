#!/usr/bin/python3
"""Runs the pod of a rendered CronJob with podman, as its pod spec says, against the test's peers.

Usage: run_pod.py RENDERED.yaml CRONJOB IMAGE WORK_DIR PEERS.json [PODMAN_OPTION...]

The container gets the pod spec's command and arguments, its environment, its user (the image's
numeric USER unless runAsUser says otherwise; the pod's fsGroup as a supplementary group), a
read-only root, the capabilities it keeps, no privilege escalation, and every volume mount: the
ConfigMap and Secret keys are written below WORK_DIR with the pod spec's modes, owned by root and
the fsGroup as the kubelet makes them, and mounted read-only at the mount path (a subPath as
that one file). Only the data is the test's: PEERS.json maps each vCenter Hostname of the
configuration to the address of a simulator and gives the InfluxDB address, the password that
replaces every Secret value and the PEM file that replaces every CA certificate file. The
container shares the host's network, where those peers listen on loopback.
The init containers run first, in turn, as the kubelet runs them; the first that fails ends it.
Exit status: that init container's, else the container's.
"""

import base64
import json
import os
import subprocess
import sys

import yaml


def substituted(key, text, kind, peers):
    """The value of one ConfigMap or Secret key, pointed at the test's peers."""
    if kind == "Secret":
        return peers["password"] + "\n"
    if key.endswith(".pem"):
        with open(peers["ca_file"], encoding="ascii") as ca:
            return ca.read()
    config = json.loads(text)
    for vcenter in config.get("VCenters", []):
        vcenter["Hostname"] = peers["vcenters"][vcenter["Hostname"]]
    config["InfluxDB"]["Hostname"] = peers["influxdb"]
    return json.dumps(config, indent=2)


def materialise(volume, objects, root, fs_group, peers):
    """Writes the volume's files into `root` as the kubelet would; False if it is absent."""
    if "configMap" in volume:
        source, kind, name = volume["configMap"], "ConfigMap", volume["configMap"]["name"]
    else:
        source, kind, name = volume["secret"], "Secret", volume["secret"]["secretName"]
    found = objects.get((kind, name))
    if found is None:
        if source.get("optional"):
            return False
        sys.exit(f"{kind} {name} is not in the rendering")
    os.makedirs(root)
    for key, value in (found.get("data") or {}).items():
        text = base64.b64decode(value).decode() if kind == "Secret" else value
        path = os.path.join(root, key)
        with open(path, "w", encoding="utf-8") as out:
            out.write(substituted(key, text, kind, peers))
        os.chmod(path, source.get("defaultMode", 0o644))
        os.chown(path, 0, fs_group if fs_group is not None else 0)
    return True


def podman_command(pod, container, objects, image, work, peers, options):
    pod_security = pod.get("securityContext", {})
    security = container.get("securityContext", {})
    command = ["podman", "run", "--rm", "--network=host", *options]
    user = security.get("runAsUser", pod_security.get("runAsUser"))
    group = security.get("runAsGroup", pod_security.get("runAsGroup"))
    if user is not None:
        command.append(f"--user={user}" + (f":{group}" if group is not None else ""))
    if (fs_group := pod_security.get("fsGroup")) is not None:
        command.append(f"--group-add={fs_group}")
    if security.get("readOnlyRootFilesystem"):
        command.append("--read-only")
    for capability in security.get("capabilities", {}).get("drop", []):
        command.append(f"--cap-drop={capability}")
    if security.get("allowPrivilegeEscalation") is False:
        command.append("--security-opt=no-new-privileges")
    for variable in container.get("env", []):
        command.append(f"--env={variable['name']}={variable['value']}")
    volumes = {v["name"]: v for v in pod.get("volumes", [])}
    for mount in container.get("volumeMounts", []):
        root = os.path.join(work, mount["name"])
        if not os.path.exists(root) and not materialise(volumes[mount["name"]], objects, root,
                                                        fs_group, peers):
            continue
        host = os.path.join(root, mount["subPath"]) if "subPath" in mount else root
        mode = "ro" if mount.get("readOnly") else "rw"
        command.append(f"--volume={host}:{mount['mountPath']}:{mode}")
    command.append("--entrypoint=" + json.dumps(container["command"]))
    command.append(image)
    command.extend(container.get("args", []))
    return command, pod_security.get("runAsNonRoot") and user is None


def main(rendered, cronjob, image, work, peers_file, *options):
    with open(rendered, encoding="utf-8") as stream:
        documents = [d for d in yaml.safe_load_all(stream) if d]
    objects = {(d["kind"], d["metadata"]["name"]): d for d in documents}
    with open(peers_file, encoding="utf-8") as stream:
        peers = json.load(stream)
    pod = objects[("CronJob", cronjob)]["spec"]["jobTemplate"]["spec"]["template"]["spec"]
    (main_container,) = pod["containers"]
    # As the kubelet does: each init container in turn, each to its success, then the container.
    for container in pod.get("initContainers", []) + [main_container]:
        command, check_image_user = podman_command(pod, container, objects, image, work, peers,
                                                   options)
        if check_image_user:
            # As the kubelet does for runAsNonRoot without runAsUser: the image's USER must be
            # a number other than 0.
            user = subprocess.run(["podman", "image", "inspect", "--format", "{{.Config.User}}",
                                   image], check=True, capture_output=True, text=True).stdout
            uid = user.strip().split(":")[0]
            if not uid.isdigit() or int(uid) == 0:
                sys.exit(f"runAsNonRoot: the image's USER {user.strip()!r} is not a numeric "
                         "non-root uid")
        print(" ".join(command), flush=True)
        status = subprocess.run(command, check=False).returncode
        if status != 0:
            print(f"container {container['name']} exited with {status}", flush=True)
            return status
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
