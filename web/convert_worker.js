// The page's conversion worker: turns a picture the browser decodes into
// the one PCX the program loads, off the page's thread, with progress.
// Started by page.js only when a picture needs converting; it loads the
// converter's module (vague-convert.js/.wasm) on its first picture.
//
// Messages in:  { file, fit, dither } (a File or Blob), or { bitmap } in
//               answer to needsImage.
// Messages out: { progress } (0 to 1), { needsImage: true } when this
//               thread cannot decode the file (the page tries an <img>),
//               { done, pcx, width, height, kind, ms } or
//               { failed, reason } (a sentence after "NAME: ").
"use strict";

importScripts("vague-convert.js");

let converter = null;
function load() {
  if (!converter)
    converter = createVagueConvert();
  return converter;
}

// The kind of picture from its first bytes, by the converter's own rules.
function kindOf(M, head) {
  const p = M._malloc(head.length);
  M.HEAPU8.set(head, p);
  const convertible = M._vc_kind(p, head.length);
  M._free(p);
  return { name: M.UTF8ToString(M._vc_kind_name()), convertible: convertible === 1 };
}

let waitingBitmap = null;
onmessage = async (e) => {
  if (e.data.bitmap !== undefined) {
    if (waitingBitmap)
      waitingBitmap(e.data.bitmap);
    return;
  }
  try {
    postMessage(await convert(e.data));
  } catch (error) {
    postMessage({ failed: true, reason: String(error && error.message || error) });
  }
};

const kStatus = ["", "it is not a picture in a format this page reads",
                 "the picture is damaged or cut short", "the picture is too large", ""];

function failure(M, status) {
  const text = M.UTF8ToString(M._vc_error());
  return { failed: true, reason: text || kStatus[status] || "it cannot be converted" };
}

function result(M, extra) {
  const pcx = M.HEAPU8.slice(M._vc_result(), M._vc_result() + M._vc_result_size());
  return Object.assign({ done: true, pcx }, extra);
}

async function convert({ file, fit, dither }) {
  const start = performance.now();
  const M = await load();
  const head = new Uint8Array(await file.slice(0, 128).arrayBuffer());
  const kind = kindOf(M, head);
  if (kind.name === "PCX") {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const p = M._malloc(bytes.length);
    M.HEAPU8.set(bytes, p);
    const status = M._vc_pcx(p, bytes.length, fit, dither);
    M._free(p);
    if (status !== 0)
      return failure(M, status);
    return result(M, { width: M._vc_width(), height: M._vc_height(), kind: "PCX",
                       ms: performance.now() - start });
  }
  // The browser decodes, the photo turned the right way up.
  let bitmap = null;
  try {
    bitmap = await createImageBitmap(file, { imageOrientation: "from-image",
                                             premultiplyAlpha: "none" });
  } catch (error) {
    bitmap = await new Promise((resolve) => {
      waitingBitmap = resolve;
      postMessage({ needsImage: true });
    });
    waitingBitmap = null;
    if (!bitmap) {
      return { failed: true, reason: kind.name
        ? "this browser cannot decode " + kind.name + " pictures; convert it to PNG or JPEG first"
        : "it is not a picture this browser can decode" };
    }
  }
  const width = bitmap.width, height = bitmap.height;
  let status = M._vc_begin(width, height, fit, dither);
  if (status !== 0) {
    bitmap.close();
    return failure(M, status);
  }
  // The pixels in strips of about 4 million, so that a large photo is
  // never held whole here either.
  const strip = Math.max(1, Math.min(height, Math.floor(4000000 / width)));
  const canvas = new OffscreenCanvas(width, strip);
  const context = canvas.getContext("2d", { willReadFrequently: true });
  let lastPost = 0;
  for (let y = 0; y < height; y += strip) {
    const rows = Math.min(strip, height - y);
    context.clearRect(0, 0, width, strip);
    context.drawImage(bitmap, 0, y, width, rows, 0, 0, width, rows);
    const pixels = context.getImageData(0, 0, width, rows).data;
    const p = M._vc_rows(rows);
    M.HEAPU8.set(pixels, p);
    M._vc_add_rows(rows);
    const now = performance.now();
    if (now - lastPost > 50) {
      lastPost = now;
      postMessage({ progress: (y + rows) / height });
    }
  }
  bitmap.close();
  status = M._vc_finish();
  if (status !== 0)
    return failure(M, status);
  return result(M, { width, height, kind: kind.name || "", ms: performance.now() - start });
}
