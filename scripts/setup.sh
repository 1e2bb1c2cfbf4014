#!/usr/bin/env bash
# Installs (only what is missing) every Debian package needed to build, run,
# test and benchmark the service, the browser libraries of docs/ and the
# browser-test tools from the npm registry, then configures and builds the
# service in build/ (`--packages-only` stops after the Debian packages).
source "$(dirname "$0")/lib.sh"

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config python3 curl ca-certificates
  libboost-dev libpq-dev libhiredis-dev nlohmann-json3-dev prometheus-cpp-dev
  libcrypt-dev libssl-dev zlib1g-dev uuid-dev libfmt-dev libgtest-dev libgmock-dev
  postgresql-15 postgresql-client-15 redis-server redis-sentinel chromium
  prometheus  # promtool, which checks the /metrics exposition in a test
)
if [ "${WITH_BENCH_TOOLS:-0}" = 1 ]; then PACKAGES+=(wrk nginx-light linux-perf); fi
# deploy/cluster.sh: etcd, Patroni (with its etcd client library), the Redis
# Sentinel and nginx for a cluster of several instances on this machine.
if [ "${WITH_CLUSTER_TOOLS:-0}" = 1 ]; then
  PACKAGES+=(etcd-server etcd-client patroni python3-etcd redis-sentinel nginx-light)
fi
# scripts/fuzz.sh: clang 16 with libFuzzer and the sanitizer run-times, and
# llvm-symbolizer (llvm) for readable reports. Debian 12's default clang 14
# cannot build this code (no std::source_location over libstdc++ 12, and it
# refuses the binder's compile-time rule parsing); clang-16 is Debian 12's too.
if [ "${WITH_FUZZ_TOOLS:-0}" = 1 ]; then PACKAGES+=(clang-16 libclang-rt-16-dev llvm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm: any installed nodejs package that brings npm will do.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ "${#missing[@]}" -gt 0 ]; then
  log "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}" >/dev/null
fi

[ "${1:-}" = --packages-only ] && exit 0

# npm packages at the versions of each package-lock.json, into the folder's
# node_modules/ (git-ignored); skipped while the installed lock is current.
npm_install() {
  local dir="$1"
  if cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"; then return; fi
  log "installing npm packages ($dir)"
  (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
  cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"
}
npm_install "$ROOT/docs"
npm_install "$ROOT/tests/browser"

log "building (build/)"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
ninja -C "$ROOT/build" ${NINJA_TARGETS:-}
