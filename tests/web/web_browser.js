// The browser host in the system's chromium, against the native headless
// host: node web_browser.js SITE_DIR NATIVE_DIR PICTURES_DIR FONT PROGRAM
//
// NATIVE_DIR holds what the native program wrote for the same pictures:
// start/ (the start screen of photo-été.pcx, then a snapshot at every frame
// after Enter), wave/ (every frame after Enter, Right, Up); the native runs
// of the pictures the page converts go beside them. PICTURES_DIR holds the
// two files; FONT is the console font the page was built with; PROGRAM is
// the native program, which runs the pictures the page converted. Prints one line a check and ends with "N passed, N
// failed"; exits 1 when one failed.
"use strict";

const assert = require("assert");
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");
const { serve, launch, readPalettePng, readPsf } = require("./support");

const [siteDir, nativeDir, picturesDir, fontFile, program] = process.argv.slice(2);
const kText = { width: 720, height: 400 }, kGraphics = { width: 320, height: 200 };
// The 16 text colours of the VGA's mode 03h as its DAC puts them out.
const kTextColors = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
];

const font = readPsf(fontFile);
const glyphKeys = new Map();  // bitmap -> characters of every glyph drawn so
font.glyphs.forEach((g, i) => {
  const key = g.toString("hex");
  glyphKeys.set(key, [...(glyphKeys.get(key) || []), ...font.chars[i]]);
});

function readJson(file) {
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

// A native run's frames in graphics mode, as RGB, in order.
function nativeFrames(run) {
  const dir = path.join(nativeDir, run);
  const frames = [];
  for (const name of fs.readdirSync(dir).filter((n) => /^\d+\.json$/.test(n)).sort()) {
    const snap = readJson(path.join(dir, name));
    if (snap.mode === 19)
      frames.push(readPalettePng(path.join(dir, snap.image)).rgb);
  }
  return frames;
}

// ---- reading the page ----------------------------------------------------

// The canvas as the picture it holds: each of the picture's pixels must be
// a uniform block of whole canvas pixels. Returns RGB of `size`.
async function canvasPicture(page, size) {
  const shot = await page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < d.length; i += 0x8000)
      s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(s),
             css: [parseFloat(c.style.width), parseFloat(c.style.height)] };
  });
  const rgba = Buffer.from(shot.data, "base64");
  assert.ok(shot.width % size.width === 0 && shot.height % size.height === 0,
            `canvas ${shot.width}x${shot.height} is no whole multiple of ${size.width}x${size.height}`);
  assert.ok(Math.abs(shot.css[0] * 3 - shot.css[1] * 4) <= 4, `shown at ${shot.css}, not 4:3`);
  const fx = shot.width / size.width, fy = shot.height / size.height;
  const rgb = Buffer.alloc(size.width * size.height * 3);
  for (let y = 0; y < size.height; y++) {
    for (let x = 0; x < size.width; x++) {
      const first = ((y * fy) * shot.width + x * fx) * 4;
      for (let by = 0; by < fy; by++) {
        for (let bx = 0; bx < fx; bx++) {
          const at = ((y * fy + by) * shot.width + x * fx + bx) * 4;
          if (rgba.readUInt32BE(at) !== rgba.readUInt32BE(first))
            throw new Error(`canvas pixel block (${x}, ${y}) is not uniform: not sharp`);
        }
      }
      rgba.copy(rgb, (y * size.width + x) * 3, first, first + 3);
    }
  }
  return rgb;
}

