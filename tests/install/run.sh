#!/usr/bin/env bash
# Builds host programs against tessel the three ways a host takes it in and
# checks the workbook each one writes with xlrd.
#
#   run.sh install BUILD PREFIX        cmake --install of the build tree to PREFIX
#   run.sh find_package PREFIX WORK    consumer/ with find_package(tessel)
#   run.sh pkg_config PREFIX WORK      cells.cpp compiled with pkg-config's flags
#   run.sh add_subdirectory SRC WORK   consumer/ with the source tree as a subproject
#
# Environment: CMAKE, CXX, PYTHON (with xlrd), GENERATOR (optional),
# HOST_FLAGS (compile and link flags the host needs, such as the sanitizers).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../tools
mode=$1 from=$2 work=$3
: "${CMAKE:=cmake}" "${CXX:=c++}" "${PYTHON:=/usr/bin/python3}" "${HOST_FLAGS:=}"
gen=()
[ -n "${GENERATOR:-}" ] && gen=(-G "$GENERATOR")

# Runs one host program and compares xlrd's reading of its workbook.
check() {
  local program=$1 out=$work/$(basename "$1").xls
  rm -f "$out"
  "$program" "$out"
  "$PYTHON" "$tools/xlrd_dump.py" "$out" >"$out.dump"
  if ! "$PYTHON" "$tools/compare_dump.py" "$here/expected.txt" "$out.dump"; then
    echo "$program: xlrd reads a different workbook" >&2
    exit 1
  fi
  echo "$program: ok"
}

consumer() {  # configure args...
  rm -rf "$work"
  "$CMAKE" -S "$here/consumer" -B "$work" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$HOST_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$HOST_FLAGS" "$@"
  "$CMAKE" --build "$work" -j4
  check "$work/cells_shared"
  check "$work/cells_static"
}

case $mode in
  install)
    rm -rf "$work"
    "$CMAKE" --install "$from" --prefix "$work"
    ;;
  find_package)
    consumer -DCMAKE_PREFIX_PATH="$from"
    ;;
  pkg_config)
    rm -rf "$work" && mkdir -p "$work"
    PKG_CONFIG_PATH=$(find "$from" -type d -name pkgconfig | paste -sd:)
    export PKG_CONFIG_PATH
    # shellcheck disable=SC2046,SC2086
    "$CXX" -std=c++20 $HOST_FLAGS "$here/consumer/cells.cpp" -o "$work/cells_pkg_config" \
      $(pkg-config --cflags --libs tessel) -Wl,-rpath,"$(pkg-config --variable=libdir tessel)"
    check "$work/cells_pkg_config"
    ;;
  add_subdirectory)
    consumer -DTESSEL_SOURCE_DIR="$from" -DTESSEL_TESTS=OFF
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
