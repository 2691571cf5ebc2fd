# Sourced by the scripts that run tests beside an HTTPS server on 127.0.0.1.

# Makes, in the current folder, a test certificate authority (ca.pem, ca.key) and a certificate for
# localhost and 127.0.0.1 signed by it (server.pem, server.key). Each further name makes another
# authority (NAME.pem, NAME.key) that signs nothing.
make_test_certificates() {
  for name in ca "$@"; do
    subject="/CN=Zanfo test authority"
    [ "$name" = ca ] || subject="$subject $name"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" -out "$name.pem" \
      -days 2 -subj "$subject" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  done
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
    -subj /CN=localhost 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
    -extfile server.ext 2>/dev/null
}

# Starts SERVER_SCRIPT with server.pem and server.key of the current folder, serving FOLDER, and waits
# until it has written the port it listens on to PORT_FILE. Sets `server` to its process id; NAME
# prefixes the message when it does not start. Further arguments go to the server (--plain: no TLS).
start_https_server() {  # NAME SERVER_SCRIPT FOLDER PORT_FILE [ARGS...]
  python=python3
  [ -x /usr/bin/python3 ] && python=/usr/bin/python3
  name=$1 script=$2 folder=$3 port_file=$4
  shift 4
  "$python" "$script" --cert server.pem --key server.key --dir "$folder" --port-file "$port_file" "$@" &
  server=$!
  tries=0
  while [ ! -s "$port_file" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$server" 2>/dev/null; then
      echo "$name: the HTTPS test server did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
}
