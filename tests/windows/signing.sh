#!/usr/bin/env bash
# The signing step of scripts/package.sh with a throw-away certificate: a signed copy of the program verifies
# offline against that certificate; a wrong password fails, leaves the file as it was and is never printed.
# Usage: signing.sh EXE
set -euo pipefail
sign=$(cd "$(dirname "$0")/../../packaging/windows" && pwd)/sign.sh
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

password="throw away $RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=ZPQ-4810 test signer" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
    -keyout "$work/key.pem" -out "$work/cert.pem" -passout fd:3 3<<<"$password" 2>/dev/null
export ZPQ_SIGN_CERT=$work/cert.pem ZPQ_SIGN_KEY=$work/key.pem

cp "$exe" "$work/signed.exe"
chmod 0755 "$work/signed.exe"
ZPQ_SIGN_PASSWORD=$password "$sign" "$work/signed.exe" >"$work/sign.out" 2>&1 ||
    fail "signing failed: $(cat "$work/sign.out")"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >"$work/verify.out" 2>&1 ||
    fail "the signed copy does not verify: $(cat "$work/verify.out")"
grep -q "Text description: ZPQ-4810 Firmware Updater" "$work/verify.out" || fail "the signature names no program"
[ "$(stat -c %a "$work/signed.exe")" = 755 ] || fail "signing changed the mode to $(stat -c %a "$work/signed.exe")"
if osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" >/dev/null 2>&1; then
    fail "the program was signed before the test, which then proves nothing"
fi

cp "$exe" "$work/wrong.exe"
wrong="not the password $RANDOM"
status=0
ZPQ_SIGN_PASSWORD=$wrong "$sign" "$work/wrong.exe" >"$work/wrong.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a wrong password signed the file"
cmp -s "$exe" "$work/wrong.exe" || fail "a failed signing changed the file"
if grep -qF -e "$wrong" -e "$password" "$work/wrong.out" "$work/sign.out"; then
    fail "a password was printed"
fi
grep -qi password "$work/wrong.out" || fail "the failure does not say what is wrong: $(cat "$work/wrong.out")"

[ "$failures" -eq 0 ] || exit 1
echo "signed copy verifies against the throw-away certificate; a wrong password fails quietly"
