#!/usr/bin/env bash
# Installs what is missing, builds, and starts the server in the repository
# folder (configuration and ./data.db from here; port 8080 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DTALERWERK_TESTS=OFF
exec ./build/talerwerk
