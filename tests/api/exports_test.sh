#!/usr/bin/env bash
# The shared library exports its public interface and nothing else: the C
# interface's functions that include/oxv/oxv.h declares, and the free
# functions and members of the classes that include/oxv/*.hpp export, with
# the type information and virtual tables of those classes. A standard
# library instance, a private nested type or an internal function that shows
# in the dynamic symbol table fails, and so does a C function of oxv.h that
# does not.
#
# Usage: exports_test.sh LIBRARY INCLUDE_DIR
set -euo pipefail
library=$1
include=$2

# The names the headers mark OXV_API: functions (word before the parenthesis)
# and classes (word after OXV_API).
declared() { grep -hv '#define' "$@" | grep -oE 'OXV_API [^;{(]*\(' | grep -oE '[a-z0-9_]+\($' | tr -d '(' | sort -u; }
c_functions=$(declared "$include/oxv/oxv.h")
cxx_functions=$(declared "$include"/oxv/*.hpp)
cxx_classes=$(grep -hoE '(class|struct) OXV_API [a-z0-9_]+' "$include"/oxv/*.hpp | awk '{print $3}' | sort -u)
is_one_of() { grep -qxF "$1" <<<"$2"; }

symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | c++filt)
[ -n "$symbols" ] || { echo "no symbols read from $library"; exit 1; }

leaks=()
while IFS= read -r symbol; do
    if [[ $symbol =~ ^oxv_ ]]; then
        is_one_of "$symbol" "$c_functions" || leaks+=("$symbol")
        continue
    fi
    # The qualified name: no "typeinfo for" and the like, no parameters, no
    # ABI tag; then oxv::function or oxv::class::member, where a member may
    # be an operator.
    name=${symbol#typeinfo for }
    name=${name#typeinfo name for }
    name=${name#vtable for }
    name=${name%%(*}
    name=${name//\[abi:cxx11\]/}
    IFS=: read -r -a parts <<<"${name//::/:}"
    if [ "${parts[0]}" != oxv ]; then
        leaks+=("$symbol")
    elif [ ${#parts[@]} -eq 2 ]; then
        is_one_of "${parts[1]}" "$cxx_functions" || is_one_of "${parts[1]}" "$cxx_classes" || leaks+=("$symbol")
    elif [ ${#parts[@]} -eq 3 ]; then
        is_one_of "${parts[1]}" "$cxx_classes" || leaks+=("$symbol")
    else
        leaks+=("$symbol")
    fi
done <<<"$symbols"

missing=()
for function in $c_functions; do
    is_one_of "$function" "$symbols" || missing+=("$function")
done

for symbol in "${leaks[@]}"; do echo "exported but not public: $symbol"; done
for function in "${missing[@]}"; do echo "declared in oxv.h but not exported: $function"; done
[ ${#leaks[@]} -eq 0 ] && [ ${#missing[@]} -eq 0 ] || exit 1
echo "$(wc -l <<<"$symbols") exported symbols, all public"
