#!/usr/bin/env bash
# The reference firmware's start-up flasher alone: each start is the firmware only (no
# kernel), with the flash request planted in the variable store from the host as the tool
# would have stored it (variable-store.py), and the host reads the code flash and the
# capsule result afterwards. A start takes a few seconds, so that every signer variant can
# be put to the firmware's real PKCS#7 verifier.
#
#   reference-startup.sh FLOW WORK_DIR [ROW...]
#
# FLOW is one of
#   interop     the rows of the README's table "Signatures other signers make" (all of them,
#               or the ROWs named: trevlo, cms, cms-noattr, ..., see `rows` below): a board
#               running CERT-L1.00, which trusts the build's test certificate (a CA here),
#               is asked to flash CERT-L2.00 in a package around each row's signature;
#               prints one line per row, "ROW accepted|refused: REASON", and checks it
#               against the virtual board's verdict in the table
#   lost-state  a signed package is flashed (count 1); a marker of count 9 written over the
#               firmware's (as a start that ended between the marker and the state leaves
#               it) makes 9 the floor; then the firmware's state variable is deleted from the
#               store, and the very same package (a re-flash the state would allow) is
#               refused because the floor is lost; the flash stays as it was throughout
#   reasons     refusals whose reasons quote bytes from outside (an image's model name, a
#               request's path, neither ASCII) record them as printable ASCII, as the
#               virtual board does
# Exits 0 when every check passed, 1 otherwise, 77 when QEMU is not installed outside CI.
set -uo pipefail
flow=$1
work=$(realpath -m -- "$2")  # absolute: some steps run in other folders
shift 2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/reference-lib.sh"

firmware=$work/reference/firmware
pack=$work/static/bin/trevlo-pack
tool=$work/initramfs/bin/trevlo
reference_ready "$work" "$pack" "$tool"

out=$work/machines/reference-startup-$flow
rm -rf "$out"
mkdir -p "$out/keys"
export MTOOLS_SKIP_CHECK=1

# package_around NAME SIGNATURE: the package NAME.EXE on the disk, CERT-L2.00 with count 1
# and SIGNATURE (DER) as its authentication's CertData, laid out as trevlo-pack lays out
# the signed package it starts from; prints the capsule's offset.
package_around() {
  /usr/bin/python3 - "$out/base.exe" "$2" "$out/$1.EXE" "$base_offset" <<'EOF'
import hashlib, struct, sys
base, signature, target, offset = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4], 0)
data = open(base, 'rb').read()[:-32]
header_size, flags, capsule_size = struct.unpack_from('<III', data, offset + 16)
image = data[offset + header_size:offset + capsule_size]
count = data[offset + 28:offset + 36]
cert = open(signature, 'rb').read()
auth = count + struct.pack('<IHH', 24 + len(cert), 0x0200, 0x0EF1) + data[offset + 44:offset + 60] + cert
header = data[offset:offset + 16] + struct.pack('<III', 28 + len(auth), flags, 28 + len(auth) + len(image))
body = data[:offset] + header + auth + image + data[offset + capsule_size:]
open(target, 'wb').write(body + hashlib.sha256(body).digest())
EOF
}

# request_for NAME: the flash request naming \NAME.EXE at the capsule's offset, in hex.
request_for() {
  /usr/bin/python3 - "$1" "$base_offset" <<'EOF'
import struct, sys
path = ('\\' + sys.argv[1] + '.EXE').encode('utf-16-le')
print((struct.pack('<BHBIB', 2, 1, 9 + len(path), int(sys.argv[2], 0), 0) + path).hex())
EOF
}

