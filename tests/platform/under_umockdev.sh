#!/bin/sh
# Runs a test program with umockdev's preload library. The sanitizer runtime then is not first in the
# library list, which it accepts once told so.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
exec umockdev-wrapper "$@"
