#!/usr/bin/env bash
# Builds the ~100 MiB corpus that the decoding benchmarks pack and time. It is
# made from files of Debian packages, so that every machine of the same image
# builds the same bytes:
#
#   OUTDIR/parts/text.bin   50 MiB of text: C/C++ headers, Python and Perl
#                           sources, CMake modules, man pages (roff, gunzipped)
#   OUTDIR/parts/elf.bin    50 MiB of ELF executables and shared libraries
#   OUTDIR/corpus.bin       text.bin then elf.bin (104,857,600 bytes)
#   OUTDIR/parts/*.list     the files taken, in order, with the bytes taken from each
#
# Only the files that the packages below list are taken, never whole folders,
# so that packages installed later leave the corpus as it is. Paths are taken
# in byte order; a file reached by several hard links is taken once; the last
# file of a part is cut where the part is full. A package whose version
# differs from the one the recorded hashes come from is reported, and the
# hashes are compared with corpus.sha256 beside this script.
#
#   bash bench/make_corpus.sh [OUTDIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
export LC_ALL=C

out=${1:-/tmp/oxv-bench-corpus}
here=$(cd "$(dirname "$0")" && pwd)
part_size=$((50 * 1024 * 1024))

# package=version as installed when corpus.sha256 was recorded (Debian 12)
text_packages="linux-libc-dev=6.1.187-1 libc6-dev=2.36-9+deb12u14 libstdc++-12-dev=12.2.0-14+deb12u1
libpython3.11-minimal=3.11.2-6+deb12u6 libpython3.11-stdlib=3.11.2-6+deb12u6
cmake-data=3.25.1-1 manpages=6.03-2 manpages-dev=6.03-2 perl-modules-5.36=5.36.0-7+deb12u2"
elf_packages="coreutils=9.1-1 util-linux=2.38.1-5+deb12u3 findutils=4.9.0-4 binutils-x86-64-linux-gnu=2.40-2
libbinutils=2.40-2 libc6=2.36-9+deb12u14 libstdc++6=12.2.0-14+deb12u1 python3.11-minimal=3.11.2-6+deb12u6
perl-base=5.36.0-7+deb12u2 libperl5.36=5.36.0-7+deb12u2 openssl=3.0.19-1~deb12u2 libssl3=3.0.19-1~deb12u2
libsqlite3-0=3.40.1-2+deb12u2 libxml2=2.9.14+dfsg-1.3~deb12u6 libgnutls30=3.7.9-2+deb12u6
libx11-6=2:1.8.4-2+deb12u2 curl=7.88.1-10+deb12u14 libcurl4=7.88.1-10+deb12u14 cmake=3.25.1-1"

# Warns about each package whose installed version is not the recorded one:
# the corpus is then likely to differ.
warn_about_versions() {
    local entry package wanted installed
    for entry in $1; do
        package=${entry%%=*}; wanted=${entry#*=}
        installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
        if [ "$installed" != "$wanted" ]; then
            echo "warning: $package is '${installed:-not installed}', the recorded corpus used $wanted" >&2
        fi
    done
}

# The regular files (no symlinks) that the packages list, sorted, with /bin
# and /lib read as /usr/bin and /usr/lib (merged-/usr systems list either).
package_files() {
    local entry path
    for entry in $1; do dpkg -L "${entry%%=*}"; done |
        sed -e 's#^/bin/#/usr/bin/#' -e 's#^/lib/#/usr/lib/#' | sort -u |
        while IFS= read -r path; do
            if [ -f "$path" ] && [ ! -L "$path" ]; then printf '%s\n' "$path"; fi
        done
}

starts_like_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; }

text_candidates() {
    package_files "$text_packages" | grep -E \
        -e '^/usr/include/' \
        -e '^/usr/lib/python3\.11/.*\.py$' \
        -e '^/usr/share/cmake-3\.25/.*\.cmake$' \
        -e '^/usr/share/man/man[0-9][^/]*/[^/]+\.gz$' \
        -e '^/usr/share/perl/.*\.(pm|pod|pl)$' || true
}

# ELF files of at most 8 MiB under /usr/bin and /usr/lib, each inode once.
elf_candidates() {
    local path inode
    declare -A taken=()
    package_files "$elf_packages" | grep -E '^/usr/(bin|lib)/' | while IFS= read -r path; do
        [ "$(stat -c %s "$path")" -le $((8 * 1024 * 1024)) ] || continue
        starts_like_elf "$path" || continue
        inode=$(stat -c '%d:%i' "$path")
        [ -z "${taken[$inode]:-}" ] || continue
        taken[$inode]=1
        printf '%s\n' "$path"
    done
}

# The bytes a file contributes: man pages uncompressed, the rest as they are.
file_bytes() {
    case $1 in
        /usr/share/man/*.gz) gzip -dc -- "$1" ;;
        *) cat -- "$1" ;;
    esac
}

# fill_part LIST PART < candidates: appends the candidates' bytes to PART until
# it holds part_size bytes, and records each file and its byte count in LIST.
fill_part() {
    local list=$1 part=$2 path count total=0
    : > "$part.tmp"; : > "$list"
    while IFS= read -r path; do
        count=$(file_bytes "$path" | tee -a "$part.tmp" | wc -c)
        if [ $((total + count)) -ge $part_size ]; then
            printf '%d\t%s\n' $((part_size - total)) "$path" >> "$list"
            total=$part_size
            break
        fi
        total=$((total + count))
        printf '%d\t%s\n' "$count" "$path" >> "$list"
    done
    if [ $total -lt $part_size ]; then
        echo "error: only $total bytes available for $part" >&2
        exit 1
    fi
    head -c $part_size "$part.tmp" > "$part"
    rm -f "$part.tmp"
}

warn_about_versions "$text_packages $elf_packages"
# Built in a folder of its own and moved into place whole, so that an
# interrupted run, or two at once, never leave a corpus.bin of mixed parts.
mkdir -p "$out"
build=$(mktemp -d "$out/.build.XXXXXX")
trap 'rm -rf "$build"' EXIT
mkdir "$build/parts"
text_candidates > "$build/parts/text.candidates"
elf_candidates > "$build/parts/elf.candidates"
fill_part "$build/parts/text.list" "$build/parts/text.bin" < "$build/parts/text.candidates"
fill_part "$build/parts/elf.list" "$build/parts/elf.bin" < "$build/parts/elf.candidates"
cat "$build/parts/text.bin" "$build/parts/elf.bin" > "$build/corpus.bin"
( cd "$build" && sha256sum parts/text.bin parts/elf.bin corpus.bin ) > "$build/corpus.sha256.now"
rm -rf "$out/parts"
mv "$build/parts" "$build/corpus.sha256.now" "$out/"
mv "$build/corpus.bin" "$out/corpus.bin"

cat "$out/corpus.sha256.now"
if cmp -s "$here/corpus.sha256" "$out/corpus.sha256.now"; then
    echo "hashes match $here/corpus.sha256"
else
    echo "warning: hashes differ from $here/corpus.sha256" >&2
fi
echo "files: text $(wc -l < "$out/parts/text.list"), elf $(wc -l < "$out/parts/elf.list")"
