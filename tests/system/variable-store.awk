# Walks an OVMF variable store file given as one line of hex (od -An -v -tx1, spaces and
# line ends taken out): its firmware volume header, the variable store header and the
# authenticated variables after it, each header 4-aligned, name and data unpadded. Prints
#   VAR <offset> <state> <attributes> <GUID as stored, hex> <name> <data size> <data hex>
# a variable, then "END <offset of the free space>" when the rest of the store is erased
# (all 0xFF), or "BAD <offset> <what>" where the walk cannot go on. A state is one of the
# added ones (0x3F, and 0x3E, 0x3D, 0x3C on the way to deleted). A variable whose write did
# not get past its header (0x7F, or that marked deleted: 0x7E, 0x7D, 0x7C; a machine stopped
# while the firmware wrote it) is never live: the firmware's own walk steps over it by the
# sizes its header gives, and so does this one, printing
#   PART <offset> <state> <name size> <data size>
function num(pos, n,   v, i, c) {  # little-endian number of n bytes at byte pos
  v = 0
  for (i = n - 1; i >= 0; i--) {
    c = substr(h, 2 * (pos + i) + 1, 2)
    v = v * 256 + (index(digits, substr(c, 1, 1)) - 1) * 16 + index(digits, substr(c, 2, 1)) - 1
  }
  return v
}
function hexat(pos, n) { return substr(h, 2 * pos + 1, 2 * n) }
function pad(n) { return (4 - n % 4) % 4 }  # to the next header, 4-aligned
{
  h = $0
  digits = "0123456789abcdef"
  if (hexat(40, 4) != "5f465648") { print "BAD 40 no firmware volume signature"; exit }
  at = num(48, 2)
  if (hexat(at, 16) != "782cf3aa7b949a43a1802e144ec37792") { print "BAD " at " no authenticated variable store"; exit }
  end = at + num(at + 16, 4)
  if (hexat(at + 20, 1) != "5a" || hexat(at + 21, 1) != "fe") { print "BAD " at " store not formatted and healthy"; exit }
  if (end * 2 > length(h)) { print "BAD " at " store larger than the file"; exit }
  at += 28
  while (at + 60 <= end && hexat(at, 2) == "aa55") {
    state = hexat(at + 2, 1)
    part = state == "7f" || state == "7e" || state == "7d" || state == "7c"
    if (!part && state != "3f" && state != "3e" && state != "3d" && state != "3c") { print "BAD " at " state " state; exit }
    nameSize = num(at + 36, 4)
    dataSize = num(at + 40, 4)
    name = at + 60
    data = name + nameSize
    next_at = data + dataSize + pad(data + dataSize)
    if (nameSize < 2 || nameSize % 2 || next_at > end) { print "BAD " at " sizes " nameSize " " dataSize; exit }
    if (part) {
      print "PART", at, state, nameSize, dataSize
      at = next_at
      continue
    }
    text = ""
    for (i = 0; i + 2 < nameSize; i += 2) text = text sprintf("%c", num(name + i, 2) % 128)
    if (num(name + nameSize - 2, 2) != 0) { print "BAD " at " name without its end"; exit }
    print "VAR", at, state, num(at + 4, 4), hexat(at + 44, 16), text, dataSize, hexat(data, dataSize)
    at = next_at
  }
  rest = hexat(at, end - at)
  gsub(/f/, "", rest)
  if (rest != "") { print "BAD " at " the space after the last variable is not erased"; exit }
  print "END", at
}
