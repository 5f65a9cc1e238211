#!/usr/bin/env bash
# Makes the stand-in's test certificates (valid for 20 years): a test CA, a
# server certificate for "localhost" and 127.0.0.1 signed by it, and a second,
# unrelated CA that clients can be pointed at to see verification fail.
# Only for loopback tests; the keys are not secret.
set -euo pipefail
cd "$(dirname "$0")"
days=7300
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

make_ca() { # name subject
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$1.key" -out "$1.pem" -days "$days" -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

make_ca ca "/CN=Quelora Stand-in Test CA"
make_ca wrong-ca "/CN=Quelora Unrelated Test CA"
rm -f wrong-ca.key

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out "$tmp/server.csr" -subj "/CN=localhost" 2>/dev/null
cat >"$tmp/ext.cnf" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in "$tmp/server.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
  -CAserial "$tmp/ca.srl" -out server.pem -days "$days" -extfile "$tmp/ext.cnf" 2>/dev/null
chmod 644 ./*.pem ./*.key
echo "made ca.pem, server.pem (localhost, 127.0.0.1) and wrong-ca.pem"
