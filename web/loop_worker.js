// The page's loop encoder: one seamless period of the wave, recorded by
// the page from the running program, as an animated GIF or PNG, in the
// same frames and with the same delays as the native recorder writes for
// `vague --record=FILE --loop --wave=A,F` (src/record): 640x480, each
// picture pixel repeated (columns twice, rows by y * 200 / 480), colours
// as the DAC's 6 bits widen to 8 ((v << 2) | (v >> 4)); APNG shows every
// refresh with delays in milliseconds, GIF every second refresh with
// delays in hundredths, each frame ending at round(n * 359200 / 25175000 s)
// so that the sum keeps 70.086 Hz. Deflate is the browser's
// (CompressionStream); GIF's LZW is here.
//
// In:  { format: "gif" | "apng", frames: [{ pixels, dac }] } (Uint8Arrays
//      of 64000 palette indexes and 768 DAC bytes, one a refresh).
// Out: { progress } (0 to 1), then { done, bytes } or { failed, reason }.
"use strict";

const kWidth = 640, kHeight = 480;
const kDotsPerFrame = 359200, kDotClockHz = 25175000;

function refreshEndUnits(refresh, unitsPerSecond) {
  // BigInt: refresh * 359200 * 1000 passes 2^53 for long recordings.
  const num = BigInt(refresh) * BigInt(kDotsPerFrame) * BigInt(unitsPerSecond);
  return Number((num + BigInt(kDotClockHz / 2)) / BigInt(kDotClockHz));
}

const rowOf = new Uint16Array(kHeight);
for (let y = 0; y < kHeight; y++)
  rowOf[y] = Math.floor(y * 200 / kHeight);

function scale(pixels) {
  const out = new Uint8Array(kWidth * kHeight);
  for (let y = 0; y < kHeight; y++) {
    const src = rowOf[y] * 320, row = y * kWidth;
    for (let x = 0; x < 320; x++)
      out[row + 2 * x] = out[row + 2 * x + 1] = pixels[src + x];
  }
  return out;
}

function widen(dac) {
  const out = new Uint8Array(768);
  for (let i = 0; i < 768; i++) {
    const v = dac[i] & 63;
    out[i] = (v << 2) | (v >> 4);
  }
  return out;
}

function same(a, b) {
  if (a.length !== b.length)
    return false;
  for (let i = 0; i < a.length; i++)
    if (a[i] !== b[i])
      return false;
  return true;
}

// Byte output that grows.
class Bytes {
  constructor() { this.buffer = new Uint8Array(1 << 20); this.length = 0; }
  room(n) {
    if (this.length + n <= this.buffer.length)
      return;
    let size = this.buffer.length * 2;
    while (size < this.length + n)
      size *= 2;
    const next = new Uint8Array(size);
    next.set(this.buffer.subarray(0, this.length));
    this.buffer = next;
  }
  byte(v) { this.room(1); this.buffer[this.length++] = v; }
  u16le(v) { this.byte(v & 255); this.byte(v >> 8 & 255); }
  u32be(v) { this.byte(v >>> 24 & 255); this.byte(v >>> 16 & 255); this.byte(v >>> 8 & 255); this.byte(v & 255); }
  bytes(a) { this.room(a.length); this.buffer.set(a, this.length); this.length += a.length; }
  result() { return this.buffer.slice(0, this.length); }
}

// ---- GIF ------------------------------------------------------------------

// LZW of 8-bit indexes as GIF stores it: codes from 9 bits up to 12, a
// clear code when the table is full, in sub-blocks of at most 255 bytes.
function lzw(indexes, out) {
  const clear = 256, end = 257;
  out.byte(8);
  let blocks = new Uint8Array(255), fill = 0;
  let bits = 0, acc = 0, size = 9;
  const put = (code) => {
    acc |= code << bits;
    bits += size;
    while (bits >= 8) {
      blocks[fill++] = acc & 255;
      acc >>>= 8;
      bits -= 8;
      if (fill === 255) {
        out.byte(255);
        out.bytes(blocks);
        fill = 0;
      }
    }
  };
  // The table: (prefix code << 8 | byte) -> code.
  const table = new Map();
  let next = 258;
  put(clear);
  let prefix = indexes[0];
  for (let i = 1; i < indexes.length; i++) {
    const k = indexes[i];
    const key = prefix << 8 | k;
    const code = table.get(key);
    if (code !== undefined) {
      prefix = code;
      continue;
    }
    put(prefix);
    if (next < 4096) {
      table.set(key, next++);
      if (next > 1 << size && size < 12)
        size++;
    } else {
      put(clear);
      table.clear();
      next = 258;
      size = 9;
    }
    prefix = k;
  }
  put(prefix);
  put(end);
  if (bits > 0)
    blocks[fill++] = acc & 255;
  if (fill > 0) {
    out.byte(fill);
    out.bytes(blocks.subarray(0, fill));
  }
  out.byte(0);
}