# start N CODE NAME: a fresh code flash CODE unless N continues the last, the request for
# NAME planted, one start of the firmware up to its reset (a flash) or its recorded result.
start() {
  local n=$1 name=$3 pid
  [[ $2 != - ]] && cp "$firmware/$2.fd" "$out/code.fd" && cp "$firmware/VARS.fd" "$out/vars.fd"
  /usr/bin/python3 "$here/variable-store.py" add "$out/vars.fd" PelQvUtility "$REQUEST_GUID_HEX" 7 \
    "$(request_for "$name")" || return 1
  : >"$out/firmware-$n.log"
  qemu-system-x86_64 -accel tcg -nic none -nographic -monitor none -serial none \
    -m 512 -smp 1 -machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on \
    -global ICH9-LPC.disable_s3=1 -icount shift=auto -no-reboot \
    -drive "if=pflash,format=raw,unit=0,file=$out/code.fd" \
    -drive "if=pflash,format=raw,unit=1,file=$out/vars.fd" \
    -drive "if=none,id=c,format=raw,file=$out/disk.img" -device virtio-blk-pci,drive=c \
    -chardev "file,id=firmware,path=$out/firmware-$n.log" \
    -device isa-debugcon,iobase=0x402,chardev=firmware >"$out/qemu-$n.log" 2>&1 &
  pid=$!
  # A flash ends the start by its reset. A refusal lets it go on to the boot manager: it is
  # ended once the result is kept (QEMU writes the flash files as the firmware writes the
  # flash, so nothing is owed then; under icount QEMU has been seen not to finish on
  # SIGTERM), as is a start that takes more than 180 s.
  for _ in $(seq 1800); do
    kill -0 $pid 2>/dev/null || break
    if grep -qa 'Trevlo flasher: result recorded' "$out/firmware-$n.log" &&
      ! grep -qa 'Trevlo flasher: flashed:' "$out/firmware-$n.log"; then
      break
    fi
    sleep 0.1
  done
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  hex_of_file "$out/vars.fd" | awk -f "$here/variable-store.awk" >"$out/vars-$n.txt"
}

# outcome N: "accepted" or "refused: REASON" from the capsule result the start N recorded,
# "none: WHY" when there is none.
outcome() {
  local trailer
  capsule_result "$out/vars-$1.txt"
  trailer=$result_trailer
  if [[ -z $result_data || ${trailer:0:16} != 5452564c52534c54 ]]; then
    echo "none: no capsule result (see $out/firmware-$1.log)"
  elif [[ ${trailer:20:2} == 01 ]]; then
    echo accepted
  else
    echo "refused: $(ascii_of_hex "${trailer:92}")"
  fi
}

# The package every other is made from: CERT-L2.00 signed by trevlo-pack (count 1).
make_base() {
  "$pack" build --tool "$tool" --image "$firmware/CERT-L2.00.fd" --base-name TREVLO \
    -o "$out/base.exe" --sign "$1" --cert "$2" --monotonic-count 1 >/dev/null || return 1
  base_offset=$("$pack" inspect "$out/base.exe" |
    sed -n 's/^Place_Offset record:.*Offset \(0x[0-9A-Fa-f]*\),.*/\1/p')
  [[ -n $base_offset ]]
}

# The rows: name, signer (cms, smime, trevlo, bare), the signer's certificate, options,
# and the virtual board's verdict (README's table): accepted, or words of its reason.
rows=(
  "trevlo|trevlo|leaf||accepted"
  "cms|cms|leaf||accepted"
  "cms-noattr|cms|leaf|-noattr|accepted"
  "cms-sha512|cms|leaf|-md sha512|accepted"
  "cms-sha384-noattr|cms|leaf|-md sha384 -noattr|accepted"
  "cms-ec256|cms|ec256||accepted"
  "bare|bare|leaf||accepted"
  "smime|smime|leaf||accepted"
  "smime-noattr|smime|leaf|-noattr|accepted"
  "smime-sha512|smime|leaf|-md sha512|accepted"
  "smime-ec256|smime|ec256||accepted"
  "cms-keyid|cms|leaf|-keyid|names its signer by subject key identifier"
  "cms-pss|cms|leaf|-keyopt rsa_padding_mode:pss|the signature is RSASSA-PSS"
  "cms-sha1|cms|leaf|-md sha1|the signature's digest is SHA-1"
  "smime-md5|smime|leaf|-md md5|the signature's digest is MD5"
  "cms-rsa1024|cms|rsa1024||has an RSA key of 1024 bits"
  "cms-ec224|cms|ec224||has an EC key of 224 bits"
  "cms-tls|cms|tls||has a key usage without digitalSignature"
  "cms-serverauth|cms|serverauth||has an extended key usage without code signing"
  "cms-stranger|cms|stranger||does not lead to the trusted certificate"
  "cms-nocerts|cms|leaf|-nocerts|does not carry its signer's certificate"
  "cms-nodetach|cms|leaf|-nodetach|an authentication may take"
)

