// @vitest-environment node
// The contact picture must be a QR code a phone can read, made by our script.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import {
  DATA_CODEWORDS,
  DEFAULT_TEXT,
  EC_CODEWORDS,
  MASKS,
  SIZE,
  dataPositions,
  encodeQr,
  formatBits,
  formatPositions,
  functionPatterns,
  renderPng,
  rsRemainder,
} from '../../scripts/make-qr.mjs';

function readPng(buf) {
  expect([...buf.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let pos = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('ascii', pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      expect([body[8], body[9]]).toEqual([8, 0]); // 8-bit greyscale
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  expect(raw.length).toBe((width + 1) * height);
  const filters = new Set();
  for (let y = 0; y < height; y++) filters.add(raw[y * (width + 1)]);
  expect([...filters]).toEqual([0]); // our writer uses no filter
  const dark = (x, y) => raw[y * (width + 1) + 1 + x] < 128;
  return { width, height, dark };
}

// Samples the symbol at module centres, found from the dark bounding box.
function sampleModules(png) {
  let minX = png.width;
  let maxX = -1;
  let minY = png.height;
  let maxY = -1;
  for (let y = 0; y < png.height; y += 1) {
    for (let x = 0; x < png.width; x += 1) {
      if (!png.dark(x, y)) continue;
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  const n = SIZE;
  const cell = (maxX - minX + 1) / n;
  expect((maxY - minY + 1) / n).toBeCloseTo(cell, 5);
  expect(minX / cell).toBeGreaterThanOrEqual(4); // quiet zone
  const m = [];
  for (let r = 0; r < n; r++) {
    m.push([]);
    for (let c = 0; c < n; c++) {
      m[r].push(png.dark(Math.floor(minX + (c + 0.5) * cell), Math.floor(minY + (r + 0.5) * cell)));
    }
  }
  return m;
}

// Reads the symbol back: format word, unmasked codewords, correction check, payload.
function decode(m) {
  const words = formatPositions().map((copy) => copy.reduce((acc, [r, c], i) => acc | ((m[r][c] ? 1 : 0) << i), 0));
  expect(words[0]).toBe(words[1]);
  const mask = [...Array(8).keys()].find((k) => formatBits(0b00, k) === words[0]);
  expect(mask).toBeDefined(); // level M with a valid mask
  const { fixed } = functionPatterns();
  const bits = dataPositions(fixed).map(([r, c]) => (m[r][c] !== MASKS[mask](r, c) ? 1 : 0));
  const codewords = [];
  for (let i = 0; i + 8 <= (DATA_CODEWORDS + EC_CODEWORDS) * 8; i += 8) {
    codewords.push(bits.slice(i, i + 8).reduce((a, b) => (a << 1) | b, 0));
  }
  const data = codewords.slice(0, DATA_CODEWORDS);
  expect(codewords.slice(DATA_CODEWORDS)).toEqual(rsRemainder(data, EC_CODEWORDS));
  expect(data[0] >>> 4).toBe(0b0100); // byte mode
  const count = ((data[0] & 0x0f) << 4) | (data[1] >>> 4);
  const bytes = [];
  for (let i = 0; i < count; i++) bytes.push(((data[1 + i] & 0x0f) << 4) | (data[2 + i] >>> 4));
  return new TextDecoder().decode(Uint8Array.from(bytes));
}

describe('QR encoder', () => {
  it('Reed-Solomon matches the published 1-M example', () => {
    const data = [32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17];
    expect(rsRemainder(data, 10)).toEqual([196, 35, 39, 119, 235, 215, 231, 226, 93, 23]);
  });

  it.each([
    { level: 0b01, mask: 0, bits: '111011111000100' },
    { level: 0b00, mask: 0, bits: '101010000010010' },
    { level: 0b00, mask: 7, bits: '100101010100000' },
    { level: 0b11, mask: 3, bits: '011101000000110' },
    { level: 0b10, mask: 5, bits: '000001001010101' },
  ])('format word for level $level mask $mask', ({ level, mask, bits }) => {
    expect(formatBits(level, mask).toString(2).padStart(15, '0')).toBe(bits);
  });

  it('leaves exactly the 567 data modules of version 3', () => {
    expect(dataPositions(functionPatterns().fixed)).toHaveLength(70 * 8 + 7);
  });

  it.each(['a', 'https://tamri.example/contact/wechat', '中文 微信', 'x'.repeat(42)])('round-trips %s', (text) => {
    const png = readPng(renderPng(encodeQr(text).modules));
    expect(decode(sampleModules(png))).toBe(text);
  });

  it('refuses text that does not fit', () => {
    expect(() => encodeQr('x'.repeat(43))).toThrow(/too long/);
  });
});

describe('the shipped picture', () => {
  it('is a 1024 × 1024 QR code of the contact address', () => {
    const png = readPng(readFileSync(new URL('./wechat-qr.png', import.meta.url)));
    expect([png.width, png.height]).toEqual([1024, 1024]);
    expect(decode(sampleModules(png))).toBe(DEFAULT_TEXT);
  });
});
