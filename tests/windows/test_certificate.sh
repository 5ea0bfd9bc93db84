#!/usr/bin/env bash
# Makes a throwaway code-signing certificate for the signing tests, as an
# office's CA would issue one: a root, an intermediate CA under it and a
# code-signing certificate under that, in DIR:
#   root.pem          the root alone (what a verifier trusts)
#   signing.pfx       the code-signing key and certificate with the
#                     intermediate, as a PKCS#12 file (AES-256, PBKDF2)
#   password.txt      its password, random, mode 0600
#   subject.txt       the code-signing certificate's subject, one line
# Never committed: every run makes new ones.
#   bash tests/windows/test_certificate.sh DIR
set -euo pipefail

dir=$1
umask 077
mkdir -p "$dir"
cd "$dir"
umask 077
days=30
subject="/C=JP/O=Brinmoor Test Office/CN=Brinmoor Test Code Signing"

openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days "$days" \
  -subj "/C=JP/O=Brinmoor Test Office/CN=Brinmoor Test Root CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null

openssl req -newkey rsa:2048 -nodes -keyout intermediate.key -out intermediate.csr \
  -subj "/C=JP/O=Brinmoor Test Office/CN=Brinmoor Test Issuing CA" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:TRUE,pathlen:0" "keyUsage=critical,keyCertSign,cRLSign" \
  "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" > intermediate.ext
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial \
  -days "$days" -sha256 -extfile intermediate.ext -out intermediate.pem 2>/dev/null

openssl req -newkey rsa:2048 -nodes -keyout signing.key -out signing.csr -subj "$subject" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" \
  > signing.ext
openssl x509 -req -in signing.csr -CA intermediate.pem -CAkey intermediate.key -CAcreateserial \
  -days "$days" -sha256 -extfile signing.ext -out signing.pem 2>/dev/null

openssl rand -base64 24 > password.txt
openssl pkcs12 -export -inkey signing.key -in signing.pem -certfile intermediate.pem \
  -name "Brinmoor Test Code Signing" -passout file:password.txt -out signing.pfx
openssl x509 -in signing.pem -noout -subject -nameopt compat | sed 's/^subject=//' > subject.txt

# Only what the tests use stays: the keys of the CAs go.
rm -f root.key intermediate.key signing.key ./*.csr ./*.ext ./*.srl
