#!/usr/bin/python3
"""Checks the CronJobs of a rendered overlay as doc/kubernetes.md promises them.

Usage: check_cronjobs.py RENDERED.yaml COUNT
Each CronJob must run one pass at a time, never retried, within a deadline fitting the
ProgressTimeout of the configuration it mounts, as a non-root user with a read-only root and no
capabilities, with its configuration, passwords and CA certificates mounted read-only from
objects of the same rendering that hold what the configuration names. Prints one line per
fault; exit status 1 when there is any.
"""

import json
import posixpath
import sys

import yaml

# Each of a vCenter's two sessions may wait ProgressTimeout for a silent request, plus 30 s to
# connect, 10 s for TLS and 10 s for the logout.
PER_SESSION_OVERHEAD = 50


class Checker:
    def __init__(self, documents):
        self.faults = []
        self.objects = {(d["kind"], d["metadata"]["name"]): d for d in documents}

    def expect(self, condition, where, text):
        if not condition:
            self.faults.append(f"{where}: {text}")

    def data(self, kind, name, where):
        found = self.objects.get((kind, name))
        self.expect(found is not None, where, f"names {kind} {name}, which the rendering lacks")
        return (found or {}).get("data") or {}

    def cronjob(self, job):
        where = f"CronJob {job['metadata']['name']}"
        spec = job["spec"]
        self.expect(job["apiVersion"] == "batch/v1", where, "not batch/v1")
        self.expect(spec.get("concurrencyPolicy") == "Forbid", where, "concurrencyPolicy not Forbid")
        self.expect(0 < spec.get("startingDeadlineSeconds", 0) < 60, where,
                    "startingDeadlineSeconds not within the minute of its schedule")
        for limit in ("successfulJobsHistoryLimit", "failedJobsHistoryLimit"):
            self.expect(spec.get(limit, 0) > 0, where, f"no {limit}")
        labels = spec["jobTemplate"].get("metadata", {}).get("labels", {})
        self.expect(labels.get("app.kubernetes.io/name") == "vc2influx", where,
                    "its Jobs lack the label app.kubernetes.io/name=vc2influx")
        job_spec = spec["jobTemplate"]["spec"]
        self.expect(job_spec.get("backoffLimit") == 0, where, "backoffLimit not 0")
        pod = job_spec["template"]["spec"]
        self.expect(pod.get("restartPolicy") == "Never", where, "restartPolicy not Never")
        self.expect(len(pod["containers"]) == 1, where, "not one container")
        pod_security = pod.get("securityContext", {})
        container = pod["containers"][0]
        security = container.get("securityContext", {})
        self.expect(pod_security.get("runAsNonRoot") is True, where, "runAsNonRoot not true")
        self.expect("runAsUser" not in pod_security and "runAsUser" not in security, where,
                    "runAsUser given: the image's numeric USER should do")
        self.expect(security.get("readOnlyRootFilesystem") is True, where, "root not read-only")
        self.expect(security.get("allowPrivilegeEscalation") is False, where,
                    "privilege escalation allowed")
        self.expect(security.get("capabilities", {}).get("drop") == ["ALL"], where,
                    "capabilities not all dropped")
        args = container.get("command", []) + container.get("args", [])
        self.expect(args[:2] == ["/usr/bin/vc2influx", "-config"] and len(args) == 3, where,
                    f"command is {args}")
        config_path = args[-1] if len(args) == 3 else ""
        self.check_first(where, pod, container, config_path)
        self.mounts(where, pod, container, config_path, job_spec.get("activeDeadlineSeconds", 0))

    def check_first(self, where, pod, container, config_path):
        """One init container checks the configuration, with the pass's image, mounts and
        security settings."""
        init = pod.get("initContainers", [])
        self.expect(len(init) == 1, where, "not one init container")
        if len(init) != 1:
            return
        args = init[0].get("command", []) + init[0].get("args", [])
        self.expect(args == ["/usr/bin/vc2influx", "-check", "-config", config_path], where,
                    f"the init container's command is {args}")
        for field in ("image", "volumeMounts", "securityContext"):
            self.expect(init[0].get(field) == container.get(field), where,
                        f"the init container's {field} is not the container's")

    def mounts(self, where, pod, container, config_path, deadline):
        volumes = {v["name"]: v for v in pod.get("volumes", [])}
        files = {}  # path in the container -> (kind, object name, key, mode)
        for mount in container.get("volumeMounts", []):
            self.expect(mount.get("readOnly") is True, where, f"{mount['mountPath']} not read-only")
            volume = volumes[mount["name"]]
            if "configMap" in volume:
                kind, name = "ConfigMap", volume["configMap"]["name"]
                mode = volume["configMap"].get("defaultMode", 0o644)
            else:
                kind, name = "Secret", volume["secret"]["secretName"]
                mode = volume["secret"].get("defaultMode", 0o644)
            for key in self.data(kind, name, where):
                if "subPath" in mount:
                    if key == mount["subPath"]:
                        files[mount["mountPath"]] = (kind, name, key, mode)
                else:
                    files[posixpath.join(mount["mountPath"], key)] = (kind, name, key, mode)
        self.expect(config_path in files, where, f"{config_path} is not mounted")
        if config_path not in files:
            return
        kind, name, key, _ = files[config_path]
        config = json.loads(self.data(kind, name, where)[key])
        progress_timeout = config.get("ProgressTimeout") or 300
        self.expect(deadline >= 2 * (progress_timeout + PER_SESSION_OVERHEAD), where,
                    f"activeDeadlineSeconds {deadline} leaves no room for one vCenter that "
                    f"stops answering with ProgressTimeout {progress_timeout}")
        fs_group = pod.get("securityContext", {}).get("fsGroup")
        named = [vc.get("PasswordFile") for vc in config.get("VCenters", [])]
        named.append(config.get("InfluxDB", {}).get("PasswordFile"))
        for path in filter(None, named):
            self.expect(path in files and files[path][0] == "Secret", where,
                        f"PasswordFile {path} is no key of a mounted Secret")
            if path in files:
                self.expect(files[path][3] & 0o004 == 0, where, f"{path} readable by others")
                self.expect(fs_group is not None and files[path][3] & 0o040, where,
                            f"{path} not readable by the pod's group")
        trusted = [e["value"] for e in container.get("env", []) if e["name"] == "SSL_CERT_FILE"]
        trusted += [vc["CAFile"] for vc in config.get("VCenters", []) if vc.get("CAFile")]
        self.expect(trusted, where, "trusts no CA file of its own")
        for path in trusted:
            self.expect(path in files and files[path][0] == "ConfigMap", where,
                        f"CA file {path} is no key of a mounted ConfigMap")


def main(path, count):
    with open(path, encoding="utf-8") as stream:
        documents = [d for d in yaml.safe_load_all(stream) if d]
    checker = Checker(documents)
    jobs = [d for d in documents if d["kind"] == "CronJob"]
    checker.expect(len(jobs) == count, path, f"{len(jobs)} CronJobs, expected {count}")
    for job in jobs:
        checker.cronjob(job)
    configs = {json.dumps(checker.data("ConfigMap", v["configMap"]["name"], "")) for job in jobs
               for v in job["spec"]["jobTemplate"]["spec"]["template"]["spec"]["volumes"]
               if v["name"] == "configuration"}
    checker.expect(len(configs) == count, path, "the CronJobs do not each have their own "
                   "configuration")
    for fault in checker.faults:
        print(fault)
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
