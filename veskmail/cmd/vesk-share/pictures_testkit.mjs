// Pictures for the checks of the viewer page: the framebuffer as the display
// bridge keeps it, the two looks computed from their definitions, and a
// reader of chromium's PNG screenshots.
import assert from 'node:assert/strict';
import { closeSync, openSync, renameSync, writeFileSync, writeSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

// The screen as the display bridge keeps it: RGB565 little-endian, written in
// place so the server's mapping sees every change.
export class Framebuffer {
  constructor(path, width, height, colour) {
    this.path = path;
    this.width = width;
    this.height = height;
    this.pixels = new Uint16Array(width * height);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) this.pixels[x + width * y] = colour(x, y);
    writeFileSync(`${path}.new`, Buffer.from(this.pixels.buffer));
    renameSync(`${path}.new`, path);
  }

  paint(left, top, w, h, colour) {
    const fd = openSync(this.path, 'r+');
    try {
      for (let y = top; y < top + h; y++) {
        for (let x = left; x < left + w; x++) this.pixels[x + this.width * y] = colour(x, y);
        const row = Buffer.from(this.pixels.buffer, (left + this.width * y) * 2, w * 2);
        writeSync(fd, row, 0, row.length, (left + this.width * y) * 2);
      }
    } finally {
      closeSync(fd);
    }
  }
}

export function rgb(v) {
  const r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
  return [(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)];
}

// The colour e-ink imitation, from its definition.
const matrix = [[0.325, 0.252, 0.019, 0.183], [0.24, 0.31, 0.057, 0.175], [0.196, 0.232, 0.097, 0.245]];

function grain(x, y) {
  let h = (Math.imul(x, 374761393) + Math.imul(y, 668265263)) >>> 0;
  h = Math.imul((h ^ (h >>> 13)) >>> 0, 1274126177) >>> 0;
  h = (h ^ (h >>> 16)) >>> 0;
  return ((h & 1023) + ((h >>> 10) & 1023)) / 1023 - 1;
}

function tabletLook([r, g, b], x, y) {
  const base = matrix.map((m) => m[3] * 255);
  const mixed = matrix.map((m) => m[0] * r + m[1] * g + m[2] * b + m[3] * 255);
  const paper = mixed.map((c, i) => base[i] + (c - base[i]) * 1.22);
  const L = (paper[0] + paper[1] + paper[2]) / 3;
  const vivid = paper.map((c) => L + (c - L) * 1.75);
  const n = grain(x, y) * (4 + 26 * (1 - L / 200));
  return vivid.map((c) => Math.min(255, Math.max(0, Math.round(c + n))));
}

export function expectedPicture(fb, tablet) {
  const out = new Uint8Array(fb.width * fb.height * 4);
  for (let y = 0; y < fb.height; y++) {
    for (let x = 0; x < fb.width; x++) {
      const k = x + fb.width * y;
      const c = tablet ? tabletLook(rgb(fb.pixels[k]), x, y) : rgb(fb.pixels[k]);
      out.set([c[0], c[1], c[2], 255], k * 4);
    }
  }
  return out;
}

// Bars of the pure colours over a ramp that runs through every channel value.
const bars = [0xffff, 0x0000, 0xf800, 0x07e0, 0x001f, 0x8410, 0xffe0, 0x07ff];
export function testCard(width, height) {
  return (x, y) => {
    if (y < height / 2) return bars[Math.floor((x * bars.length) / width)];
    const r5 = Math.floor((x * 32) / width), g6 = Math.floor(((y - height / 2) * 64) / (height / 2));
    return (r5 << 11) | (g6 << 5) | ((x ^ y) & 31);
  };
}

// Chromium's screenshots: 8-bit RGB or RGBA, not interlaced.
export function decodePng(png) {
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20), type = png[25];
  assert.equal(png[24], 8, 'bit depth');
  assert.ok(type === 2 || type === 6, `colour type ${type}`);
  const channels = type === 6 ? 4 : 3;
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at), name = png.toString('latin1', at + 4, at + 8);
    if (name === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks)), stride = width * channels;
  const data = new Uint8Array(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? data[y * stride + i - channels] : 0;
      const b = y > 0 ? data[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? data[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      data[y * stride + i] = (line[i] + predictor) & 255;
    }
  }
  const pixel = (x, y) => Array.from(data.subarray((x + width * y) * channels, (x + width * y) * channels + 3));
  return { width, height, pixel };
}
