#!/usr/bin/python3
"""Checks rendered Kubernetes manifests against the API's own field list and types.

Usage: check_manifests.py FILE...   (each a stream of YAML documents, as kubectl kustomize
writes it). Exit status 0 when every document is a known kind whose every field exists with
the right type and whose required fields are there; otherwise 1, with one line per fault.

The field names, JSON names and types come from the models of Debian's python3-kubernetes
(openapi_types and attribute_map of each class), which are generated from the API's OpenAPI
definition; a cluster accepts unknown fields silently, so a misspelt one would only be found
when the setting it was meant to make does not happen.
"""

import difflib
import re
import sys

import kubernetes.client
import yaml

MODELS = kubernetes.client.models
LIST = re.compile(r"list\[(.+)\]$")
DICT = re.compile(r"dict\(str, (.+)\)$")


def model_of(document):
    """The model class of a document: batch/v1 CronJob -> V1CronJob."""
    group_version = str(document.get("apiVersion", ""))
    version = group_version.split("/")[-1]
    name = version[:1].upper() + version[1:] + str(document.get("kind", ""))
    return getattr(MODELS, name, None), name


def type_name(value):
    return {bool: "a boolean", int: "an integer", float: "a number", str: "a string",
            list: "a list", dict: "an object"}.get(type(value), type(value).__name__)


def check(value, kind, path, faults):
    """Appends to `faults` what is wrong with `value` as the API's type `kind`."""
    if value is None:
        return
    if kind == "object":  # IntOrString, Quantity, RawExtension: anything goes
        return
    simple = {"str": (str,), "int": (int,), "bool": (bool,), "float": (int, float),
              "datetime": (str,), "date": (str,)}
    if kind in simple:
        wrong_bool = kind in ("int", "float") and isinstance(value, bool)
        if wrong_bool or not isinstance(value, simple[kind]):
            faults.append(f"{path}: expected {kind}, got {type_name(value)}")
        return
    if m := LIST.match(kind):
        if not isinstance(value, list):
            faults.append(f"{path}: expected a list, got {type_name(value)}")
            return
        for i, item in enumerate(value):
            check(item, m.group(1), f"{path}[{i}]", faults)
        return
    if m := DICT.match(kind):
        if not isinstance(value, dict):
            faults.append(f"{path}: expected an object, got {type_name(value)}")
            return
        for key, item in value.items():
            check(item, m.group(1), f"{path}.{key}", faults)
        return
    model = getattr(MODELS, kind, None)
    if model is None:
        faults.append(f"{path}: the checker does not know the type {kind}")
        return
    check_model(value, model, path, faults)


def check_model(value, model, path, faults):
    if not isinstance(value, dict):
        faults.append(f"{path}: expected an object ({model.__name__}), got {type_name(value)}")
        return
    attribute_of = {json_name: attr for attr, json_name in model.attribute_map.items()}
    present = {}
    for key, item in value.items():
        attr = attribute_of.get(key)
        if attr is None:
            near = difflib.get_close_matches(key, attribute_of, n=1)
            hint = f" (did you mean {near[0]}?)" if near else ""
            faults.append(f"{path}.{key}: no such field in {model.__name__}{hint}")
            continue
        check(item, model.openapi_types[attr], f"{path}.{key}", faults)
        present[attr] = item
    # The models' constructors refuse a required field left out.
    try:
        model(**present)
    except ValueError as refused:
        faults.append(f"{path}: {refused}")


def main(paths):
    faults = []
    documents = 0
    for path in paths:
        with open(path, encoding="utf-8") as stream:
            for index, document in enumerate(yaml.safe_load_all(stream)):
                if document is None:
                    continue
                documents += 1
                model, name = model_of(document)
                where = f"{path}[{index}] {document.get('kind')}/" \
                        f"{(document.get('metadata') or {}).get('name')}"
                if model is None:
                    faults.append(f"{where}: unknown kind {name}")
                    continue
                check_model(document, model, where, faults)
    for fault in faults:
        print(fault)
    if documents == 0:
        print("no documents")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
