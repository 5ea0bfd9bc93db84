# Authenticode signing for scripts/package-windows.sh, sourced by it: with
# BRINMOOR_SIGN_PFX naming a PKCS#12 file (key, certificate and the chain it
# holds) and BRINMOOR_SIGN_PASSWORD_FILE the file holding its password,
# osslsigncode signs with SHA-256, time-stamped (RFC 3161) by
# BRINMOOR_SIGN_TIMESTAMP_URL when set. The password reaches osslsigncode as
# that file's name only, never as an argument or an environment value, and
# osslsigncode's messages are shown without any line holding it.

sign_args=()
sign_log=

# signing_wanted: true when the packages are to be signed.
signing_wanted() {
  [ -n "${BRINMOOR_SIGN_PFX:-}" ]
}

# signing_begin WORK_DIR SAMPLE_PE: checks the settings and that the PKCS#12
# file opens with its password by signing a copy of SAMPLE_PE in WORK_DIR, so
# that a wrong password stops the packaging before anything is staged.
# Exits with a message saying what is wrong.
signing_begin() {
  local work=$1 sample=$2
  local pfx=$BRINMOOR_SIGN_PFX pass=${BRINMOOR_SIGN_PASSWORD_FILE:-}
  command -v osslsigncode >/dev/null ||
    signing_fail "osslsigncode is not installed (bash scripts/install-deps.sh --windows)"
  [ -f "$pfx" ] && [ -r "$pfx" ] ||
    signing_fail "BRINMOOR_SIGN_PFX: cannot read the PKCS#12 file $pfx"
  [ -n "$pass" ] ||
    signing_fail "BRINMOOR_SIGN_PASSWORD_FILE is not set: it names the file that holds the password of $pfx"
  [ -f "$pass" ] && [ -r "$pass" ] ||
    signing_fail "BRINMOOR_SIGN_PASSWORD_FILE: cannot read the password file $pass"
  sign_args=(-pkcs12 "$pfx" -readpass "$pass" -h sha256 -n "Brinmoor 登録情報ダウンロードツール")
  sign_log=$work/osslsigncode.log
  # Without the time stamp: this asks no server and fails only for the key.
  osslsigncode sign "${sign_args[@]}" -in "$sample" -out "$work/signing-check.exe" \
    > "$sign_log" 2>&1 ||
    signing_fail "cannot sign with $pfx: it does not open with the password in $pass" \
      "(a wrong password, or not a PKCS#12 file holding a key and its certificate)"
  rm -f "$work/signing-check.exe"
  if [ -n "${BRINMOOR_SIGN_TIMESTAMP_URL:-}" ]; then
    sign_args+=(-ts "$BRINMOOR_SIGN_TIMESTAMP_URL")
  fi
}

# sign_in_place FILE...: signs each PE file or MSI package where it is.
sign_in_place() {
  local file
  for file in "$@"; do
    osslsigncode sign "${sign_args[@]}" -in "$file" -out "$file.signed" > "$sign_log" 2>&1 ||
      signing_fail "cannot sign $file"
    mv "$file.signed" "$file"
  done
}

# signing_fail WORDS...: the reason, osslsigncode's own lines but any that
# holds the password, and the exit.
signing_fail() {
  echo "package-windows: $*; no package was made" >&2
  if [ -n "$sign_log" ] && [ -s "$sign_log" ]; then
    grep -v -F -f "$BRINMOOR_SIGN_PASSWORD_FILE" "$sign_log" | grep -v '^Failed$' | sed 's/^/  /' >&2 || true
  fi
  exit 1
}
