#!/usr/bin/env bash
# The packages signed as an office signs them, with a throwaway certificate
# chain made for this run (tests/windows/test_certificate.sh):
#   - a wrong password, and a file that is no PKCS#12: the packaging stops with
#     a clear error, shows no password, and dist/ is left as it was;
#   - signed: every PE file of the zip and every file the MSI installs verify
#     with osslsigncode against the test root alone (so the chain comes from
#     the PKCS#12 file), with SHA-256 and the test certificate's subject; so
#     does the MSI; the MSI's files are the zip's, byte for byte;
#   - a signed brinmoor.exe with one byte changed fails verification;
#   - both programs' version resources name the company, the product, the
#     description, the version and the copyright.
# The signed packages stay in dist/ for the console, window and installer
# tests that follow; osslsigncode's reports on brinmoor.exe and the MSI are
# kept in WINDOWS_BUILD/signing-test.
#   bash tests/windows/signing_test.sh WINDOWS_BUILD
set -euo pipefail
cd "$(dirname "$0")/../.."

windows_build=$1
# Only this test's certificate, and no time stamp: the tests use no network.
unset BRINMOOR_SIGN_PFX BRINMOOR_SIGN_PASSWORD_FILE BRINMOOR_SIGN_TIMESTAMP_URL
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
name=brinmoor-$version-windows-x64
root=$(cd "$windows_build" && pwd)/signing-test
rm -rf "$root"
mkdir -p "$root"
cert=$root/certificate
work=$root/work
mkdir -p "$work"
trap 'rm -rf "$cert" "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

start=$SECONDS
bash tests/windows/test_certificate.sh "$cert"
subject=$(cat "$cert/subject.txt")

