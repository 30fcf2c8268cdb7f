// The page around the virtual PC: it starts runs, hands the program its
// picture and the user's keys, and paints the frames the host gives it.
//
// The program runs in vague.js/vague.wasm on this thread; its waits give
// the thread back to the browser (wait() below) until a timer or an input
// event. Frames: the host hands over every changed picture (present());
// the newest one is painted at the next animation frame. With display
// pacing (the default) each animation frame then tells the host
// (vague_web_frame), which moves the machine on one refresh every N of
// them; with exact pacing (?pace=exact, or the page's box) the machine
// keeps 70.086 Hz on the page's clock. Pictures that are not the one PCX
// the program reads are converted first, in a worker (convert_worker.js).
// The canvas holds
// the picture and nothing else, in whole multiples of its size (sharp,
// nearest-neighbour), and the browser stretches it linearly to the
// largest 4:3 rectangle that fits, as the window host does.
//
// window.vagueTest is a read-only view for tests and benchmarks: the
// state of the run, the last frame, the first graphics frames of a run
// (with ?test in the address) and counts of frames.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const capturing = params.has("test");
  const kCaptureFrames = 64;

  const display = document.getElementById("display");
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const statusLine = document.getElementById("status");
  const messages = document.getElementById("messages");
  const fileInput = document.getElementById("file");
  const sampleButton = document.getElementById("sample");
  const againButton = document.getElementById("again");
  const promptButton = document.getElementById("prompt");
  const fullscreenButton = document.getElementById("fullscreen");
  const exactBox = document.getElementById("exact");
  const playButton = document.getElementById("play");
  const settingsLine = document.getElementById("settings");
  const waveText = document.getElementById("wave");
  const commandText = document.getElementById("command");
  const copyButton = document.getElementById("copy");

  // Pacing: display (the machine moves on one refresh every N animation
  // frames, N the whole number nearest the display's rate over 70.086 Hz)
  // unless ?pace=exact or the box asks for the VGA's own 70.086 Hz.
  exactBox.checked = params.get("pace") === "exact";
  // With reduced motion the wave holds still until the play button.
  const reducedMotion = window.matchMedia &&
                        window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  let played = !reducedMotion;
  let paused = false;

  // The picture at its own size, drawn onto the canvas scaled.
  const source = document.createElement("canvas");
  const sourceContext = source.getContext("2d", { alpha: false });
  let image = null;         // ImageData of the newest frame
  let imageDirty = false;
  let frameWidth = 720, frameHeight = 400;

  let module = null;
  let running = false;
  let lastRun = null;       // the name of the last picture run
  let events = [];          // input events for the host
  let wake = null;          // resolves the host's wait early

  // The page's own counts; vagueTest below shows copies of them.
  const test = {
    runs: 0, running: false, exitCode: null, status: "",
    presented: 0, painted: 0, firstPaintMs: null, lastRefresh: null,
    frames: [], stderr: [], kept: 0, refused: 0, convertMs: null, progress: [],
    animationFrames: 0, shownRefreshes: [], wave: null, paused: false, saved: null,
  };
  const view = {
    // The bytes of a file in the program's folder, or null.
    storedPicture(name) {
      try {
        return Array.from(module.FS.readFile("/pictures/" + name));
      } catch (e) {
        return null;
      }
    },
    // The last loop saved: { name, base64 }, or null.
    savedLoop() {
      const last = savedFiles[savedFiles.length - 1];
      if (!last)
        return null;
      let text = "";
      for (let i = 0; i < last.bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, last.bytes.subarray(i, i + 0x8000));
      return { name: last.name, base64: btoa(text) };
    },
    storedNames() {
      return module ? module.FS.readdir("/pictures").filter((n) => n !== "." && n !== "..") : [];
    },
    lastFrame() {
      takeFrame();
      return image ? { width: image.width, height: image.height,
                       rgba: Array.from(image.data) } : null;
    },
  };
  for (const key of Object.keys(test)) {
    Object.defineProperty(view, key, {
      enumerable: true,
      get: () => (Array.isArray(test[key]) ? test[key].slice() : test[key]),
    });
  }
  Object.defineProperty(window, "vagueTest", { value: Object.freeze(view) });

  function setStatus(text) {
    statusLine.textContent = text;
    test.status = text;
  }

  // ---- painting ---------------------------------------------------------

  function layout() {
    const box = display.getBoundingClientRect();
    if (box.width === 0 || box.height === 0)
      return;
    let width = box.width, height = box.width * 3 / 4;
    if (height > box.height) {
      height = box.height;
      width = height * 4 / 3;
    }
    const ratio = window.devicePixelRatio || 1;
    const fx = Math.max(1, Math.floor(width * ratio / frameWidth));
    const fy = Math.max(1, Math.floor(height * ratio / frameHeight));
    if (canvas.width !== frameWidth * fx || canvas.height !== frameHeight * fy) {
      canvas.width = frameWidth * fx;
      canvas.height = frameHeight * fy;
      imageDirty = image !== null;
    }
    canvas.style.width = width + "px";
    canvas.style.height = height + "px";
    canvas.style.left = (box.width - width) / 2 + "px";
    canvas.style.top = (box.height - height) / 2 + "px";
  }

  // The host's newest frame, still in the module's memory: it is copied
  // out only when painted (or read), so a frame that a newer one replaces
  // before the next animation frame costs nothing. The host keeps that
  // memory as it is while the program waits.
  let pendingFrame = null;
  let imageRefresh = null;
  function takeFrame() {
    if (!pendingFrame)
      return;
    const { pointer, width, height, refresh } = pendingFrame;
    pendingFrame = null;
    imageRefresh = refresh;
    if (!image || image.width !== width || image.height !== height)
      image = new ImageData(width, height);
    image.data.set(module.HEAPU8.subarray(pointer, pointer + width * height * 4));
    imageDirty = true;
  }

  let shownRefresh = null;   // the refresh of the picture on the canvas
  const kShownRefreshes = 600;
  function paint(time) {
    takeFrame();
    if (imageDirty && image) {
      imageDirty = false;
      if (source.width !== image.width || source.height !== image.height) {
        source.width = image.width;
        source.height = image.height;
      }
      sourceContext.putImageData(image, 0, 0);
      context.imageSmoothingEnabled = false;
      context.drawImage(source, 0, 0, canvas.width, canvas.height);
      test.painted++;
      shownRefresh = imageRefresh;
      if (test.firstPaintMs === null)
        test.firstPaintMs = performance.now();
    }
    test.animationFrames++;
    test.shownRefreshes.push(shownRefresh);
    if (test.shownRefreshes.length > kShownRefreshes)
      test.shownRefreshes.shift();
    // The host hears of the frame after the paint: what it presents now is
    // painted at the next one.
    if (running && module && !exactBox.checked)
      module._vague_web_frame(time === undefined ? performance.now() : time);
    requestAnimationFrame(paint);
  }

  // ---- the host's side --------------------------------------------------

  const page = {
    wait(ms) {
      return new Promise((resolve) => {
        const timer = setTimeout(done, ms);
        function done() {
          clearTimeout(timer);
          wake = null;
          resolve();
        }
        wake = done;
      });
    },
    present(pointer, width, height, refresh, last) {
      pendingFrame = { pointer, width, height, refresh };
      if (last)
        takeFrame();
      if (width !== frameWidth || height !== frameHeight) {
        frameWidth = width;
        frameHeight = height;
        layout();
      }
      test.presented++;
      test.lastRefresh = [refresh, performance.now()];
    },
    graphicsFrame(pixels, dac, phase) {
      // Reduced motion: the first complete picture of the wave stays until
      // the play button.
      if (!played && !paused)
        setPaused(true);
      if (recording)
        recordFrame(pixels, dac, phase);
      if (!capturing || test.frames.length >= kCaptureFrames)
        return;
      test.frames.push({
        pixels: Array.from(module.HEAPU8.subarray(pixels, pixels + 64000)),
        dac: Array.from(module.HEAPU8.subarray(dac, dac + 768)),
        phase,
      });
    },
    nextEvent() {
      return events.shift();
    },
    wakeUp() {
      if (wake)
        wake();
    },
    // The run stands still, as in a hidden tab.
    holds() {
      return paused;
    },
    wave(amplitude, frequency) {
      showWave(amplitude, frequency);
    },
  };

  // A change of the tab's visibility ends the host's wait: it pauses the
  // run's clock while hidden.
  document.addEventListener("visibilitychange", () => {
    if (wake)
      wake();
  });

  function queue(event) {
    events.push(event);
    if (wake)
      wake();
  }

  // ---- the wave's settings ---------------------------------------------

  // #wave=A,F in the address: the settings the runs of the page start at
  // (the arrows typed for the user once the wave starts), as the page was
  // loaded; the address follows the wave as it changes, so that a reload or
  // a shared link starts where it was.
  function readWave() {
    const m = /^#wave=(\d{1,3}),(\d{1,2})$/.exec(location.hash);
    if (!m)
      return null;
    const a = Number(m[1]), f = Number(m[2]);
    // The values the arrows reach: amplitude 0, 5 ... 315 or 319;
    // frequency 1 to 20.
    if (a > 319 || (a % 5 !== 0 && a !== 319) || f < 1 || f > 20)
      return null;
    return [a, f];
  }
  const startSettings = readWave();

  let runName = "";
  // A name as one shell word.
  function shellWord(text) {
    return /^[A-Za-z0-9._+@%\/:=,-]+$/.test(text) ? text : "'" + text.replace(/'/g, "'\\''") + "'";
  }

  let currentWave = null;
  function showWave(amplitude, frequency) {
    test.wave = [amplitude, frequency];
    currentWave = [amplitude, frequency];
    waveText.textContent = "amplitude " + amplitude + ", periods " + frequency;
    commandText.textContent = "vague --wave=" + amplitude + "," + frequency +
                              (runName ? " " + shellWord(runName) : "");
    settingsLine.hidden = false;
    const hash = "#wave=" + amplitude + "," + frequency;
    if (location.hash !== hash)
      history.replaceState(null, "", hash);
  }
  copyButton.addEventListener("click", () => {
    if (navigator.clipboard)
      navigator.clipboard.writeText(commandText.textContent).catch(() => {});
  });

  function setPaused(on) {
    paused = test.paused = on;
    playButton.textContent = on ? "Play" : "Pause";
    if (!on && wake)
      wake();
  }
  playButton.addEventListener("click", () => {
    played = true;
    setPaused(!paused);
  });

  // ---- saving the loop ----------------------------------------------------

  // One seamless period of the wave at its settings, as the program draws
  // it, then encoded in a worker (loop_worker.js) as `vague --record=FILE
  // --loop --wave=A,F` writes it.
  const saveButton = document.getElementById("save");
  const saveFormat = document.getElementById("format");
  const cancelButton = document.getElementById("cancel");
  let recording = null;   // { format, wave, period, frames, startPhase }
  let encoder = null;

  // The refreshes of one period: the table has `frequency` periods over
  // its 256 rows and the phase moves on by one row a refresh.
  function gcd(a, b) { return b ? gcd(b, a % b) : a; }
  function wavePeriod(frequency) { return 256 / gcd(frequency, 256); }

  // The phase (as the host reports it with each frame) of the first frame
  // the native recorder writes for --loop --wave=A,F: the recording starts
  // a fixed number of frames after the last arrow it types.
  function nativeStartPhase(amplitude, frequency) {
    const steps = amplitude === 319 ? (315 - 30) / 5 + 1 : (amplitude - 30) / 5;
    const keys = Math.abs(steps) + Math.abs(frequency - 2);
    return (keys + kLoopStartFrames) % wavePeriod(frequency);
  }
  const kLoopStartFrames = 1;

  function loopName(format) {
    const base = (runName || "wave").replace(/\.[^.]*$/, "");
    return base + "-wave." + (format === "apng" ? "png" : format);
  }

  function recordFrame(pixels, dac, phase) {
    const r = recording;
    if (!currentWave || currentWave[0] !== r.wave[0] || currentWave[1] !== r.wave[1]) {
      // The settings moved: the period starts again at the new ones.
      r.wave = currentWave ? currentWave.slice() : r.wave;
      r.period = wavePeriod(r.wave[1]);
      r.startPhase = nativeStartPhase(r.wave[0], r.wave[1]);
      r.frames = [];
    }
    if (r.frames.length === 0 && (phase - r.startPhase + 256) % r.period !== 0)
      return;
    r.frames.push({ pixels: module.HEAPU8.slice(pixels, pixels + 64000),
                    dac: module.HEAPU8.slice(dac, dac + 768) });
    setStatus("Recording the loop… " + Math.round(50 * r.frames.length / r.period) + " %");
    if (r.frames.length === r.period) {
      recording = null;
      encodeLoop(r);
    }
  }

  function startRecording() {
    if (!running || !currentWave) {
      setStatus("Start the wave first (Enter), then save its loop.");
      return;
    }
    recording = { format: saveFormat.value, wave: currentWave.slice(),
                  period: wavePeriod(currentWave[1]),
                  startPhase: nativeStartPhase(currentWave[0], currentWave[1]), frames: [] };
    cancelButton.hidden = false;
    saveButton.disabled = true;
    setStatus("Recording the loop… 0 %");
  }

  function endSaving(text) {
    recording = null;
    if (encoder) {
      encoder.terminate();
      encoder = null;
    }
    cancelButton.hidden = true;
    saveButton.disabled = false;
    setStatus(text);
  }

  function encodeLoop(r) {
    encoder = new Worker("loop_worker.js");
    encoder.onmessage = (e) => {
      const m = e.data;
      if (m.progress !== undefined) {
        setStatus("Encoding the loop… " + Math.round(50 + 50 * m.progress) + " %");
        return;
      }
      if (m.failed) {
        endSaving("The loop could not be saved: " + m.reason + ".");
        return;
      }
      const name = loopName(r.format);
      const type = r.format === "gif" ? "image/gif" : "image/apng";
      deliver(new File([m.bytes], name, { type }));
      test.saved = { name, bytes: m.bytes.length, wave: r.wave };
      savedFiles.length = 0;
      savedFiles.push({ name, bytes: m.bytes });
      endSaving("Saved " + name + ": one loop of " + r.period + " refreshes at --wave=" +
                r.wave[0] + "," + r.wave[1] + ", " + Math.round(m.bytes.length / 1024) + " KB.");
    };
    encoder.onerror = (e) => {
      e.preventDefault();
      endSaving("The loop could not be saved: the encoder failed.");
    };
    encoder.postMessage({ format: r.format, frames: r.frames },
                        r.frames.flatMap((f) => [f.pixels.buffer, f.dac.buffer]));
  }

  // A phone's share sheet where the browser shares files, else a download.
  function deliver(file) {
    if (navigator.canShare && navigator.canShare({ files: [file] }) &&
        matchMedia("(pointer: coarse)").matches) {
      navigator.share({ files: [file], title: file.name }).catch(() => download(file));
      return;
    }
    download(file);
  }
  function download(file) {
    const url = URL.createObjectURL(file);
    const link = document.createElement("a");
    link.href = url;
    link.download = file.name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }
  const savedFiles = [];

  saveButton.addEventListener("click", startRecording);
  cancelButton.addEventListener("click", () => endSaving("Saving the loop was cancelled."));

  // ---- runs -------------------------------------------------------------

  async function load() {
    if (module)
      return module;
    module = await createVague({
      vaguePage: page,
      print: (line) => console.log(line),
      printErr: (line) => {
        test.stderr.push(line);
        messages.hidden = false;
        messages.textContent += line + "\n";
      },
    });
    return module;
  }

  // The module's own exports, called directly: ccall would wait for the
  // suspended run to end before it calls anything.
  let scratch = 0;
  const kScratchBytes = 1024;
  function withString(text, call) {
    if (!scratch)
      scratch = module._malloc(kScratchBytes);
    module.stringToUTF8(text, scratch, kScratchBytes);
    return call(scratch);
  }
  function uploadName(name) {
    const out = module._malloc(kScratchBytes);
    try {
      withString(name, (p) => module._vague_web_upload_name(p, out, kScratchBytes));
      return module.UTF8ToString(out);
    } finally {
      module._free(out);
    }
  }

  // ---- pictures ---------------------------------------------------------

  // No picture the page can use is larger than this: a file over it is
  // refused before a byte of it is read.
  const kMaxFileBytes = 256 * 1024 * 1024;
  // The program's folder keeps the sample and the pictures of this page
  // that a run at the prompt can name, each as the PCX the program reads
  // (64 KB or so); the oldest go beyond this many.
  const kKeptPictures = 16;
  const kMaxKeptBytes = 4 * 1024 * 1024;
  const kept = [];

  function ensureFolder() {
    const FS = module.FS;
    try { FS.mkdir("/pictures"); } catch (e) { /* already there */ }
    FS.chdir("/pictures");
  }

  // Writes a picture the program reads under the name its file had (as
  // the program's screens will name it); the name it got.
  function store(name, bytes) {
    ensureFolder();
    const fileName = uploadName(name);
    module.FS.writeFile("/pictures/" + fileName, bytes);
    const at = kept.indexOf(fileName);
    if (at >= 0)
      kept.splice(at, 1);
    kept.push(fileName);
    while (kept.length > kKeptPictures) {
      const old = kept.shift();
      try { module.FS.unlink("/pictures/" + old); } catch (e) { /* gone */ }
    }
    test.kept = kept.length;
    return fileName;
  }

  let pending = null;
  async function run(fileName, note) {
    if (running) {
      // A new picture ends the run on screen; it starts once that one has.
      pending = { fileName, note };
      queue({ kind: 3 });
      return;
    }
    running = test.running = true;
    runName = fileName;
    currentWave = null;
    if (recording || encoder)
      endSaving("");
    played = !reducedMotion;
    setPaused(false);
    playButton.hidden = !reducedMotion;
    test.exitCode = null;
    test.frames = [];
    lastRun = fileName;
    againButton.hidden = true;
    messages.hidden = true;
    messages.textContent = "";
    events = [];
    await load();
    ensureFolder();
    test.runs++;
    setStatus(fileName ? (note ? note + ". " : "Running " + fileName + ". ") +
                         "Arrows change the wave, Esc ends."
                       : "Type the name of a picture of this page (sample.pcx, or one you chose).");
    display.focus();
    let code = null;
    try {
      const start = startSettings;
      module._vague_web_next_run(exactBox.checked ? 1 : 0, start ? start[0] : -1,
                                 start ? start[1] : -1);
      code = await module.ccall("vague_web_run", "number", ["string", "string"],
                                [fileName || "", ""], { async: true });
    } catch (e) {
      // The module itself failed (it ran out of memory, say): it cannot
      // run again, and the next run loads it anew.
      module = null;
      scratch = 0;
      kept.length = 0;
      messages.hidden = false;
      messages.textContent += String(e) + "\n";
    }
    running = test.running = false;
    test.exitCode = code;
    setStatus(code === null ? "The program failed; see the message below."
                            : "The program ended with exit status " + code + ".");
    againButton.hidden = false;
    if (pending) {
      const next = pending;
      pending = null;
      run(next.fileName, next.note);
    }
  }

  // A PCX that the program reads itself, as the native disk tells it by
  // the header: version 5, run-length encoded, 8 bits a pixel (planes times
  // bits), 320 x 200. It is never converted; the program reports its own
  // faults.
  function programPcx(head) {
    if (head.length < 128)
      return false;
    const word = (i) => head[i] | head[i + 1] << 8;
    return head[0] === 10 && head[1] === 5 && head[2] === 1 && ((head[3] * head[65]) & 255) === 8 &&
           word(8) + 1 === 320 && word(10) + 1 === 200;
  }

  const kFits = ["cover", "contain", "stretch"];
  let worker = null;
  let converting = null;  // { reject } of the conversion under way

  function startWorker() {
    if (!worker)
      worker = new Worker("convert_worker.js");
    return worker;
  }

  // The browser's <img> decodes what createImageBitmap of a file cannot.
  async function decodeWithImage(file) {
    const url = URL.createObjectURL(file);
    try {
      const img = new Image();
      img.src = url;
      await img.decode();
      return await createImageBitmap(img, { imageOrientation: "from-image" });
    } catch (e) {
      return null;
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  // The picture as the PCX the program reads, converted in the worker;
  // { pcx, note }, or throws a sentence that says why not.
  function convertPicture(file, name) {
    if (converting) {
      // One conversion at a time: the newer picture wins.
      converting.cancel();
    }
    const fit = 0, dither = 0;
    return new Promise((resolve, reject) => {
      const w = startWorker();
      const cancel = () => {
        w.terminate();
        worker = null;
        converting = null;
        reject(null);
      };
      converting = { cancel };
      w.onmessage = async (e) => {
        const m = e.data;
        if (m.progress !== undefined) {
          setStatus(name + ": converting\u2026 " + Math.round(m.progress * 100) + " %");
          test.progress.push(m.progress);
          return;
        }
        if (m.needsImage) {
          const bitmap = await decodeWithImage(file);
          w.postMessage({ bitmap }, bitmap ? [bitmap] : []);
          return;
        }
        converting = null;
        if (m.failed) {
          reject(new Error(m.reason));
          return;
        }
        test.convertMs = m.ms;
        resolve({ pcx: m.pcx,
                  note: name + ": " + m.width + "\u00d7" + m.height + " " + m.kind +
                        " shown as 320\u00d7200, " + kFits[fit] + " fit" });
      };
      w.onerror = (e) => {
        e.preventDefault();
        converting = null;
        worker = null;
        w.terminate();
        reject(new Error("the converter failed (" + (e.message || "no reason given") + ")"));
      };
      setStatus(name + ": converting\u2026");
      w.postMessage({ file, fit, dither });
    });
  }

  function refuse(name, reason) {
    setStatus(name + ": this picture cannot be used: " + reason + ".");
    test.refused++;
  }

  async function runFile(file) {
    if (!file)
      return;
    const name = file.name || "picture";
    if (file.size > kMaxFileBytes) {
      refuse(name, "at " + Math.round(file.size / (1024 * 1024)) +
                   " MB it is larger than any picture this page can use (at most " +
                   kMaxFileBytes / (1024 * 1024) + " MB)");
      return;
    }
    if (file.size === 0) {
      refuse(name, "the file is empty");
      return;
    }
    const head = new Uint8Array(await file.slice(0, 128).arrayBuffer());
    let bytes = null, note = "";
    // (One of more than 4 MB is no picture of 320 x 200 but its header:
    // it is converted, so that the page never keeps more than that.)
    if (programPcx(head) && file.size <= kMaxKeptBytes)
      bytes = new Uint8Array(await file.arrayBuffer());
    if (!bytes) {
      try {
        const converted = await convertPicture(file, name);
        bytes = converted.pcx;
        note = converted.note;
      } catch (e) {
        if (e)
          refuse(name, e.message);
        return;
      }
    }
    await load();
    run(store(name, bytes), note);
  }

  fileInput.addEventListener("change", () => {
    runFile(fileInput.files[0]);
    fileInput.value = "";
  });
  async function fetchSample() {
    const response = await fetch("sample.pcx");
    return new Uint8Array(await response.arrayBuffer());
  }
  sampleButton.addEventListener("click", async () => {
    const bytes = await fetchSample();
    await load();
    run(store("sample.pcx", bytes), "");
  });
  promptButton.addEventListener("click", async () => {
    const bytes = await fetchSample();
    await load();
    store("sample.pcx", bytes);
    run("", "");
  });
  againButton.addEventListener("click", () => {
    if (lastRun !== null)
      run(lastRun, "");
  });

  // A picture pasted (Ctrl+V of an image copied elsewhere).
  document.addEventListener("paste", (e) => {
    const files = e.clipboardData ? [...e.clipboardData.files] : [];
    const picture = files.find((f) => f.type.startsWith("image/")) || files[0];
    if (picture) {
      e.preventDefault();
      runFile(picture);
    }
  });

  // A picture dropped anywhere on the page.
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    display.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => display.classList.remove("dragging"));
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    display.classList.remove("dragging");
    if (e.dataTransfer && e.dataTransfer.files.length > 0)
      runFile(e.dataTransfer.files[0]);
  });

  // ---- fullscreen -------------------------------------------------------

  function toggleFullscreen() {
    if (document.fullscreenElement)
      document.exitFullscreen();
    else if (display.requestFullscreen)
      display.requestFullscreen().catch(() => {});
  }
  fullscreenButton.addEventListener("click", toggleFullscreen);
  window.addEventListener("resize", layout);
  document.addEventListener("fullscreenchange", layout);

  // ---- keys -------------------------------------------------------------

  function usageOf(code) {
    return module ? withString(code, (p) => module._vague_web_usage(p)) : 0;
  }

  // The one character a key types, or "" (named keys such as "Enter", and
  // Ctrl or Alt combinations, which the host translates by the key).
  function typedText(e, ctrl, alt) {
    if (ctrl || alt || [...e.key].length !== 1)
      return "";
    return e.key;
  }

  window.addEventListener("keydown", (e) => {
    if (!running || e.metaKey)
      return;
    if (e.code === "F11" || (e.key === "Enter" && e.altKey)) {
      e.preventDefault();
      if (!e.repeat)
        toggleFullscreen();
      return;
    }
    // The browser keeps its reload and its tools, and Ctrl+V pastes a
    // picture.
    if (e.code === "F5" || e.code === "F12" ||
        ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "v"))
      return;
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    const ctrl = e.ctrlKey && !altGraph, alt = e.altKey && !altGraph;
    const letter = e.key.length === 1 && /[a-z]/i.test(e.key) ? e.key.toLowerCase() : "";
    queue({
      kind: 1, usage: usageOf(e.code), layoutChar: letter ? letter.charCodeAt(0) : 0,
      shift: e.shiftKey, ctrl, alt,
      numLock: e.getModifierState ? e.getModifierState("NumLock") : false,
      text: typedText(e, ctrl, alt),
    });
    e.preventDefault();
  });
  window.addEventListener("keyup", (e) => {
    if (!running)
      return;
    queue({ kind: 2, usage: usageOf(e.code) });
  });

  // On-screen keys for touch screens.
  for (const button of document.querySelectorAll("#touch button")) {
    button.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      if (!running)
        return;
      const usage = usageOf(button.dataset.code);
      queue({ kind: 1, usage });
      queue({ kind: 2, usage });
    });
  }

  layout();
  requestAnimationFrame(paint);
  load().then(() => {
    if (params.get("run") === "sample")
      sampleButton.click();
  });
})();
