#!/bin/sh
# Lists every symbol the shared library exports outside the public API and
# fails when there is one. The public API is what include/tessel marks
# TESSEL_API (classes and free functions); beside it the toolchain emits the
# weak instantiations of standard-library templates (whatever their return
# type) and the ELF markers.
# Usage: exported_symbols.sh LIBRARY INCLUDE_DIR
set -eu
lib=$1
inc=$2

public=$(cat "$inc"/tessel/*.h |
  sed -n -E -e 's/.*class TESSEL_API ([A-Za-z_][A-Za-z_0-9]*).*/\1/p' \
            -e 's/^TESSEL_API [^(]* ([A-Za-z_][A-Za-z_0-9]*)\(.*/\1/p' | sort -u | paste -sd'|' -)
[ -n "$public" ] || { echo "no TESSEL_API names found in $inc"; exit 1; }

# "ADDRESS TYPE NAME": keep TYPE and NAME.
bad=$(nm -D --defined-only -C "$lib" | sed -E 's/^[0-9a-fA-F]* //' | while IFS= read -r line; do
  type=${line%% *}
  name=${line#* }
  stem=$(printf '%s\n' "$name" | sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for|non-virtual thunk to|virtual thunk to|covariant return thunk to|guard variable for) //')
  if printf '%s\n' "$stem" | grep -Eq "^tessel::($public)(::|\(|\[|\$| )"; then continue; fi
  case "$type" in
    W|V|u) case "$stem" in std::*|__gnu_cxx::*|*" std::"*|*" __gnu_cxx::"*) continue ;; esac ;;
  esac
  case "$name" in _init|_fini|__bss_start|_edata|_end) continue ;; esac
  printf '%s %s\n' "$type" "$name"
done)

if [ -n "$bad" ]; then
  echo "symbols exported outside the public API:"
  printf '%s\n' "$bad"
  exit 1
fi
echo "only the public API is exported"
