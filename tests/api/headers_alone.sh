#!/bin/sh
# Compiles every public header on its own with only the public include folder
# on the path: what a host that installed the library has.
# Usage: headers_alone.sh CXX INCLUDE_DIR
set -eu
cxx=$1
inc=$2
status=0
for h in "$inc"/tessel/*.h; do
  name=tessel/$(basename "$h")
  if ! printf '#include "%s"\n#include "%s"\n' "$name" "$name" |
      "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I "$inc" -x c++ -; then
    echo "$name does not compile on its own"
    status=1
  fi
done
exit $status
