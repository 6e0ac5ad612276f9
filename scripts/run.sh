#!/usr/bin/env bash
# The program's main job. Today the core (criteria, list address, GBK text, settings) is
# all that exists, so this builds it and shows the list address for sample criteria.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
build/release/tests/criteria_test --gtest_filter='Cases/AddressTest.*' --gtest_brief=1
