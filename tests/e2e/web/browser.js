// Drives headless Chromium through its DevTools protocol over a pipe (--remote-debugging-pipe),
// with nothing but Node's own modules. The browser end-to-end test (web_e2e_test.cpp) starts
// the zuda server and runs this script with a scenario:
//
//   node browser.js CHROMIUM SCENARIO URL OUTPUT_FOLDER [ARGS...]
//
// Scenarios:
//   save CODE NAME           one tab: Customers and articles, Customers, New, CODE, Tab, NAME,
//                            Save; a screenshot of the maintenance window goes to
//                            OUTPUT_FOLDER/maintenance.png; then Esc closes the window
//   two SERVER_PID CODE1 NAME1 CODE2 NAME2
//                            two tabs open at once (prints "sessions N", the server's child
//                            processes then); the first saves its record and leaves the
//                            window, then the second does
//   phone CODE NAME          as save, in a tab that is a phone's (390 x 844, touch); prints
//                            "screen WIDTH CSSWIDTH" and, once the phone is turned and the
//                            screen follows, "turned"; screenshot phone.png
//   latency                  one tab in the Customers window: 100 keys (50 characters typed
//                            into the name, 50 Backspaces); prints "median MS" of key to echo
//   report                   Reports, Customer list, Enter, Ok (no limits: the report starts),
//                            and the tab is closed 100 ms later
// Prints "ok" at the end of a scenario that worked; any failure ends the script with code 1 and
// a line on stderr.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [chromium, scenario, url, output, ...args] = process.argv.slice(2);


