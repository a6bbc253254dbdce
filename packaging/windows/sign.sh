#!/usr/bin/env bash
# Authenticode-signs Windows programs and installers in place with the certificate (PEM) and private key
# that ZPQ_SIGN_CERT and ZPQ_SIGN_KEY name; ZPQ_SIGN_PASSWORD holds the key's password. There is no
# timestamp, so the signature verifies offline, but only while the certificate is valid.
# Usage: sign.sh FILE...
set -euo pipefail
for variable in ZPQ_SIGN_CERT ZPQ_SIGN_KEY ZPQ_SIGN_PASSWORD; do
    if [ -z "${!variable+set}" ]; then
        echo "sign: $variable is not set" >&2
        exit 2
    fi
done

# The password reaches osslsigncode through a file only its owner can read, never through a command line.
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
printf '%s' "$ZPQ_SIGN_PASSWORD" >"$work/password"

for file in "$@"; do
    rm -f "$work/signed"
    # Without a controlling terminal OpenSSL cannot fall back to asking for the password, so a wrong one
    # fails at once instead of waiting at a prompt.
    if ! setsid --wait osslsigncode sign -certs "$ZPQ_SIGN_CERT" -key "$ZPQ_SIGN_KEY" \
            -readpass "$work/password" -h sha256 -n "ZPQ-4810 Firmware Updater" \
            -in "$file" -out "$work/signed" </dev/null >"$work/log" 2>&1; then
        echo "sign: $file could not be signed:" >&2
        grep -v -e '^[0-9A-F]*:error:' -e 'pass phrase' "$work/log" >&2 || true
        exit 1
    fi
    # Written over, not moved, so that the file keeps its mode.
    cat "$work/signed" >"$file"
    echo "sign: signed $(basename "$file")"
done
