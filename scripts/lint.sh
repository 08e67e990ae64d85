#!/usr/bin/env bash
# The tree's static checks, as .ci/run runs them:
#
#   scripts/lint.sh layers   the #include lines against scripts/layers.txt (scripts/check_layers.py),
#                            and the README's layout table against the tree's folders
#                            (scripts/check_layout_table.py)
#   scripts/lint.sh format   clang-format over every C++ file of the repository (the EDK II
#                            modules under firmware/ keep EDK II's own style)
#   scripts/lint.sh tidy     clang-tidy (.clang-tidy) over src/, and its function size rule
#                            over apps/, in parallel, on the compile commands of build/dev
#                            (configure the dev preset first)
#   scripts/lint.sh          all three
#
# Installs clang-format, clang-tidy and python3 when they are missing (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

TREVLO_WITH_LINT=1 scripts/install-deps.sh

checks=("$@")
if ((${#checks[@]} == 0)); then
  checks=(layers format tidy)
fi

for check in "${checks[@]}"; do
  case "$check" in
    layers)
      python3 scripts/check_layers.py
      python3 scripts/check_layout_table.py
      ;;
    format)
      git ls-files -z '*.h' '*.cpp' ':!:firmware/*' | xargs -0 clang-format --dry-run --Werror
      echo "format check: $(git ls-files '*.h' '*.cpp' ':!:firmware/*' | wc -l) files formatted"
      ;;
    tidy)
      if [[ ! -f build/dev/compile_commands.json ]]; then
        echo "scripts/lint.sh tidy: no build/dev/compile_commands.json (cmake --preset dev)" >&2
        exit 2
      fi
      # Every finding is an error (.clang-tidy); xargs fails when any run does.
      git ls-files -z 'src/*.cpp' |
        xargs -0 -P "$(nproc)" -n 4 clang-tidy -p build/dev --quiet 2>/dev/null
      # The programs' folders are held to the function size rule only, so far.
      git ls-files -z 'apps/*.cpp' |
        xargs -0 -P "$(nproc)" -n 4 clang-tidy -p build/dev --quiet \
          --checks='-*,readability-function-size' --header-filter='.*/apps/.*' 2>/dev/null
      echo "tidy check: $(git ls-files 'src/*.cpp' | wc -l) files of src/ and" \
        "$(git ls-files 'apps/*.cpp' | wc -l) of apps/, no findings"
      ;;
    *)
      echo "usage: scripts/lint.sh [layers|format|tidy]..." >&2
      exit 2
      ;;
  esac
done
