#!/bin/sh
# Runs a test program with umockdev's preload library. The sanitizer runtime then is not first in the
# library list, which it accepts once told so; the emulation's own threads are not checked for races.
here=$(dirname "$0")
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here/umockdev.tsan.supp"
exec umockdev-wrapper "$@"
