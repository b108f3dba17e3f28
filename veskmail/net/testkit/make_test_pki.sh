#!/bin/sh
# Makes the certificates the network tests trust and distrust, in folder $1:
#   ca.pem                    the test root (trusted through SSL_CERT_FILE)
#   server.pem / server.key   localhost, 127.0.0.1, ::1, the names under service.test and
#                             the AI services' and Microsoft 365's mail hosts, signed by the test root
#   other-ca.pem              a second root that nothing trusts
#   other.pem / other.key     the same names, signed by the second root
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"

root() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=$2" -keyout "$1-key.pem" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

leaf() {
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,DNS:*.service.test,DNS:generativelanguage.googleapis.com,DNS:api.anthropic.com,DNS:api.openai.com,DNS:openrouter.ai,DNS:outlook.office365.com,DNS:smtp.office365.com,IP:127.0.0.1,IP:::1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2-key.pem" -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

root ca "Vesk Test Root"
root other-ca "Vesk Other Root"
leaf server ca
leaf other other-ca
