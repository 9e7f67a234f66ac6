# Shared set-up, sourced by the entry scripts: system packages, the cached virtual
# environment and the package build. Every step checks first and does nothing when its
# result is already there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/vantrel"
APT_PACKAGES=(build-essential ccache libfmt-dev libabsl-dev libboost-dev libdlpack-dev
              libtsl-ordered-map-dev libgtest-dev)

log() { printf '[vantrel] %s\n' "$*" >&2; }

# The package build and the test build name the compiler alike and let ccache ignore where
# their build trees lie, so the test build reuses what the package build compiled.
export CC="${CC:-gcc}" CXX="${CXX:-g++}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

ensure_system_packages() {
    local missing=()
    for p in "${APT_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing system packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

find_python312() {
    local c
    for c in "$(command -v pyenv >/dev/null 2>&1 && pyenv which python3.12 2>/dev/null || true)" \
             "$HOME"/.pyenv/versions/3.12*/bin/python3.12 "$(command -v python3.12 || true)"; do
        [ -n "$c" ] && [ -x "$c" ] && { echo "$c"; return 0; }
    done
    log "no CPython 3.12 found (pyenv install 3.12 provides one)"; return 1
}

ensure_venv() {
    local key venv
    key="$(sha256sum "$ROOT/requirements-dev.txt" | cut -c1-16)"
    venv="$CACHE_DIR/venv-py312-$key"
    if [ ! -f "$venv/.complete" ]; then
        log "creating virtual environment $venv"
        rm -rf "$venv"
        mkdir -p "$CACHE_DIR"
        "$(find_python312)" -m venv "$venv"
        "$venv/bin/python" -m pip install -q --upgrade pip
        "$venv/bin/python" -m pip install -q -r "$ROOT/requirements-dev.txt"
        touch "$venv/.complete"
    fi
    if [ "$(readlink "$ROOT/.venv" 2>/dev/null)" != "$venv" ]; then
        rm -rf "$ROOT/.venv"
        ln -s "$venv" "$ROOT/.venv"
    fi
    PY="$ROOT/.venv/bin/python"
    export PATH="$ROOT/.venv/bin:$PATH"
}

# Hash of everything that goes into the native build and the package.
source_hash() {
    (cd "$ROOT" && git ls-files -co --exclude-standard -- CMakeLists.txt pyproject.toml include lib graphhub \
        statelink tasklink third_party cmake python tests/native 2>/dev/null | sort | xargs -r sha256sum | sha256sum | cut -c1-16)
}

# Builds the package into the venv (scikit-build-core, incremental build tree under build/).
ensure_package() {
    local stamp="$ROOT/build/.installed-$(source_hash)"
    [ -f "$stamp" ] && return 0
    log "building and installing vantrel"
    (cd "$ROOT" && "$PY" -m pip install -q --no-build-isolation --no-deps .)
    rm -f "$ROOT"/build/.installed-*
    touch "$stamp"
}

# A plain CMake build tree with the C++ tests; extra CMake arguments follow the name.
cmake_build() {
    local dir="$ROOT/build/$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DPython_EXECUTABLE="$PY" -DVANTREL_BUILD_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
