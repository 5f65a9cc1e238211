#!/usr/bin/env python3
"""XXTEA with the client's framing, and Base64, for the stand-in service.

Written on its own (not translated from the client's C++), so that each side
checks the other.

Framing: the key is its first 16 bytes, zero-padded when shorter, read as four
little-endian words. The plaintext is packed into little-endian words (the last
one zero-filled) followed by one word holding the plaintext length; all of them
are enciphered together. Deciphering accepts a length word m only when
4n-7 <= m <= 4n-4 for n words.

Base64 is the standard alphabet with "=" padding. The decoder reads from the
start and stops at the first "=" or any character outside the alphabet; a last
lone character gives nothing.

Command line (bytes given and printed as hex unless said):
  xxtea.py encrypt KEY HEX        -> hex of the enciphered frame
  xxtea.py decrypt KEY HEX        -> hex of the plaintext, or exit 1 when invalid
  xxtea.py base64 HEX             -> Base64 text
  xxtea.py unbase64 TEXT          -> hex of the decoded bytes
  xxtea.py encrypt64 KEY HEX      -> Base64 of the enciphered frame
  xxtea.py decrypt64 KEY TEXT     -> hex of the plaintext up to its first zero byte
  xxtea.py batch                  -> one answer line per input line "OP KEYHEX ARGHEX"
                                     (OP as above; every value in hex, also the
                                     Base64 text; "-" for an invalid frame)
KEY is taken as UTF-8 text, or as bytes when written "hex:..."
"""

import sys

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
_INDEX = {c: i for i, c in enumerate(ALPHABET)}


def _key_words(key: bytes):
    k = (key[:16] + b"\0" * 16)[:16]
    return [int.from_bytes(k[i:i + 4], "little") for i in range(0, 16, 4)]


def _to_words(data: bytes):
    padded = data + b"\0" * (-len(data) % 4)
    return [int.from_bytes(padded[i:i + 4], "little") for i in range(0, len(padded), 4)]


def _from_words(words):
    return b"".join(w.to_bytes(4, "little") for w in words)


def _mx(s, y, z, p, e, k):
    return ((((z >> 5) ^ (y << 2) & MASK) + ((y >> 3) ^ (z << 4) & MASK)) & MASK) ^ \
           (((s ^ y) + (k[(p & 3) ^ e] ^ z)) & MASK)


def encipher_words(v, k):
    n = len(v)
    if n < 2:
        return v
    v = list(v)
    rounds = 6 + 52 // n
    s = 0
    z = v[n - 1]
    for _ in range(rounds):
        s = (s + DELTA) & MASK
        e = (s >> 2) & 3
        for p in range(n):
            y = v[(p + 1) % n]
            v[p] = (v[p] + _mx(s, y, z, p, e, k)) & MASK
            z = v[p]
    return v


def decipher_words(v, k):
    n = len(v)
    if n < 2:
        return v
    v = list(v)
    rounds = 6 + 52 // n
    s = (rounds * DELTA) & MASK
    y = v[0]
    for _ in range(rounds):
        e = (s >> 2) & 3
        for p in range(n - 1, -1, -1):
            z = v[(p - 1) % n]
            v[p] = (v[p] - _mx(s, y, z, p, e, k)) & MASK
            y = v[p]
        s = (s - DELTA) & MASK
    return v


def encrypt(data: bytes, key: bytes) -> bytes:
    words = _to_words(data) + [len(data)]
    return _from_words(encipher_words(words, _key_words(key)))


def decrypt(data: bytes, key: bytes):
    """The plaintext, or None when the frame's length word is out of range."""
    words = decipher_words(_to_words(data), _key_words(key))
    n = len(words)
    if n == 0:
        return None
    m = words[-1]
    if m < 4 * n - 7 or m > 4 * n - 4:
        return None
    return _from_words(words)[:m]


def b64encode(data: bytes) -> str:
    out = []
    for i in range(0, len(data), 3):
        chunk = data[i:i + 3]
        bits = int.from_bytes(chunk + b"\0" * (3 - len(chunk)), "big")
        chars = [ALPHABET[(bits >> shift) & 63] for shift in (18, 12, 6, 0)]
        keep = len(chunk) + 1
        out.append("".join(chars[:keep]) + "=" * (4 - keep))
    return "".join(out)


def b64decode(text: str) -> bytes:
    values = []
    for c in text:
        if c not in _INDEX:
            break
        values.append(_INDEX[c])
    out = bytearray()
    for i in range(0, len(values), 4):
        group = values[i:i + 4]
        if len(group) < 2:
            break
        bits = 0
        for v in group:
            bits = (bits << 6) | v
        bits <<= 6 * (4 - len(group))
        out += bits.to_bytes(3, "big")[:len(group) - 1]
    return bytes(out)


def encrypt_to_base64(data: bytes, key: bytes) -> str:
    return b64encode(encrypt(data, key))


def decrypt_from_base64(text: str, key: bytes) -> bytes:
    if not text:
        return b""
    raw = b64decode(text)
    if not raw:
        return b""
    plain = decrypt(raw, key)
    if plain is None:
        return b""
    return plain.split(b"\0", 1)[0]


def _key_arg(arg: str) -> bytes:
    return bytes.fromhex(arg[4:]) if arg.startswith("hex:") else arg.encode("utf-8")


def _batch_line(line):
    parts = line.split()
    op, key = parts[0], bytes.fromhex(parts[1])
    arg = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
    if op == "encrypt":
        return encrypt(arg, key).hex()
    if op == "decrypt":
        plain = decrypt(arg, key)
        return "-" if plain is None else plain.hex()
    if op == "base64":
        return b64encode(arg).encode().hex()
    if op == "unbase64":
        return b64decode(arg.decode("latin-1")).hex()
    if op == "encrypt64":
        return encrypt_to_base64(arg, key).encode().hex()
    if op == "decrypt64":
        return decrypt_from_base64(arg.decode("latin-1"), key).hex()
    raise ValueError("unknown operation " + op)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, args = argv[1], argv[2:]
    try:
        if cmd == "batch" and not args:
            for line in sys.stdin:
                if line.strip():
                    print(_batch_line(line))
        elif cmd == "encrypt" and len(args) == 2:
            print(encrypt(bytes.fromhex(args[1]), _key_arg(args[0])).hex())
        elif cmd == "decrypt" and len(args) == 2:
            plain = decrypt(bytes.fromhex(args[1]), _key_arg(args[0]))
            if plain is None:
                return 1
            print(plain.hex())
        elif cmd == "base64" and len(args) == 1:
            print(b64encode(bytes.fromhex(args[0])))
        elif cmd == "unbase64" and len(args) == 1:
            print(b64decode(args[0]).hex())
        elif cmd == "encrypt64" and len(args) == 2:
            print(encrypt_to_base64(bytes.fromhex(args[1]), _key_arg(args[0])))
        elif cmd == "decrypt64" and len(args) == 2:
            print(decrypt_from_base64(args[1], _key_arg(args[0])).hex())
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except ValueError as e:
        print("xxtea.py: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
