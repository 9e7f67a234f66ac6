#!/usr/bin/env bash
# Sets everything up (system packages, venv, build) and runs the example.
source "$(dirname "$0")/env.sh"
ensure_system_packages
ensure_venv
ensure_package
cd "$ROOT" && exec "$PY" examples/encode_states.py