# The signers' certificates, issued by the firmware's trusted one (the stranger by itself),
# as tests/board/signature_interop_test.cpp makes them.
make_signers() {
  local stem name key extensions issuer
  printf '[req]\ndistinguished_name = dn\n[dn]\n' >"$out/keys/req.cnf"
  cp "$firmware/test-cert.pem" "$out/keys/root.pem"
  cp "$firmware/test-key.pem" "$out/keys/root.key"
  local sign="-addext keyUsage=digitalSignature"
  while IFS='|' read -r stem name key issuer extensions; do
    [[ $key == ec:* ]] && key="ec -pkeyopt ec_paramgen_curve:${key#ec:}"
    (cd "$out/keys" && openssl req -x509 -new -config req.cnf -nodes -days 30 -newkey $key \
      -keyout "$stem.key" -out "$stem.pem" -subj "/CN=$name" $extensions \
      ${issuer:+-CA "$issuer.pem" -CAkey "$issuer.key"}) >>"$out/keys/openssl.log" 2>&1 || return 1
  done <<EOF
leaf|Interop Signer|rsa:2048|root|$sign -addext extendedKeyUsage=codeSigning -addext subjectKeyIdentifier=hash
ec256|Interop EC|ec:P-256|root|$sign
ec224|Interop EC 224|ec:P-224|root|$sign
rsa1024|Interop RSA 1024|rsa:1024|root|$sign
tls|Interop TLS Server|rsa:2048|root|-addext keyUsage=keyEncipherment -addext extendedKeyUsage=serverAuth
serverauth|Interop Server Auth|rsa:2048|root|$sign -addext extendedKeyUsage=serverAuth
stranger|Interop Stranger|rsa:2048||$sign
EOF
  cat "$out/keys/leaf.pem" "$out/keys/root.pem" >"$out/keys/chain.pem"
}

# sign_row SIGNER STEM OPTIONS FILE: the row's signature over CERT-L2.00 and count 1.
sign_row() {
  local signer=$1 stem=$2 options=$3 file=$4
  if [[ $signer == trevlo ]]; then
    /usr/bin/python3 - "$out/base.exe" "$base_offset" "$file" <<'EOF'
import struct, sys
data, offset = open(sys.argv[1], 'rb').read(), int(sys.argv[2], 0)
length = struct.unpack_from('<I', data, offset + 36)[0]
open(sys.argv[3], 'wb').write(data[offset + 60:offset + 36 + length])
EOF
    return
  fi
  (cd "$out/keys" && openssl "${signer/bare/cms}" -sign -binary -in "$out/content.bin" \
    -signer "$stem.pem" -inkey "$stem.key" -outform DER -out "$file" $options) \
    >>"$out/keys/openssl.log" 2>&1 || return 1
  if [[ $signer == bare ]]; then  # the ContentInfo's 19 bytes taken off
    tail -c +20 "$file" >"$file.bare" && mv "$file.bare" "$file"
  fi
}