async function gif(frames) {
  const out = new Bytes();
  const palette = widen(frames[0].dac);
  out.bytes(new TextEncoder().encode("GIF89a"));
  out.u16le(kWidth);
  out.u16le(kHeight);
  out.byte(0xF7);  // a global table of 256 colours
  out.byte(0);
  out.byte(0);
  out.bytes(palette);
  // Loop for ever.
  out.bytes([0x21, 0xFF, 0x0B, ...new TextEncoder().encode("NETSCAPE2.0"), 3, 1, 0, 0, 0]);
  // The samples: the refreshes at even offsets from the first; equal
  // pictures in a row are one frame.
  const samples = [];
  for (let r = 0; r < frames.length; r += 2) {
    const last = samples[samples.length - 1];
    if (last && same(frames[last.at].pixels, frames[r].pixels) &&
        same(frames[last.at].dac, frames[r].dac))
      continue;
    samples.push({ at: r });
  }
  let endUnits = 0;
  for (let i = 0; i < samples.length; i++) {
    const start = samples[i].at;
    const stop = i + 1 < samples.length ? samples[i + 1].at : frames.length;
    const end = refreshEndUnits(stop, 100);
    const delay = end - endUnits;
    endUnits = end;
    const frame = frames[start];
    const local = !same(frame.dac, frames[0].dac);
    out.bytes([0x21, 0xF9, 0x04, 1 << 2]);
    out.u16le(delay);
    out.bytes([0, 0]);
    out.byte(0x2C);
    out.u16le(0);
    out.u16le(0);
    out.u16le(kWidth);
    out.u16le(kHeight);
    out.byte(local ? 0x87 : 0);
    if (local)
      out.bytes(widen(frame.dac));
    lzw(scale(frame.pixels), out);
    postMessage({ progress: (i + 1) / samples.length });
    if (i % 4 === 3)
      await new Promise((resolve) => setTimeout(resolve, 0));
  }
  out.byte(0x3B);
  return out.result();
}

// ---- APNG -----------------------------------------------------------------

const crcTable = new Uint32Array(256);
for (let n = 0; n < 256; n++) {
  let c = n;
  for (let k = 0; k < 8; k++)
    c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  crcTable[n] = c >>> 0;
}
function crc32(bytes, crc = 0xFFFFFFFF) {
  for (let i = 0; i < bytes.length; i++)
    crc = crcTable[(crc ^ bytes[i]) & 255] ^ (crc >>> 8);
  return crc;
}

function chunk(out, type, body) {
  const name = new TextEncoder().encode(type);
  out.u32be(body.length);
  out.bytes(name);
  out.bytes(body);
  out.u32be((crc32(body, crc32(name)) ^ 0xFFFFFFFF) >>> 0);
}

function be32(v) {
  return [v >>> 24 & 255, v >>> 16 & 255, v >>> 8 & 255, v & 255];
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The scaled picture as PNG scan lines: each row filtered "Up" where it
// repeats the row above (a row of zeros), "None" elsewhere.
function scanLines(image) {
  const lines = new Uint8Array((kWidth + 1) * kHeight);
  for (let y = 0; y < kHeight; y++) {
    const at = y * (kWidth + 1);
    if (y > 0 && rowOf[y] === rowOf[y - 1]) {
      lines[at] = 2;
    } else {
      lines[at] = 0;
      lines.set(image.subarray(y * kWidth, (y + 1) * kWidth), at + 1);
    }
  }
  return lines;
}

async function apng(frames) {
  // Equal pictures in a row are one frame with the summed delay.
  const runs = [];
  for (let r = 0; r < frames.length; r++) {
    const last = runs[runs.length - 1];
    if (last && same(frames[last.at].pixels, frames[r].pixels) && same(frames[last.at].dac, frames[r].dac))
      continue;
    runs.push({ at: r });
  }
  if (runs.some((run) => !same(frames[run.at].dac, frames[0].dac)))
    throw new Error("the colours changed during the loop");
  const out = new Bytes();
  out.bytes([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
  chunk(out, "IHDR", new Uint8Array([...be32(kWidth), ...be32(kHeight), 8, 3, 0, 0, 0]));
  chunk(out, "acTL", new Uint8Array([...be32(runs.length), ...be32(0)]));
  chunk(out, "PLTE", widen(frames[0].dac));
  let sequence = 0, endUnits = 0;
  for (let i = 0; i < runs.length; i++) {
    const stop = i + 1 < runs.length ? runs[i + 1].at : frames.length;
    const end = refreshEndUnits(stop, 1000);
    const delay = end - endUnits;
    endUnits = end;
    chunk(out, "fcTL", new Uint8Array([
      ...be32(sequence++), ...be32(kWidth), ...be32(kHeight), ...be32(0), ...be32(0),
      delay >> 8 & 255, delay & 255, 1000 >> 8, 1000 & 255, 0, 0]));
    const data = await deflate(scanLines(scale(frames[runs[i].at].pixels)));
    if (i === 0) {
      chunk(out, "IDAT", data);
    } else {
      const body = new Uint8Array(4 + data.length);
      body.set(be32(sequence++));
      body.set(data, 4);
      chunk(out, "fdAT", body);
    }
    postMessage({ progress: (i + 1) / runs.length });
  }
  chunk(out, "IEND", new Uint8Array(0));
  return out.result();
}

onmessage = async (e) => {
  const { format, frames } = e.data;
  try {
    const bytes = format === "gif" ? await gif(frames) : await apng(frames);
    postMessage({ done: true, bytes }, [bytes.buffer]);
  } catch (error) {
    postMessage({ failed: true, reason: String(error && error.message || error) });
  }
};