const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zuda-chromium-"));
const browser = spawn(chromium, [
  "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
  "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
  "--disable-sync", "--remote-debugging-pipe", "--user-data-dir=" + profile,
  "--window-size=1280,800", "about:blank",
], { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];

let nextId = 1;
const pending = new Map();
const listeners = [];
let buffer = Buffer.alloc(0);
fromBrowser.on("data", (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  let end;
  while ((end = buffer.indexOf(0)) >= 0) {
    const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
    buffer = buffer.subarray(end + 1);
    if (message.id !== undefined && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else {
      for (const l of listeners) l(message);
    }
  }
});

function command(method, params = {}, sessionId) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(JSON.stringify(message) + "\0");
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class Tab {
  static async open(address, phone) {
    const { targetId } = await command("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await command("Target.attachToTarget", { targetId, flatten: true });
    const tab = new Tab(targetId, sessionId);
    await tab.send("Page.enable");
    await tab.send("Runtime.enable");
    if (phone) await tab.phone(phone[0], phone[1]);
    await tab.send("Page.navigate", { url: address });
    await tab.waitFor("document.querySelector('#screen .frame') !== null", "the first screen");
    return tab;
  }
  constructor(targetId, sessionId) { this.targetId = targetId; this.sessionId = sessionId; }
  send(method, params) { return command(method, params, this.sessionId); }
  async eval(expression) {
    const r = await this.send("Runtime.evaluate",
                              { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
    return r.result.value;
  }
  async waitFor(expression, what, timeout = 15000) {
    const until = Date.now() + timeout;
    while (Date.now() < until) {
      if (await this.eval(expression)) return;
      await sleep(20);
    }
    fail("timed out waiting for " + what + "; screen text: " + (await this.text()));
  }
  text() { return this.eval("document.getElementById('screen').innerText"); }
  // The centre of the topmost element that shows exactly this text (buttons first).
  async find(label) {
    return this.eval(`(function () {
      const all = [...document.querySelectorAll('#screen .button'),
                   ...document.querySelectorAll('#screen div')];
      let found = null;
      for (const e of all) if (e.textContent.trim() === ${JSON.stringify(label)}) found = e;
      if (!found) return null;
      const b = found.getBoundingClientRect();
      return [b.left + b.width / 2, b.top + b.height / 2];
    })()`);
  }
  // A tap on the element that shows label: a finger on a phone, else the mouse.
  async tap(label) {
    await this.waitFor(`(${this.finder(label)})`, JSON.stringify(label));
    const [x, y] = await this.find(label);
    if (this.touch) {
      await this.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
      await this.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
      return;
    }
    for (const type of ["mousePressed", "mouseReleased"]) {
      await this.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
    }
  }
  // The tab becomes a phone's: its screen size, touch and a mobile viewport.
  async phone(width, height) {
    this.touch = true;
    await this.send("Emulation.setDeviceMetricsOverride",
                    { width, height, deviceScaleFactor: 3, mobile: true });
    await this.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  }
  finder(label) {
    return `[...document.querySelectorAll('#screen div')].some(
        (e) => e.textContent.trim() === ${JSON.stringify(label)})`;
  }
  async key(key, code, keyCode) {
    await this.send("Input.dispatchKeyEvent",
                    { type: "rawKeyDown", key, code, windowsVirtualKeyCode: keyCode });
    await this.send("Input.dispatchKeyEvent",
                    { type: "keyUp", key, code, windowsVirtualKeyCode: keyCode });
  }
  async type(text) {
    for (const ch of text) {
      await this.send("Input.dispatchKeyEvent", { type: "keyDown", key: ch, text: ch });
      await this.send("Input.dispatchKeyEvent", { type: "keyUp", key: ch });
    }
  }
  // The text of the focused edit field.
  focusedText() {
    return this.eval("(document.querySelector('#screen .edit.focused .text') || {}).textContent");
  }
  async close() { await command("Target.closeTarget", { targetId: this.targetId }); }
}

async function openCustomers(tab) {
  await tab.tap("Customers and articles");
  await tab.tap("Customers");
  await tab.waitFor(tab.finder("Save"), "the Customers window");
}

async function saveCustomer(tab, code, name, shot = null) {
  await tab.tap("New");
  await tab.type(code);
  await tab.waitFor(`(document.querySelector('#screen .edit.focused .text') || {}).textContent
                     === ${JSON.stringify(code)}`, "the code typed");
  await tab.key("Tab", "Tab", 9);
  await tab.type(name);
  await tab.waitFor(`(document.querySelector('#screen .edit.focused .text') || {}).textContent
                     === ${JSON.stringify(name)}`, "the name typed");
  if (shot) {
    const { data } = await tab.send("Page.captureScreenshot", { format: "png" });
    fs.writeFileSync(path.join(output, shot), Buffer.from(data, "base64"));
  }
  await tab.tap("Save");
  // Saved: the window is ready for the next record (its fields no longer hold this one).
  await tab.waitFor(`![...document.querySelectorAll('#screen .edit .text')].some(
                       (e) => e.textContent === ${JSON.stringify(name)}) &&
                     !document.querySelector('#screen .frame.box')`, "the save");
}

async function leaveWindow(tab) {
  for (let i = 0; i < 3; ++i) {
    await tab.key("Escape", "Escape", 27);
    const until = Date.now() + 3000;
    while (Date.now() < until) {
      if (!(await tab.eval(tab.finder("Save")))) return;
      await sleep(50);
    }
  }
  fail("the Customers window did not close; screen text: " + (await tab.text()));
}

async function latency(tab) {
  await tab.tap("New");
  await tab.key("Tab", "Tab", 9);
  // Each key is dispatched in the page, and its time runs until the page next draws.
  const times = await tab.eval(`(async function () {
    const screen = document.getElementById('screen');
    const times = [];
    for (let i = 0; i < 100; ++i) {
      const drawn = new Promise((resolve) => {
        const o = new MutationObserver(() => { o.disconnect(); resolve(); });
        o.observe(screen, { childList: true });
      });
      const start = performance.now();
      const key = i % 2 === 0 ? 'x' : 'Backspace';
      document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      await drawn;
      times.push(performance.now() - start);
    }
    return times;
  })()`);
  times.sort((a, b) => a - b);
  const median = (times[49] + times[50]) / 2;
  process.stdout.write("median " + median.toFixed(2) + "\n");
}

async function main() {
  await command("Target.setDiscoverTargets", { discover: false });
  switch (scenario) {
    case "save": {
      const tab = await Tab.open(url);
      await openCustomers(tab);
      await saveCustomer(tab, args[0], args[1], "maintenance.png");
      await leaveWindow(tab);
      await tab.close();
      break;
    }
    case "two": {
      const first = await Tab.open(url);
      const second = await Tab.open(url);
      const children = fs.readFileSync(`/proc/${args[0]}/task/${args[0]}/children`, "utf8");
      process.stdout.write("sessions " + children.trim().split(/\s+/).filter(Boolean).length + "\n");
      await openCustomers(first);
      await saveCustomer(first, args[1], args[2]);
      await leaveWindow(first);
      await openCustomers(second);
      await saveCustomer(second, args[3], args[4]);
      await leaveWindow(second);
      await first.close();
      await second.close();
      break;
    }
    case "phone": {
      // A phone of 390 x 844 CSS pixels held upright: the page asks for the columns its width
      // holds at the least (60) and scales them to the width; taps are touches.
      const tab = await Tab.open(url, [390, 844]);
      const shown = await tab.eval(`[document.getElementById('screen').getBoundingClientRect().width,
                                     document.getElementById('screen').style.width]`);
      process.stdout.write("screen " + shown[0] + " " + shown[1] + "\n");
      await openCustomers(tab);
      await saveCustomer(tab, args[0], args[1], "phone.png");
      await leaveWindow(tab);
      // Turned sideways: the program gets the new size and the page follows.
      await tab.phone(844, 390);
      await tab.waitFor(`document.getElementById('screen').style.width === '${93 * 9}px'`,
                        "the screen of the new size");
      process.stdout.write("turned\n");
      await tab.close();
      break;
    }
    case "latency": {
      const tab = await Tab.open(url);
      await openCustomers(tab);
      await latency(tab);
      await tab.close();
      break;
    }
    case "report": {
      // Reports, the report, Enter in the chooser, Ok in its limits (none: every record) starts
      // the report; the tab closes while it prints.
      const tab = await Tab.open(url);
      await tab.tap("Reports");
      await tab.tap("Customer list");
      await tab.waitFor(tab.finder("Report Selection"), "the report chooser");
      await tab.key("Enter", "Enter", 13);
      await tab.tap("Ok");
      await sleep(100);
      await tab.send("Page.navigate", { url: "about:blank" });  // the tab's page goes at once
      await tab.close();
      break;
    }
    case "forbidden": {
      const tab = await Tab.open(url);
      await tab.close();
      break;
    }
    default:
      fail("unknown scenario " + scenario);
  }
  process.stdout.write("ok\n");
}

// The browser is ended and its profile removed on every way out.
function finish(code, message) {
  if (message) process.stderr.write("browser.js: " + message + "\n");
  const done = () => {
    try { fs.rmSync(profile, { recursive: true, force: true }); } catch (e) { /* left */ }
    process.exit(code);
  };
  if (browser.exitCode !== null) return done();
  browser.once("exit", done);
  browser.kill();
  setTimeout(done, 3000);
}
function fail(message) { finish(1, message); throw new Error("failed"); }

const watchdog = setTimeout(() => finish(1, "scenario took longer than 120 s"), 120000);
main().then(() => {
  clearTimeout(watchdog);
  finish(0);
}, (e) => {
  if (e.message !== "failed") finish(1, e.stack || String(e));
});