echo "reference-startup $flow: firmware $(basename "$(readlink -f "$firmware")")"
truncate -s 64M "$out/disk.img"
mkfs.vfat -n TREVLO "$out/disk.img" >/dev/null
case $flow in
  interop)
    make_signers || { echo "the signers' certificates cannot be made (see $out/keys/openssl.log)"; exit 1; }
    make_base "$out/keys/leaf.key" "$out/keys/chain.pem" || { echo "the base package cannot be made"; exit 1; }
    { cat "$firmware/CERT-L2.00.fd"; printf '\x01\0\0\0\0\0\0\0'; } >"$out/content.bin"
    wanted=("$@")
    [[ ${#wanted[@]} -eq 0 || ${wanted[0]} == all ]] && wanted=()
    n=0
    for row in "${rows[@]}"; do
      IFS='|' read -r name signer stem options board <<<"$row"
      if ((${#wanted[@]})) && [[ " ${wanted[*]} " != *" $name "* ]]; then
        continue
      fi
      n=$((n + 1))
      file=ROW$n
      if ! sign_row "$signer" "$stem" "$options" "$out/$file.sig" ||
        ! package_around "$file" "$out/$file.sig"; then
        verdict "$name" FAIL "the signature cannot be made (see $out/keys/openssl.log)"
        continue
      fi
      # One package on the disk at a time.
      mdel -i "$out/disk.img" "::ROW*.EXE" 2>/dev/null
      mcopy -i "$out/disk.img" "$out/$file.EXE" "::$file.EXE" && rm -f "$out/$file.EXE"
      start "$n" CERT-L1.00 "$file"
      seen=$(outcome "$n")
      echo "ROW $name $seen" >>"$out/rows.txt"
      if [[ $board == accepted && $seen == accepted ]] && cmp -s "$out/code.fd" "$firmware/CERT-L2.00.fd"; then
        verdict "$name" PASS "accepted and flashed"
      elif [[ $board != accepted && $seen == "refused: "*"$board"* ]] &&
        cmp -s "$out/code.fd" "$firmware/CERT-L1.00.fd"; then
        verdict "$name" PASS "$seen"
      else
        verdict "$name" FAIL "$seen (the board: $board)"
      fi
    done
    ;;
  lost-state)
    make_base "$firmware/test-key.pem" "$firmware/test-cert.pem" || { echo "the package cannot be made"; exit 1; }
    cp "$out/base.exe" "$out/SIGNED.EXE"
    mcopy -i "$out/disk.img" "$out/SIGNED.EXE" ::SIGNED.EXE
    start 1 CERT-L1.00 SIGNED
    seen=$(outcome 1)
    if [[ $seen == accepted ]] && cmp -s "$out/code.fd" "$firmware/CERT-L2.00.fd" &&
      [[ -n $(store_live "$out/vars-1.txt" TrevloFlashState $state_guid) ]]; then
      verdict signed-flashed PASS "CERT-L2.00 flashed, flash state kept"
    else
      verdict signed-flashed FAIL "$seen"
    fi
    # A marker ahead of the variable, as a start that ended between the two leaves it: the
    # marker's count is the floor.
    /usr/bin/python3 - "$out/vars.fd" <<'EOF'
import hashlib, struct, sys
record = b'TRVLFLSH' + struct.pack('<IIQ', 1, 1, 9)
with open(sys.argv[1], 'r+b') as vars:
    vars.seek(0x40000)  # the block behind the 256 KiB variable store
    vars.write(record + hashlib.sha256(record).digest())
EOF
    start 2 - SIGNED
    seen=$(outcome 2)
    if [[ $seen == "refused: the package's monotonic count 1 is below the last flashed, 9"* ]]; then
      verdict marker-raises-floor PASS "$seen"
    else
      verdict marker-raises-floor FAIL "$seen"
    fi
    /usr/bin/python3 "$here/variable-store.py" delete "$out/vars.fd" TrevloFlashState $state_guid
    start 3 - SIGNED
    seen=$(outcome 3)
    if [[ $seen == "refused: "*"TrevloFlashState is missing, and the board has flashed a signed image"* ]] &&
      cmp -s "$out/code.fd" "$firmware/CERT-L2.00.fd"; then
      verdict lost-state-refuses PASS "$seen"
    else
      verdict lost-state-refuses FAIL "${seen} (the flash: $(cmp -s "$out/code.fd" "$firmware/CERT-L2.00.fd" && echo unchanged || echo changed))"
    fi
    ;;
  reasons)
    # Bytes from outside in a refusal's reason, an image's model name and a request's path,
    # are recorded as the virtual board records them: printable ASCII, others as '?'. A
    # reason with others would make the result unreadable (trevlo-kit result refuses it).
    /usr/bin/python3 - "$firmware/L2.00.fd" "$out/latin1.fd" <<'EOF'
import sys
image = bytearray(open(sys.argv[1], 'rb').read())
at = image.index(b'$CN1368$', len(image) - 0x20000)
record = image[at:at + 64]
assert sum(record) % 256 == 0 and record[10:27] == b'TREVLO DEMO BOARD'
record[18] = 0xC9  # "TREVLO D\xc9MO BOARD", Latin-1
record[63] = (record[63] - sum(record)) % 256
image[at:at + 64] = record
open(sys.argv[2], 'wb').write(image)
EOF
    "$pack" build --tool "$tool" --image "$out/latin1.fd" --base-name TREVLO -o "$out/LATIN1.EXE" \
      >/dev/null || { echo "the package cannot be made"; exit 1; }
    base_offset=$("$pack" inspect "$out/LATIN1.EXE" |
      sed -n 's/^Place_Offset record:.*Offset \(0x[0-9A-Fa-f]*\),.*/\1/p')
    mcopy -i "$out/disk.img" "$out/LATIN1.EXE" ::LATIN1.EXE
    n=0
    for case in "model|LATIN1|the image is for the model \"TREVLO D?MO BOARD\", not this board's" \
      "path|NO$(printf '\xc3\x89')|C:\\NO?.EXE cannot be opened"; do
      IFS='|' read -r name file words <<<"$case"
      n=$((n + 1))
      start "$n" L1.00 "$file"
      seen=$(outcome "$n")
      capsule_result "$out/vars-$n.txt"
      reason=${result_trailer:92}
      if [[ $seen == "refused: "*"$words"* ]] && cmp -s "$out/code.fd" "$firmware/L1.00.fd" &&
        /usr/bin/python3 -c 'import sys; sys.exit(not all(0x20 <= b < 0x7F for b in bytes.fromhex(sys.argv[1])))' "$reason"; then
        verdict "reason-$name" PASS "$seen"
      else
        verdict "reason-$name" FAIL "$seen (reason bytes: $reason)"
      fi
    done
    ;;
  *) echo "unknown flow $flow"; exit 1 ;;
esac

echo "reference-startup $flow: $passed passed, $failed failed (logs: $out)"
((failed == 0))
