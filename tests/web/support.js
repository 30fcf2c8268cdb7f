// What the browser test and benchmark share: a static server for the built
// page on a free port of 127.0.0.1, the system's chromium through
// playwright-core, and readers for the files the native program writes
// (palette PNG snapshots) and the console font (PSF) the page draws with.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");
const zlib = require("zlib");

const kTypes = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".pcx": "application/octet-stream", ".txt": "text/plain",
};

// Serves `root` (files only, no listing, nothing outside it) on 127.0.0.1
// at a port the system chooses. Resolves to { server, url }.
function serve(root) {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.resolve(base, "." + (pathname === "/" ? "/index.html" : pathname));
    if (!file.startsWith(base + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": kTypes[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

async function launch(extraArgs = []) {
  const { chromium } = require("playwright-core");
  return chromium.launch({
    executablePath: process.env.VAGUE_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", ...(process.env.VAGUE_CHROMIUM_ARGS ? process.env.VAGUE_CHROMIUM_ARGS.split(" ") : ["--disable-gpu"]), ...extraArgs],
  });
}

// An 8-bit palette PNG (what the headless host's snapshots are) as RGB.
function readPalettePng(file) {
  const data = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, palette = null;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString("latin1", at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0)
        throw new Error(`${file}: not an 8-bit palette PNG without interlace`);
    } else if (type === "PLTE") {
      palette = body;
    } else if (type === "IDAT") {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const indexes = Buffer.alloc(width * height);
  let previous = Buffer.alloc(width);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    const line = Buffer.from(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; x++) {
      const a = x > 0 ? line[x - 1] : 0, b = previous[x], c = x > 0 ? previous[x - 1] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (line[x] + add) & 0xff;
    }
    line.copy(indexes, y * width);
    previous = line;
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++)
    palette.copy(rgb, i * 3, indexes[i] * 3, indexes[i] * 3 + 3);
  return { width, height, rgb };
}

// A PSF font (version 1 or 2) with its Unicode table: glyph bitmaps (one
// byte a line for 8-dot glyphs) and, per glyph, the characters it shows.
function readPsf(file) {
  let data = fs.readFileSync(file);
  if (data[0] === 0x1f && data[1] === 0x8b)
    data = zlib.gunzipSync(data);
  const glyphs = [], chars = [];
  if (data[0] === 0x36 && data[1] === 0x04) {
    const mode = data[2], height = data[3], count = mode & 1 ? 512 : 256;
    if (!(mode & 2))
      throw new Error(`${file}: no Unicode table`);
    for (let g = 0; g < count; g++)
      glyphs.push(data.subarray(4 + g * height, 4 + (g + 1) * height));
    // 16-bit values per glyph, FFFEh opening the sequences, FFFFh ending it.
    let at = 4 + count * height;
    for (let g = 0; g < count; g++) {
      const list = [];
      let sequence = false;
      for (;;) {
        const v = data.readUInt16LE(at);
        at += 2;
        if (v === 0xffff)
          break;
        if (v === 0xfffe)
          sequence = true;
        else if (!sequence)
          list.push(String.fromCodePoint(v));
      }
      chars.push(list);
    }
    return { height, glyphs, chars };
  }
  if (data.readUInt32LE(0) !== 0x864ab572)
    throw new Error(`${file}: not a PSF font`);
  const headerSize = data.readUInt32LE(8), flags = data.readUInt32LE(12);
  const count = data.readUInt32LE(16), bytes = data.readUInt32LE(20);
  const height = data.readUInt32LE(24), width = data.readUInt32LE(28);
  if (width !== 8 || !(flags & 1))
    throw new Error(`${file}: not an 8-dot font with a Unicode table`);
  for (let g = 0; g < count; g++)
    glyphs.push(data.subarray(headerSize + g * bytes, headerSize + (g + 1) * bytes));
  let at = headerSize + count * bytes;
  for (let g = 0; g < count; g++) {
    // Single characters come first; FEh opens the sequences, FFh ends the entry.
    const end = data.indexOf(0xff, at);
    let single = data.indexOf(0xfe, at);
    if (single < 0 || single > end)
      single = end;
    chars.push([...data.toString("utf8", at, single)]);
    at = end + 1;
  }
  return { height, glyphs, chars };
}

module.exports = { serve, launch, readPalettePng, readPsf };