// Reads the text screen from 720x400 RGB against the font: per cell the
// characters whose glyph the cell's foreground pixels draw. `expected` (a
// snapshot) gives each cell's colours, which every pixel must have one of;
// the cursor's lines are left out of its cell.
function readText(rgb, expected) {
  const rows = [];
  const problems = [];
  for (let row = 0; row < 25; row++) {
    let line = "";
    for (let column = 0; column < 80; column++) {
      const attr = parseInt(expected.attr[row].substr(column * 2, 2), 16);
      const fg = kTextColors[attr & 15], bg = kTextColors[(attr >> 4) & 7];
      const cursor = expected.cursor[0] === column && expected.cursor[1] === row;
      const bits = Buffer.alloc(16);
      for (let y = 0; y < 16; y++) {
        for (let x = 0; x < 9; x++) {
          const at = ((row * 16 + y) * 720 + column * 9 + x) * 3;
          const color = (rgb[at] << 16) | (rgb[at + 1] << 8) | rgb[at + 2];
          if (cursor && y >= expected.cursor_lines[0] && y <= expected.cursor_lines[1])
            continue;
          if (color !== fg && color !== bg)
            problems.push(`cell ${column},${row} has colour ${color.toString(16)}`);
          if (x < 8 && color === fg && fg !== bg)
            bits[y] |= 0x80 >> x;
        }
      }
      if (cursor) {
        // The cursor's lines of the glyph are unknown: any glyph that fits
        // the others.
        const want = [...expected.text[row]][column];
        const g = font.glyphs[font.chars.findIndex((c) => c.includes(want))];
        for (let y = expected.cursor_lines[0]; y <= expected.cursor_lines[1]; y++)
          bits[y] = g ? g[y] : 0;
      }
      const chars = glyphKeys.get(bits.toString("hex")) || [];
      const want = [...expected.text[row]][column];
      line += chars.includes(want) ? want : chars.length ? chars[0] : "?";
    }
    rows.push(line);
  }
  return { rows, problems };
}

async function waitFor(page, fn, what, arg = null, timeout = 15000) {
  try {
    await page.waitForFunction(fn, arg, { timeout, polling: 20 });
  } catch (e) {
    const state = await page.evaluate(() => JSON.stringify({
      status: vagueTest.status, exitCode: vagueTest.exitCode, stderr: vagueTest.stderr }));
    throw new Error(`timed out waiting for ${what} (${state})`);
  }
}

// The text screen on the canvas, read back, compared with `snapshot`.
// Blinking cursor phases make a read between two frames possible: a few
// tries.
async function checkTextScreen(page, snapshot) {
  let result = null;
  for (let attempt = 0; attempt < 5; attempt++) {
    await waitFor(page, () => vagueTest.lastFrame() && vagueTest.lastFrame().width === 720 &&
                              vagueTest.painted > 0, "a text frame");
    await page.waitForTimeout(100);
    result = readText(await canvasPicture(page, kText), snapshot);
    if (result.problems.length === 0 && result.rows.join("\n") === snapshot.text.join("\n"))
      return;
  }
  assert.deepStrictEqual(result.problems.slice(0, 5), []);
  assert.deepStrictEqual(result.rows, snapshot.text);
}

function frameRgb(frame) {
  const rgb = Buffer.alloc(64000 * 3);
  const expand = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
  for (let i = 0; i < 64000; i++) {
    const p = frame.pixels[i] * 3;
    rgb[i * 3] = expand(frame.dac[p]);
    rgb[i * 3 + 1] = expand(frame.dac[p + 1]);
    rgb[i * 3 + 2] = expand(frame.dac[p + 2]);
  }
  return rgb;
}

function indexIn(frames, rgb) {
  return frames.findIndex((f) => f.equals(rgb));
}

// The first graphics frames the page's run gave: each must be the native
// frame the same number of frames after the first, pixel for pixel.
// Returns the offset between the two runs' counts.
async function checkFirstFrames(page, native, count) {
  await waitFor(page, (n) => vagueTest.frames.length >= n, `${count} frames`, count);
  const captured = await page.evaluate(() => vagueTest.frames);
  const rgb = captured.slice(0, count).map(frameRgb);
  // The page's first capture may be the cleared screen before the first
  // frame; the first drawn frame fixes the offset.
  const firstDrawn = rgb.findIndex((f) => indexIn(native, f) >= 0);
  assert.ok(firstDrawn >= 0 && firstDrawn <= 2,
            `none of the page's first frames is a frame of the native run (${firstDrawn})`);
  const offset = indexIn(native, rgb[firstDrawn]) - firstDrawn;
  assert.ok(offset + firstDrawn <= 2, `the page's first frame is the native run's frame ${offset + firstDrawn}`);
  for (let i = firstDrawn; i < count; i++) {
    assert.ok(rgb[i].equals(native[i + offset]),
              `frame ${i} of the page differs from frame ${i + offset} of the native run`);
  }
  return offset;
}

