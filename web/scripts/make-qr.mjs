// Writes the contact QR picture shown by the home screen's contact dialog.
// A small encoder of our own: byte mode, version 3, error correction M
// (one block of 44 data and 26 correction codewords), best of the 8 masks.
//
//   node scripts/make-qr.mjs [--out FILE]
// The picture's text is DEFAULT_TEXT; change it there and run the script again.
import { writeFileSync } from 'node:fs';
import { deflateSync, crc32 } from 'node:zlib';
import { fileURLToPath } from 'node:url';

export const VERSION = 3;
export const SIZE = 17 + 4 * VERSION; // 29 modules
export const DATA_CODEWORDS = 44;
export const EC_CODEWORDS = 26;
export const MAX_BYTES = DATA_CODEWORDS - 2; // mode + count take 12 bits, terminator fits
const EC_LEVEL_M = 0b00;
const ALIGNMENT_CENTER = 22;

export const DEFAULT_TEXT = 'https://tamri.example/contact/wechat';
export const PNG_SIDE = 1024;

// GF(256) with the QR polynomial x^8 + x^4 + x^3 + x^2 + 1.
export function gfMul(a, b) {
  let r = 0;
  for (let i = 7; i >= 0; i--) {
    r = (r << 1) ^ ((r >>> 7) * 0x11d);
    r ^= ((b >>> i) & 1) * a;
  }
  return r & 0xff;
}

// Generator of degree n, highest term dropped: (x - a^0)...(x - a^(n-1)).
export function rsGenerator(n) {
  const g = new Array(n).fill(0);
  g[n - 1] = 1;
  let root = 1;
  for (let i = 0; i < n; i++) {
    for (let j = 0; j < n; j++) {
      g[j] = gfMul(g[j], root);
      if (j + 1 < n) g[j] ^= g[j + 1];
    }
    root = gfMul(root, 2);
  }
  return g;
}

export function rsRemainder(data, n) {
  const gen = rsGenerator(n);
  const rem = new Array(n).fill(0);
  for (const byte of data) {
    const factor = byte ^ rem.shift();
    rem.push(0);
    for (let i = 0; i < n; i++) rem[i] ^= gfMul(gen[i], factor);
  }
  return rem;
}

// 15-bit format word: 2 bits of level, 3 of mask, BCH(15,5), then the fixed XOR.
export function formatBits(ecLevel, mask) {
  const data = (ecLevel << 3) | mask;
  let rem = data;
  for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
  return ((data << 10) | rem) ^ 0x5412;
}

export function dataCodewords(bytes) {
  if (bytes.length > MAX_BYTES) {
    throw new Error(`text too long for version ${VERSION}-M: ${bytes.length} > ${MAX_BYTES} bytes`);
  }
  const bits = [];
  const put = (value, len) => {
    for (let i = len - 1; i >= 0; i--) bits.push((value >>> i) & 1);
  };
  put(0b0100, 4);
  put(bytes.length, 8);
  for (const b of bytes) put(b, 8);
  const capacity = DATA_CODEWORDS * 8;
  put(0, Math.min(4, capacity - bits.length));
  while (bits.length % 8) bits.push(0);
  const out = [];
  for (let i = 0; i < bits.length; i += 8) {
    out.push(bits.slice(i, i + 8).reduce((acc, bit) => (acc << 1) | bit, 0));
  }
  for (let pad = 0xec; out.length < DATA_CODEWORDS; pad ^= 0xec ^ 0x11) out.push(pad);
  return out;
}

export const MASKS = [
  (r, c) => (r + c) % 2 === 0,
  (r) => r % 2 === 0,
  (r, c) => c % 3 === 0,
  (r, c) => (r + c) % 3 === 0,
  (r, c) => (Math.floor(r / 2) + Math.floor(c / 3)) % 2 === 0,
  (r, c) => ((r * c) % 2) + ((r * c) % 3) === 0,
  (r, c) => (((r * c) % 2) + ((r * c) % 3)) % 2 === 0,
  (r, c) => (((r + c) % 2) + ((r * c) % 3)) % 2 === 0,
];

// Modules that are not data: finders with separators, timing, alignment,
// format areas and the dark module. Answers [dark, reserved] grids.
export function functionPatterns() {
  const dark = Array.from({ length: SIZE }, () => new Array(SIZE).fill(false));
  const fixed = Array.from({ length: SIZE }, () => new Array(SIZE).fill(false));
  const set = (r, c, v) => {
    if (r < 0 || c < 0 || r >= SIZE || c >= SIZE) return;
    dark[r][c] = v;
    fixed[r][c] = true;
  };
  for (const [r0, c0] of [
    [0, 0],
    [0, SIZE - 7],
    [SIZE - 7, 0],
  ]) {
    for (let dr = -1; dr <= 7; dr++) {
      for (let dc = -1; dc <= 7; dc++) {
        const ring = Math.max(Math.abs(dr - 3), Math.abs(dc - 3));
        set(r0 + dr, c0 + dc, ring !== 2 && ring !== 4);
      }
    }
  }
  for (let i = 8; i < SIZE - 8; i++) {
    set(6, i, i % 2 === 0);
    set(i, 6, i % 2 === 0);
  }
  for (let dr = -2; dr <= 2; dr++) {
    for (let dc = -2; dc <= 2; dc++) {
      set(ALIGNMENT_CENTER + dr, ALIGNMENT_CENTER + dc, Math.max(Math.abs(dr), Math.abs(dc)) !== 1);
    }
  }
  for (const [r, c] of formatPositions().flat()) set(r, c, false);
  set(SIZE - 8, 8, true);
  return { dark, fixed };
}

