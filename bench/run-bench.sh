#!/usr/bin/env bash
# Download and checksum throughput of the project against its peers, on 127.0.0.1.
#
#     bash bench/run-bench.sh [BUILD_DIR]       (or: make bench)
#
# Serves one file of SIZE_MIB MiB (default 1024) with nginx over HTTP and HTTPS, downloads it
# REPS times (default 5) with the project's downloader (through korvane-download-bench), curl and
# wget, hashes it with ComputeFileChecksum and md5sum, and prints the median throughput, the CPU
# seconds, the peak resident memory and the ratios project/peer. A 100 MiB download shows that the
# downloader's memory does not grow with the file. Everything lives in one temporary folder,
# removed at the end, and nginx is stopped.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
reps=${REPS:-5}
size_mib=${SIZE_MIB:-1024}
driver=$build/bench/korvane-download-bench

# What the benchmark needs beyond the build, from Debian's packages.
packages=(nginx-light curl wget time openssl coreutils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing missing packages: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
[ -x "$driver" ] || { echo "missing $driver: build it first (make bench)" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d /tmp/korvane-bench.XXXXXX)
chmod 755 "$work" # nginx's workers read the files as another user
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out"
echo "Creating the ${size_mib} MiB file and a 100 MiB file..."
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/www/big.bin"
head -c "$((100 * 1048576))" /dev/urandom >"$work/www/small.bin"
chmod 644 "$work/www/"*
size=$(stat -c %s "$work/www/big.bin")

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

start_nginx() {
  cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  ssl_protocols TLSv1.2 TLSv1.3;
  server { listen 127.0.0.1:$1; root $work/www; }
  server { listen 127.0.0.1:$2 ssl; root $work/www;
           ssl_certificate $work/cert.pem; ssl_certificate_key $work/key.pem; }
}
EOF
  mkdir -p "$work/tmp"
  "$nginx_bin" -c "$work/nginx.conf" -p "$work" -e "$work/error.log" 2>/dev/null
}
port=""
for p in $(seq 18080 2 18200); do
  if start_nginx "$p" "$((p + 1))"; then port=$p; break; fi
done
[ -n "$port" ] || { echo "nginx did not start" >&2; exit 1; }
http="http://127.0.0.1:$port"
https="https://127.0.0.1:$((port + 1))"
ca="$work/cert.pem"

# run NAME BYTES COMMAND...: times one run that moves BYTES; appends
# "name bytes seconds cpu-seconds peak-kib" to the results.
results="$work/results.txt"
run() {
  local name=$1 bytes=$2
  shift 2
  rm -f "$work/out/file"
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null
  read -r elapsed user sys rss <"$work/time.txt"
  echo "$name $bytes $elapsed $(awk "BEGIN { print $user + $sys }") $rss" >>"$results"
}
check_size() {
  local got
  got=$(stat -c %s "$work/out/file")
  [ "$got" = "$1" ] || { echo "downloaded $got bytes, expected $1" >&2; exit 1; }
}

: >"$results"
echo "Running $reps repetitions on 127.0.0.1 (nginx on ports $port and $((port + 1)))..."
echo "Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB; load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 1; i <= reps; i++)); do
  for scheme in http https; do
    base=$http
    [ $scheme = https ] && base=$https
    run "download-$scheme-korvane" "$size" "$driver" download "$base/big.bin" "$work/out/file" "$ca"; check_size "$size"
    run "download-$scheme-curl" "$size" curl -sS --cacert "$ca" -o "$work/out/file" "$base/big.bin"; check_size "$size"
    run "download-$scheme-wget" "$size" wget -q --ca-certificate="$ca" -O "$work/out/file" "$base/big.bin"; check_size "$size"
  done
  run "memory-100MiB-korvane" 104857600 "$driver" download "$http/small.bin" "$work/out/file" "$ca"
  check_size 104857600
  run "checksum-korvane" "$size" "$driver" checksum "$work/www/big.bin"
  run "checksum-md5sum" "$size" md5sum "$work/www/big.bin"
done
ours=$("$driver" checksum "$work/www/big.bin" | cut -d' ' -f1)
theirs=$(md5sum "$work/www/big.bin" | cut -d' ' -f1)
[ "$ours" = "$theirs" ] || { echo "checksums differ: $ours $theirs" >&2; exit 1; }

echo "Load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v reps="$reps" -v label="$size_mib MiB" '
function median(list, n,    a, i, j, t) {
  split(list, a, " ")
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
  rate[$1] = rate[$1] " " $2 / $3 / 1e6; cpu[$1] = cpu[$1] " " $4; n[$1]++
  if ($5 + 0 > rss[$1] + 0) rss[$1] = $5
}
END {
  printf "%-28s %12s %10s %14s\n", "run (" reps " repetitions)", "median MB/s", "CPU s", "peak RSS MiB"
  split("download-http-korvane download-http-curl download-http-wget download-https-korvane download-https-curl download-https-wget checksum-korvane checksum-md5sum memory-100MiB-korvane", order, " ")
  for (k = 1; k <= 9; k++) {
    name = order[k]
    m[name] = median(rate[name], n[name])
    printf "%-28s %12.0f %10.2f %14.1f\n", name, m[name], median(cpu[name], n[name]), rss[name] / 1024
  }
  print ""
  printf "%-40s %6.2f  (target >= 0.70)\n", "download HTTP   korvane/curl", m["download-http-korvane"] / m["download-http-curl"]
  printf "%-40s %6.2f  (target >= 1.00)\n", "download HTTP   korvane/wget", m["download-http-korvane"] / m["download-http-wget"]
  printf "%-40s %6.2f  (target >= 1.00)\n", "download HTTPS  korvane/curl", m["download-https-korvane"] / m["download-https-curl"]
  printf "%-40s %6.2f  (target >= 1.00)\n", "download HTTPS  korvane/wget", m["download-https-korvane"] / m["download-https-wget"]
  printf "%-40s %6.2f  (target >= 0.65)\n", "checksum        korvane/md5sum", m["checksum-korvane"] / m["checksum-md5sum"]
  big = rss["download-http-korvane"]
  if (rss["download-https-korvane"] > big) big = rss["download-https-korvane"]
  printf "%-40s %6.1f / %.1f MiB  (target < 32 each)\n", "downloader peak RSS, " label " / 100 MiB", big / 1024, rss["memory-100MiB-korvane"] / 1024
}' "$results"