// An animated GIF or PNG decoded by ffmpeg: every frame as 640x480 RGB,
// and the frames' durations.
function decodeFrames(file) {
  const raw = execFileSync("ffmpeg", ["-v", "error", "-i", file, "-vsync", "passthrough",
                                      "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                           { maxBuffer: 1 << 30 });
  const size = 640 * 480 * 3, frames = [];
  for (let at = 0; at + size <= raw.length; at += size)
    frames.push(raw.subarray(at, at + size));
  const durations = execFileSync("ffprobe", ["-v", "error", "-show_entries", "packet=duration",
                                             "-of", "csv=p=0", file]).toString().trim().split("\n");
  return { frames, durations };
}

// ---- the checks ------------------------------------------------------------

async function main() {
  const native = nativeFrames("start");
  const nativeWave = nativeFrames("wave");
  const startScreen = readJson(path.join(nativeDir, "start", "000001.json"));
  assert.ok(native.length >= 130, "the native run gave too few frames");

  const { server, url } = await serve(siteDir);
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  const results = [];
  let offset = null;
  async function check(name, body) {
    try {
      await body();
      results.push(true);
      console.log(`ok   ${name}`);
    } catch (e) {
      results.push(false);
      console.log(`FAIL ${name}: ${e.message}`);
    }
  }
  const pressAndWaitEnd = async () => {
    await page.keyboard.press("Escape");
    await waitFor(page, () => vagueTest.exitCode !== null, "the end of the run");
  };

  try {
    await page.goto(url + "index.html?test");
    await waitFor(page, () => typeof createVague === "function" && window.vagueTest, "the page");

    await check("a picture chosen with the file button shows the start screen, read back from the canvas against the font", async () => {
      await page.setInputFiles("#file", path.join(picturesDir, "photo-été.pcx"));
      await waitFor(page, () => vagueTest.running, "the run");
      await checkTextScreen(page, startScreen);
    });

    await check("the first frames after Enter are the native headless frames, pixel for pixel", async () => {
      await page.keyboard.press("Enter");
      offset = await checkFirstFrames(page, native, 48);
    });

    await check("the canvas shows a frame of the native run, pixel for pixel, sharply scaled at 4:3", async () => {
      await page.waitForTimeout(200);
      const shown = await canvasPicture(page, kGraphics);
      assert.ok(indexIn(native, shown) >= 0, "the canvas shows no frame of the native run");
      const last = await page.evaluate(() => vagueTest.lastFrame());
      assert.strictEqual(last.width, 320);
    });

    await check("an arrow key and an on-screen arrow button change the wave as in the native run", async () => {
      await page.keyboard.press("ArrowRight");
      await page.click('#touch button[data-code="ArrowUp"]');
      await page.waitForTimeout(300);
      const shown = await canvasPicture(page, kGraphics);
      assert.strictEqual(indexIn(native, shown), -1, "the wave is the one before the keys");
      assert.ok(indexIn(nativeWave, shown) >= 0,
                "the canvas shows no frame of the native run with Right and Up");
      const last = await page.evaluate(() => vagueTest.lastFrame());
      const rgb = Buffer.alloc(64000 * 3);
      for (let i = 0; i < 64000; i++)
        for (let c = 0; c < 3; c++) rgb[i * 3 + c] = last.rgba[i * 4 + c];
      assert.ok(indexIn(nativeWave, rgb) >= 0, "the machine's frame is no frame of the changed wave");
    });

    await check("a hidden tab pauses the run, which resumes without a burst of frames", async () => {
      const setHidden = (hidden) => page.evaluate((hidden) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
        document.dispatchEvent(new Event("visibilitychange"));
      }, hidden);
      const state = () => page.evaluate(() => ({
        presented: vagueTest.presented,
        refresh: vagueTest.lastRefresh[0] }));
      await setHidden(true);
      await page.waitForTimeout(100);
      const hidden = await state();
      await page.waitForTimeout(1000);
      const still = await state();
      assert.strictEqual(still.presented, hidden.presented, "frames went on while hidden");
      await setHidden(false);
      await page.waitForTimeout(500);
      const resumed = await state();
      // Half a second at 70 Hz is 35 refreshes; the second hidden would
      // have been 70 more, caught up on at once.
      const refreshes = resumed.refresh - still.refresh;
      assert.ok(refreshes >= 20 && refreshes <= 50, `${refreshes} refreshes in the half second after`);
      assert.ok(resumed.presented - still.presented <= 50,
                `${resumed.presented - still.presented} frames in the half second after`);
    });

    await check("Esc ends the run with its status shown, and offers to run again", async () => {
      await pressAndWaitEnd();
      assert.strictEqual(await page.evaluate(() => vagueTest.exitCode), 0);
      assert.match(await page.textContent("#status"), /ended with exit status 0/);
      assert.ok(await page.isVisible("#again"), "no button to run again");
    });

    await check("a second run starts from a clean machine: the same screens and frames", async () => {
      await page.click("#again");
      await waitFor(page, () => vagueTest.running && vagueTest.runs === 2, "the second run");
      await checkTextScreen(page, startScreen);
      await page.keyboard.press("Enter");
      const again = await checkFirstFrames(page, native, 24);
      assert.strictEqual(again, offset, "the second run's frames are not counted as the first's");
      await pressAndWaitEnd();
      assert.strictEqual(await page.evaluate(() => vagueTest.exitCode), 0);
    });

    await check("at the prompt an AZERTY keyboard types é by its key, and the name opens", async () => {
      await page.click("#prompt");
      await waitFor(page, () => vagueTest.running && vagueTest.runs === 3, "the prompt");
      await page.waitForTimeout(200);
      // The keys of "photo-été.pcx" on a French AZERTY keyboard.
      const keys = [["KeyP", "p"], ["KeyH", "h"], ["KeyO", "o"], ["KeyT", "t"], ["KeyO", "o"],
                    ["Digit6", "-"], ["Digit2", "é"], ["KeyT", "t"], ["Digit2", "é"],
                    ["Comma", ".", true], ["KeyP", "p"], ["KeyC", "c"], ["KeyX", "x"],
                    ["Enter", "Enter"]];
      for (const [code, key, shift] of keys) {
        await page.evaluate(([code, key, shift]) => {
          window.dispatchEvent(new KeyboardEvent("keydown", { code, key, shiftKey: !!shift }));
          window.dispatchEvent(new KeyboardEvent("keyup", { code, key, shiftKey: !!shift }));
        }, [code, key, shift]);
        await page.waitForTimeout(20);
      }
      await checkTextScreen(page, startScreen);
      await page.keyboard.press("Enter");
      await pressAndWaitEnd();
      assert.strictEqual(await page.evaluate(() => vagueTest.exitCode), 0);
    });

    // A photo of 1600 x 1200 made by the browser's own encoders (a
    // gradient under circles), as JPEG and PNG.
    const photos = await page.evaluate(async () => {
      const c = new OffscreenCanvas(1600, 1200);
      const g = c.getContext("2d");
      const sky = g.createLinearGradient(0, 0, 1600, 1200);
      sky.addColorStop(0, "#1a3d8f");
      sky.addColorStop(0.5, "#e8a23c");
      sky.addColorStop(1, "#2f7d32");
      g.fillStyle = sky;
      g.fillRect(0, 0, 1600, 1200);
      for (let i = 0; i < 40; i++) {
        g.fillStyle = `hsl(${i * 37 % 360}, 70%, ${30 + i % 5 * 10}%)`;
        g.beginPath();
        g.arc(i * 97 % 1600, i * 151 % 1200, 30 + i * 3, 0, 7);
        g.fill();
      }
      const out = {};
      for (const type of ["jpeg", "png"]) {
        const blob = await c.convertToBlob({ type: "image/" + type, quality: 0.9 });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let s = "";
        for (let i = 0; i < bytes.length; i += 0x8000)
          s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        out[type] = btoa(s);
      }
      return out;
    });
    const dropFile = (name, base64) => page.evaluate(([name, base64]) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name));
      document.getElementById("display").dispatchEvent(
        new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, [name, base64]);
    // The JPEG as a phone writes a portrait photo: an Exif block whose
    // orientation (6) turns it a quarter to the right.
    {
      const jpeg = Buffer.from(photos.jpeg, "base64");
      const tiff = Buffer.from("4d4d002a00000008" + "0001" + "011200030000000100060000" + "00000000", "hex");
      const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 8 + tiff.length]),
                                  Buffer.from("Exif\0\0", "latin1"), tiff]);
      photos.portrait = Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]).toString("base64");
    }
    const ways = [
      ["photo.jpg", "jpeg", "JPEG", "chosen with the file button"],
      ["photo.png", "png", "PNG", "dropped on the page"],
      ["dropped.jpg", "jpeg", "JPEG", "dropped on the page"],
      ["chosen.png", "png", "PNG", "chosen with the file button"],
      ["portrait.jpg", "portrait", "JPEG", "dropped on the page", "1200\u00d71600"],
    ];
    for (const [name, type, kind, how, size = "1600\u00d71200"] of ways) {
      await check(`a ${type === "portrait" ? "portrait (Exif-turned) " : ""}${kind} ${how} is converted, named as its file, and Enter shows the wave of the converted picture`, async () => {
        const runs = await page.evaluate(() => vagueTest.runs);
        if (how.startsWith("chosen")) {
          await page.setInputFiles("#file", { name, mimeType: "image/" + type,
                                              buffer: Buffer.from(photos[type], "base64") });
        } else {
          await dropFile(name, photos[type]);
        }
        await waitFor(page, (r) => vagueTest.running && vagueTest.runs > r, "the run", runs);
        assert.strictEqual(await page.textContent("#status"),
                           `${name}: ${size} ${kind} shown as 320\u00d7200, cover fit. ` +
                           "Arrows change the wave, Esc ends.");
        // The native program runs the file the page put on the virtual
        // PC's disk, under the same name.
        const stored = await page.evaluate((name) => vagueTest.storedPicture(name), name);
        assert.ok(stored && stored[0] === 10 && stored.length > 900, "no PCX under the file's name");
        const dir = fs.mkdtempSync(path.join(nativeDir, "converted-"));
        fs.writeFileSync(path.join(dir, name), Buffer.from(stored));
        // Each run ends with its key script (125).
        const runNative = (keys, dump) => {
          try {
            execFileSync(program, ["--display=headless", "--keys=" + keys, "--dump=" + dump, name],
                         { cwd: dir, stdio: "ignore" });
          } catch (e) {
            assert.strictEqual(e.status, 125, "the native run of the converted picture failed");
          }
        };
        runNative("Enter" + ",wait:1,snap".repeat(40), "frames");
        runNative("snap", "start");
        await checkTextScreen(page, readJson(path.join(dir, "start", "000001.json")));
        await page.keyboard.press("Enter");
        await checkFirstFrames(page, nativeFrames(path.relative(nativeDir, path.join(dir, "frames"))), 24);
        await pressAndWaitEnd();
      });
    }

    await check("files the page cannot use are refused with the reason, nothing run and nothing kept", async () => {
      const before = await page.evaluate(() => ({ runs: vagueTest.runs, names: vagueTest.storedNames() }));
      const notes = fs.readFileSync(path.join(picturesDir, "notes.txt")).toString("base64");
      await dropFile("notes.txt", notes);
      await waitFor(page, () => /notes\.txt: this picture cannot be used: /.test(vagueTest.status), "the refusal");
      assert.match(await page.textContent("#status"), /not a picture this browser can decode/);
      // Over the size limit: refused before it is read.
      await page.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(256 * 1024 * 1024 + 1)], "huge.png"));
        document.getElementById("display").dispatchEvent(
          new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      });
      await waitFor(page, () => /huge\.png: .*larger than any picture this page can use/.test(vagueTest.status), "the size refusal");
      const after = await page.evaluate(() => ({ runs: vagueTest.runs, names: vagueTest.storedNames() }));
      assert.deepStrictEqual(after, before);
    });

    await check("the program's folder keeps only the newest pictures, each as its small PCX", async () => {
      const png = photos.png;
      for (let i = 0; i < 18; i++) {
        const runs = await page.evaluate(() => vagueTest.runs);
        await dropFile(`many-${i}.png`, png);
        await waitFor(page, (r) => vagueTest.running && vagueTest.runs > r, "the run", runs);
      }
      await page.keyboard.press("Enter");
      await page.waitForTimeout(200);
      await pressAndWaitEnd();
      const names = await page.evaluate(() => vagueTest.storedNames());
      assert.ok(names.length <= 16, `${names.length} files kept`);
      assert.ok(names.includes("many-17.png") && !names.includes("many-0.png"), names.join(" "));
      for (const name of names) {
        const size = await page.evaluate((n) => vagueTest.storedPicture(n).length, name);
        assert.ok(size < 70000, `${name} holds ${size} bytes`);
      }
    });

    // Pacing, the settings on show and reduced motion, each on a page of
    // its own, with the sample picture.
    const fresh = async (query, options = {}) => {
      const other = await browser.newPage({ viewport: { width: 1280, height: 900 }, ...options });
      other.on("pageerror", (e) => pageErrors.push(e.message));
      await other.goto(url + "index.html?test" + query);
      await waitFor(other, () => typeof createVague === "function" && window.vagueTest, "the page");
      await other.click("#sample");
      await waitFor(other, () => vagueTest.running, "the run");
      await other.waitForTimeout(300);
      await other.keyboard.press("Enter");
      await waitFor(other, () => vagueTest.frames.length > 0, "the wave");
      return other;
    };
    // The refreshes shown at each of the next `count` animation frames.
    const shownOver = (other, count) => other.evaluate((count) => new Promise((resolve) => {
      const first = vagueTest.animationFrames;
      const started = performance.now(), refresh = vagueTest.lastRefresh;
      const poll = () => {
        if (vagueTest.animationFrames - first < count + 1)
          return setTimeout(poll, 50);
        const list = vagueTest.shownRefreshes;
        const last = vagueTest.lastRefresh;
        resolve({ shown: list.slice(list.length - (vagueTest.animationFrames - first)).slice(0, count + 1),
                  rate: (last[0] - refresh[0]) / ((last[1] - refresh[1]) / 1000),
                  seconds: (performance.now() - started) / 1000 });
      };
      poll();
    }), count);

    await check("display pacing: at 60 Hz animation frames every frame shows the next refresh, over 300 frames", async () => {
      const other = await fresh("");
      await other.waitForTimeout(1000);
      const { shown } = await shownOver(other, 300);
      const steps = {};
      for (let i = 1; i < shown.length; i++)
        steps[shown[i] - shown[i - 1]] = (steps[shown[i] - shown[i - 1]] || 0) + 1;
      assert.deepStrictEqual(steps, { 1: 300 }, `refresh steps ${JSON.stringify(steps)}`);
      await other.close();
    });

    await check("exact pacing (?pace=exact) keeps the machine at 70.086 Hz within 1 %", async () => {
      const other = await fresh("&pace=exact");
      await other.waitForTimeout(1000);
      const { rate } = await shownOver(other, 300);
      assert.ok(Math.abs(rate - 70.086) <= 0.70086, `${rate.toFixed(3)} refreshes a second`);
      assert.ok(await other.isChecked("#exact"), "the page's setting does not show exact pacing");
      await other.close();
    });

    await check("the settings shown follow the arrows, with the command line and the address", async () => {
      const other = await fresh("");
      for (let i = 0; i < 2; i++) {
        await other.keyboard.press("ArrowRight");
        await other.waitForTimeout(100);
      }
      await waitFor(other, () => vagueTest.wave && vagueTest.wave[0] === 40, "the wave at 40");
      assert.strictEqual(await other.textContent("#wave"), "amplitude 40, periods 2");
      assert.strictEqual(await other.textContent("#command"), "vague --wave=40,2 sample.pcx");
      assert.strictEqual(await other.evaluate(() => location.hash), "#wave=40,2");
      await other.keyboard.press("ArrowUp");
      await waitFor(other, () => vagueTest.wave[1] === 3, "three periods");
      assert.strictEqual(await other.textContent("#command"), "vague --wave=40,3 sample.pcx");
      await other.close();
    });

    await check("a reload of #wave=60,4 starts the wave at 60, 4", async () => {
      const other = await fresh("#wave=60,4");
      await waitFor(other, () => vagueTest.wave && vagueTest.wave[0] === 60 && vagueTest.wave[1] === 4,
                    "the wave at 60, 4");
      await other.waitForTimeout(300);
      assert.deepStrictEqual(await other.evaluate(() => vagueTest.wave), [60, 4]);
      assert.strictEqual(await other.textContent("#command"), "vague --wave=60,4 sample.pcx");
      await other.close();
    });

    await check("with reduced motion the picture holds still until the play button", async () => {
      const other = await fresh("", { reducedMotion: "reduce" });
      await other.waitForTimeout(300);
      const held = await other.evaluate(() => [vagueTest.paused, vagueTest.presented]);
      await other.waitForTimeout(1000);
      const still = await other.evaluate(() => [vagueTest.paused, vagueTest.presented]);
      assert.deepStrictEqual(still, held, "frames went on before play");
      assert.strictEqual(held[0], true);
      assert.ok(await other.isVisible("#play"), "no play button");
      await other.click("#play");
      await other.waitForTimeout(500);
      const moving = await other.evaluate(() => vagueTest.presented);
      assert.ok(moving - held[1] >= 20, `${moving - held[1]} frames in the half second after play`);
      await other.close();
    });

    await check("after Enter and two Right presses the saved GIF and APNG are the native --loop --wave=40,2 recordings, frame for frame, named after the picture", async () => {
      const other = await browser.newPage({ viewport: { width: 1280, height: 900 } });
      other.on("pageerror", (e) => pageErrors.push(e.message));
      await other.goto(url + "index.html?test");
      await waitFor(other, () => typeof createVague === "function" && window.vagueTest, "the page");
      await other.setInputFiles("#file", path.join(picturesDir, "photo-été.pcx"));
      await waitFor(other, () => vagueTest.running, "the run");
      await other.waitForTimeout(300);
      await other.keyboard.press("Enter");
      await other.waitForTimeout(200);
      await other.keyboard.press("ArrowRight");
      await other.keyboard.press("ArrowRight");
      await waitFor(other, () => vagueTest.wave && vagueTest.wave.join() === "40,2", "the wave at 40, 2");
      // A recording cancelled leaves nothing.
      await other.click("#save");
      await other.click("#cancel");
      assert.match(await other.textContent("#status"), /cancelled/);
      const dir = fs.mkdtempSync(path.join(nativeDir, "loop-"));
      fs.copyFileSync(path.join(picturesDir, "photo-été.pcx"), path.join(dir, "photo-été.pcx"));
      for (const [format, ext] of [["gif", "gif"], ["apng", "png"]]) {
        execFileSync(program, [`--record=native.${ext}`, "--loop", "--wave=40,2", "--quiet",
                               "photo-été.pcx"], { cwd: dir, stdio: "ignore" });
        await other.selectOption("#format", format);
        const [download] = await Promise.all([
          other.waitForEvent("download", { timeout: 60000 }),
          other.click("#save"),
        ]);
        assert.strictEqual(download.suggestedFilename(), `photo-été-wave.${ext}`);
        const saved = path.join(dir, `page.${ext}`);
        await download.saveAs(saved);
        const mine = decodeFrames(saved), theirs = decodeFrames(path.join(dir, `native.${ext}`));
        assert.strictEqual(mine.frames.length, theirs.frames.length, `${format}: frame count`);
        assert.strictEqual(mine.frames.length, format === "gif" ? 64 : 128);
        for (let i = 0; i < theirs.frames.length; i++)
          assert.ok(mine.frames[i].equals(theirs.frames[i]), `${format}: frame ${i} differs`);
        assert.deepStrictEqual(mine.durations, theirs.durations, `${format}: the delays differ`);
        await waitFor(other, () => /^Saved /.test(vagueTest.status), "the saved status");
      }
      await other.close();
    });

    await check("the page raised no script error", async () => {
      assert.deepStrictEqual(pageErrors, []);
    });
  } finally {
    await browser.close();
    server.close();
  }
  const failed = results.filter((r) => !r).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(`vague web test: ${e.stack || e}`);
  process.exit(1);
});