// Both copies of the format word, bit i (least significant first) at index i.
export function formatPositions() {
  const first = [];
  for (let i = 0; i <= 5; i++) first.push([i, 8]);
  first.push([7, 8], [8, 8], [8, 7]);
  for (let i = 9; i < 15; i++) first.push([8, 14 - i]);
  const second = [];
  for (let i = 0; i < 8; i++) second.push([8, SIZE - 1 - i]);
  for (let i = 8; i < 15; i++) second.push([SIZE - 15 + i, 8]);
  return [first, second];
}

// Data module order: two-column strips from the right, skipping the timing column.
export function dataPositions(fixed) {
  const out = [];
  for (let right = SIZE - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    const upward = ((right + 1) & 2) === 0;
    for (let step = 0; step < SIZE; step++) {
      const r = upward ? SIZE - 1 - step : step;
      for (const c of [right, right - 1]) {
        if (!fixed[r][c]) out.push([r, c]);
      }
    }
  }
  return out;
}

export function penalty(m) {
  let score = 0;
  const line = (get) => {
    let s = 0;
    let run = 1;
    for (let i = 1; i <= SIZE; i++) {
      if (i < SIZE && get(i) === get(i - 1)) {
        run++;
      } else {
        if (run >= 5) s += run - 2;
        run = 1;
      }
    }
    // 1:1:3:1:1 finder look-alikes with four light modules on one side
    const pattern = [1, 0, 1, 1, 1, 0, 1];
    for (let i = 0; i + 7 <= SIZE; i++) {
      if (!pattern.every((v, k) => get(i + k) === !!v)) continue;
      const lightBefore = [1, 2, 3, 4].every((k) => i - k < 0 || !get(i - k));
      const lightAfter = [0, 1, 2, 3].every((k) => i + 7 + k >= SIZE || !get(i + 7 + k));
      if (lightBefore || lightAfter) s += 40;
    }
    return s;
  };
  for (let i = 0; i < SIZE; i++) {
    score += line((k) => m[i][k]);
    score += line((k) => m[k][i]);
  }
  let darkCount = 0;
  for (let r = 0; r < SIZE; r++) {
    for (let c = 0; c < SIZE; c++) {
      if (m[r][c]) darkCount++;
      if (r + 1 < SIZE && c + 1 < SIZE) {
        const v = m[r][c];
        if (m[r][c + 1] === v && m[r + 1][c] === v && m[r + 1][c + 1] === v) score += 3;
      }
    }
  }
  const total = SIZE * SIZE;
  score += Math.floor(Math.abs(darkCount * 20 - total * 10) / total) * 10;
  return score;
}

export function encodeQr(text) {
  const bytes = [...new TextEncoder().encode(text)];
  const data = dataCodewords(bytes);
  const codewords = [...data, ...rsRemainder(data, EC_CODEWORDS)];
  const { dark, fixed } = functionPatterns();
  const positions = dataPositions(fixed);
  let best = null;
  for (let mask = 0; mask < MASKS.length; mask++) {
    const m = dark.map((row) => row.slice());
    positions.forEach(([r, c], i) => {
      const bit = i < codewords.length * 8 ? (codewords[i >>> 3] >>> (7 - (i & 7))) & 1 : 0;
      m[r][c] = (bit === 1) !== MASKS[mask](r, c);
    });
    const word = formatBits(EC_LEVEL_M, mask);
    for (const copy of formatPositions()) {
      copy.forEach(([r, c], i) => {
        m[r][c] = ((word >>> i) & 1) === 1;
      });
    }
    const score = penalty(m);
    if (!best || score < best.score) best = { score, mask, modules: m };
  }
  return { modules: best.modules, mask: best.mask };
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
  return Buffer.concat([head, body, crc]);
}

// 8-bit greyscale PNG, the symbol centred with a quiet zone of at least 4 modules.
export function renderPng(modules, side = PNG_SIDE) {
  const n = modules.length;
  const scale = Math.floor(side / (n + 8));
  const offset = Math.floor((side - n * scale) / 2);
  const raw = Buffer.alloc((side + 1) * side, 0xff);
  for (let y = 0; y < side; y++) {
    raw[y * (side + 1)] = 0; // filter: none
    const r = Math.floor((y - offset) / scale);
    if (y < offset || r >= n) continue;
    for (let x = offset; x < offset + n * scale; x++) {
      if (modules[r][Math.floor((x - offset) / scale)]) raw[y * (side + 1) + 1 + x] = 0;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 0; // greyscale
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function main(argv) {
  const text = DEFAULT_TEXT;
  let out = fileURLToPath(new URL('../src/assets/wechat-qr.png', import.meta.url));
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') out = argv[++i];
    else throw new Error(`unknown argument: ${argv[i]}`);
  }
  const { modules, mask } = encodeQr(text);
  writeFileSync(out, renderPng(modules));
  console.log(`wrote ${out} (mask ${mask}, ${text.length} chars)`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main(process.argv.slice(2));
}
