// The browser host's figures in headless chromium (see web_chromium.sh):
//   node web_chromium.js SITE_DIR SECONDS
// The page and a bare floor page (web_floor.html, a 320x200 putImageData at
// every animation frame, and the same shown stretched to the page's 4:3
// size) run side by side, each in a chromium of its own, over the same
// SECONDS; CPU is user + system time of all processes of each chromium from
// /proc. Load to first frame is performance.now() at the first paint of the
// start screen (the page starts the sample at once with ?run=sample), the
// median of five loads from the local server, timed before the others run.
"use strict";

const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const { serve, launch } = require("../tests/web/support");

const [siteDir, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const kTicks = 100;  // USER_HZ of /proc/PID/stat

// CPU seconds used so far by process `root` and all its descendants.
function treeCpu(root) {
  const parents = new Map(), cpu = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
      cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / kTicks);
    } catch (e) { /* gone */ }
  }
  let total = 0;
  for (const [pid, seconds] of cpu) {
    for (let p = pid; p > 1; p = parents.get(p) || 0) {
      if (p === root) {
        total += seconds;
        break;
      }
    }
  }
  return total;
}

// The processes that `parent` started.
function childrenOf(parent) {
  const out = new Set();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === parent)
        out.add(Number(entry));
    } catch (e) { /* gone */ }
  }
  return out;
}

// A chromium of its own and the id of its first process.
async function launchTracked() {
  const before = childrenOf(process.pid);
  const browser = await launch();
  const started = [...childrenOf(process.pid)].filter((pid) => !before.has(pid));
  if (started.length !== 1)
    throw new Error(`cannot tell the chromium process (${started.length} started)`);
  return { browser, pid: started[0] };
}

function gzipSize(file) {
  return zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
}

async function main() {
  const work = fs.mkdtempSync(path.join(require("os").tmpdir(), "vague-web-bench-"));
  for (const name of fs.readdirSync(siteDir))
    fs.copyFileSync(path.join(siteDir, name), path.join(work, name));
  fs.copyFileSync(path.join(__dirname, "web_floor.html"), path.join(work, "floor.html"));
  const { server, url } = await serve(work);
  // Load to first frame first, alone: the median of five loads.
  const vagueTracked = await launchTracked();
  const vagueBrowser = vagueTracked.browser;
  const loads = [];
  {
    const probe = await vagueBrowser.newPage({ viewport: { width: 1280, height: 900 } });
    for (let i = 0; i < 5; i++) {
      await probe.goto(url + "index.html?run=sample");
      await probe.waitForFunction(() => window.vagueTest && vagueTest.firstPaintMs !== null);
      loads.push(await probe.evaluate(() => vagueTest.firstPaintMs));
    }
    await probe.close();
    loads.sort((a, b) => a - b);
  }
  const floorTracked = await launchTracked(), stretchedTracked = await launchTracked();
  const floorBrowser = floorTracked.browser, stretchedBrowser = stretchedTracked.browser;
  try {
    const page = await vagueBrowser.newPage({ viewport: { width: 1280, height: 900 } });
    const floor = await floorBrowser.newPage({ viewport: { width: 1280, height: 900 } });
    const stretched = await stretchedBrowser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(url + "index.html?run=sample");
    await page.waitForFunction(() => window.vagueTest && vagueTest.firstPaintMs !== null);
    await page.keyboard.press("Enter");
    await floor.goto(url + "floor.html");
    const css = await page.evaluate(() => {
      const c = document.getElementById("screen");
      return [parseFloat(c.style.width), parseFloat(c.style.height), c.width, c.height];
    });
    await stretched.goto(url + `floor.html?width=${css[0]}&height=${css[1]}`);
    await page.waitForTimeout(1000);

    const before = await page.evaluate(() => ({
      painted: vagueTest.painted, presented: vagueTest.presented,
      refresh: vagueTest.lastRefresh, now: performance.now() }));
    const floorBefore = await floor.evaluate(() => window.floorFrames);
    const cpuBefore = [treeCpu(vagueTracked.pid), treeCpu(floorTracked.pid), treeCpu(stretchedTracked.pid)];
    const wallBefore = process.hrtime.bigint();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const cpuAfter = [treeCpu(vagueTracked.pid), treeCpu(floorTracked.pid), treeCpu(stretchedTracked.pid)];
    const wall = Number(process.hrtime.bigint() - wallBefore) / 1e9;
    const after = await page.evaluate(() => ({
      painted: vagueTest.painted, presented: vagueTest.presented,
      refresh: vagueTest.lastRefresh, now: performance.now() }));
    const floorAfter = await floor.evaluate(() => window.floorFrames);

    const elapsed = (after.now - before.now) / 1000;
    const refreshes = (after.refresh[0] - before.refresh[0]) / ((after.refresh[1] - before.refresh[1]) / 1000);
    const vagueCpu = (cpuAfter[0] - cpuBefore[0]) / wall, floorCpu = (cpuAfter[1] - cpuBefore[1]) / wall;
    const stretchedCpu = (cpuAfter[2] - cpuBefore[2]) / wall;
    const jsBytes = ["vague.js", "page.js"].map((n) => path.join(siteDir, n));
    const wasm = path.join(siteDir, "vague.wasm");
    const raw = (f) => fs.statSync(f).size;
    const lines = [
      `page load to first frame:      ${loads[2].toFixed(1)} ms median of 5 (${loads.map((v) => v.toFixed(0)).join(", ")}; goal < 150)`,
      `frames shown per second:       ${((after.painted - before.painted) / elapsed).toFixed(2)}`,
      `frames handed to the page /s:  ${((after.presented - before.presented) / elapsed).toFixed(2)}`,
      `machine refreshes per second:  ${refreshes.toFixed(3)} (display pacing: the display's rate over N, 60 at 60 Hz; ?pace=exact: 70.086 +- 1 %)`,
      `floor page frames per second:  ${((floorAfter - floorBefore) / elapsed).toFixed(2)}`,
      `CPU, all chromium processes:   vague ${(vagueCpu * 100).toFixed(1)} %, floor ${(floorCpu * 100).toFixed(1)} % of a core, ratio ${(vagueCpu / floorCpu).toFixed(2)} (goal <= 1.3)`,
      `  the same floor stretched to ${css[0]}x${css[1]} as the page's ${css[2]}x${css[3]} canvas: ${(stretchedCpu * 100).toFixed(1)} %, ratio ${(vagueCpu / stretchedCpu).toFixed(2)}`,
      `vague.wasm:                    ${raw(wasm)} bytes, gzipped ${gzipSize(wasm)}`,
      `vague.js + page.js:            ${jsBytes.map(raw).reduce((a, b) => a + b)} bytes, gzipped ${jsBytes.map(gzipSize).reduce((a, b) => a + b)}`,
      `wasm + JavaScript gzipped:     ${[wasm, ...jsBytes].map(gzipSize).reduce((a, b) => a + b)} bytes (goal < 200 KB)`,
    ];
    console.log(lines.join("\n"));
  } finally {
    await vagueBrowser.close();
    await floorBrowser.close();
    await stretchedBrowser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`web_chromium: ${e.stack || e}`);
  process.exit(1);
});