# What dist/ holds, each file with its digest.
dist_listing() {
  [ -d dist ] || return 0
  (cd dist && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# Packaging that must fail: $1 the case, then the PKCS#12 file and the
# password file.
package_fails() {
  local label=$1 pfx=$2 password=$3 before status=0
  before=$(dist_listing)
  BRINMOOR_SIGN_PFX=$pfx BRINMOOR_SIGN_PASSWORD_FILE=$password \
    bash scripts/package-windows.sh "$windows_build" >"$work/out.txt" 2>&1 || status=$?
  if [ "$status" = 0 ]; then
    fail "$label: the packaging succeeded"
  elif ! grep -q "does not open with the password" "$work/out.txt"; then
    fail "$label: no clear error: $(head -n 3 "$work/out.txt")"
  elif grep -q -F -f "$cert/password.txt" -f "$password" "$work/out.txt"; then
    fail "$label: the output shows the password"
  elif [ "$(dist_listing)" != "$before" ] || compgen -G "dist/.$name.*" >/dev/null; then
    fail "$label: dist/ changed"
  else
    pass "$label: stopped (status $status) with \"$(head -n 1 "$work/out.txt")\"; dist/ as it was"
  fi
}
openssl rand -base64 24 > "$work/wrong-password.txt"
package_fails "a wrong password" "$cert/signing.pfx" "$work/wrong-password.txt"
head -c 2000 /dev/urandom > "$work/not-pkcs12.pfx"
package_fails "not a PKCS#12 file" "$work/not-pkcs12.pfx" "$cert/password.txt"

# The signed packages.
BRINMOOR_SIGN_PFX=$cert/signing.pfx BRINMOOR_SIGN_PASSWORD_FILE=$cert/password.txt \
  bash scripts/package-windows.sh "$windows_build" >"$work/out.txt" 2>&1 ||
  { cat "$work/out.txt"; echo "signing_test: the signed packaging failed"; exit 1; }
if grep -q -F -f "$cert/password.txt" "$work/out.txt"; then
  fail "the signed packaging's output shows the password"
fi

# osslsigncode's verdict on file $1 (its report in $2): the signature holds
# against the test root, is SHA-256 and is the test certificate's.
verifies() {
  osslsigncode verify -CAfile "$cert/root.pem" -in "$1" >"$2" 2>&1 &&
    grep -q '^Signature verification: ok' "$2" &&
    grep -q 'Message digest algorithm *: SHA256' "$2" &&
    grep -q -F "Subject: $subject" "$2"
}
is_pe() { [ "$(head -c 2 "$1")" = MZ ]; }

# Every PE file of a folder verifies; $1 the label, $2 the folder.
all_verify() {
  local label=$1 folder=$2 file count=0 bad=()
  while IFS= read -r -d '' file; do
    is_pe "$file" || continue
    count=$((count + 1))
    verifies "$file" "$work/verify.txt" || bad+=("${file#"$folder"/}")
  done < <(find "$folder" -type f -print0)
  if [ "$count" -lt 3 ]; then
    fail "$label: only $count PE files"
  elif [ ${#bad[@]} -gt 0 ]; then
    fail "$label: ${#bad[@]} of $count PE files do not verify: ${bad[*]:0:5}"
  else
    pass "$label: all $count PE files verify, signed by \"$subject\""
  fi
}

mkdir -p "$work/zip" "$work/msi"
unzip -q "dist/$name.zip" -d "$work/zip"
all_verify "the zip" "$work/zip/$name"
msiextract -C "$work/msi" "dist/$name.msi" >/dev/null
all_verify "the files the MSI installs" "$work/msi"

# Both packages carry the same files: the MSI's program folder is the zip's
# (whose faces\ the installer makes elsewhere).
msi_files=$(find "$work/msi" -type f | wc -l)
if diff -r -x faces "$work/zip/$name" "$work/msi/Programs/Brinmoor" >"$work/diff.txt" 2>&1; then
  pass "the MSI's $msi_files files are the zip's, byte for byte"
else
  fail "the MSI's files differ from the zip's: $(head -n 3 "$work/diff.txt")"
fi

verifies "dist/$name.msi" "$root/verify-msi.txt" &&
  pass "the MSI verifies, signed by \"$subject\" (report: verify-msi.txt)" ||
  fail "the MSI does not verify: $(grep -v '^\s' "$root/verify-msi.txt" | tail -n 3)"
for program in brinmoor.exe brinmoor-roster.exe brinmoor-export.exe; do
  verifies "dist/$name/$program" "$root/verify-$program.txt" || fail "$program does not verify"
done

# One byte of the program changed, well inside its code.
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[0x2000] ^= 0xFF
open(sys.argv[2], "wb").write(d)' "dist/$name/brinmoor.exe" "$work/tampered.exe"
if verifies "$work/tampered.exe" "$work/verify.txt"; then
  fail "brinmoor.exe with one byte changed still verifies"
elif ! grep -q 'message digest.*MISMATCH' "$work/verify.txt"; then
  fail "brinmoor.exe with one byte changed fails, but not on its digest: $(tail -n 3 "$work/verify.txt")"
else
  pass "brinmoor.exe with one byte changed fails verification: its message digest differs"
fi

# The version resources, as Explorer and AppLocker read them.
check_version() {
  local program=$1 description=$2 fields problems=()
  fields=$(python3 tests/windows/version_fields.py "dist/$name/$program") ||
    { fail "$program has no version resource"; return; }
  field() { sed -n "s/^$1\t//p" <<<"$fields"; }
  [ "$(field CompanyName)" = Brinmoor ] || problems+=(CompanyName)
  [ "$(field ProductName)" = "Brinmoor 登録情報ダウンロードツール" ] || problems+=(ProductName)
  [ "$(field FileDescription)" = "$description" ] || problems+=(FileDescription)
  [ "$(field FileVersion)" = "$version" ] || problems+=(FileVersion)
  [ "$(field FileVersion#)" = "$version.0" ] || problems+=("the binary FileVersion")
  [[ $(field LegalCopyright) == Copyright*Brinmoor ]] || problems+=(LegalCopyright)
  [ "$(field OriginalFilename)" = "$program" ] || problems+=(OriginalFilename)
  if [ ${#problems[@]} = 0 ]; then
    pass "$program's version resource: $(tr '\t\n' '=;' <<<"$fields")"
  else
    fail "$program's version resource lacks or misstates ${problems[*]}: $(tr '\t\n' '=;' <<<"$fields")"
  fi
}
check_version brinmoor.exe "Brinmoor 登録情報ダウンロードツール"
check_version brinmoor-export.exe "Brinmoor 登録情報の一括書き出し（コマンドライン）"
check_version brinmoor-roster.exe "Brinmoor 名簿変換"

echo "signing_test: reports in $root; $((SECONDS - start)) s"
if [ "$failures" -gt 0 ]; then
  echo "signing_test: $failures failed"
  exit 1
fi
echo "signing_test: passed"
