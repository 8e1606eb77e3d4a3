#!/usr/bin/env bash
# Makes two P-256 certificate authorities, each with a server certificate for
# 127.0.0.1 and localhost: "ca" for the tests' web service, "other-ca" that
# the client must not trust.
set -euo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
make_set() {
  local prefix=$1 name=$2
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -subj "/CN=$name test CA" -keyout "$tmp/${prefix}ca.key" -out "$tmp/${prefix}ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tmp/${prefix}server.key" -out "$tmp/${prefix}server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$tmp/${prefix}ext"
  openssl x509 -req -in "$tmp/${prefix}server.csr" -CA "$tmp/${prefix}ca.pem" \
    -CAkey "$tmp/${prefix}ca.key" -CAcreateserial -days 3650 -extfile "$tmp/${prefix}ext" \
    -out "$tmp/${prefix}server.pem" 2>/dev/null
  cp "$tmp/${prefix}ca.pem" "$tmp/${prefix}server.pem" "$tmp/${prefix}server.key" "$out/"
}
make_set "" "PelliMoor web service"
make_set "other-" "Unknown"
