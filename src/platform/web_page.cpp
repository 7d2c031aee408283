// The page of the browser back end: HTML, its style and its script, all ours, served as one
// document (nothing is fetched from anywhere else). See web.h for the messages it exchanges.
//
// The script draws each screen it receives at the window layer's pixel geometry (cells times
// the cell size), scaled to the browser's width; it sends keys, taps, the wheel and its size in
// cells. A hidden text area keeps the focus, so that a phone shows its keyboard and what the
// keyboard types arrives as characters.
#include "platform/web.h"

namespace zuda {
namespace {

// The raw string needs its own delimiter because the script contains a parenthesis followed by a
// quote, which would end a plain one. Once the socket opens, the page sends its size; each screen
// message then rebuilds all elements and swaps them in together. At least 60 columns are asked
// for: a browser 360 pixels wide with 9-pixel cells has room for 40, so 60 are drawn at scale
// 0.67. A focused edit scrolls to show its caret: with 10 columns and caret 14, text starts at
// character 5. The hidden text area is refilled with a blank so that a phone's backspace has
// something to delete.
constexpr const char kPage[] = R"ZUDAPAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<title>zuda</title>
<style>
html, body { margin: 0; padding: 0; background: #2f6f73; overflow: hidden; height: 100%;
  touch-action: manipulation; -webkit-user-select: none; user-select: none; }
#screen { position: absolute; left: 0; top: 0; transform-origin: 0 0; background: #3a8489;
  font-family: "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace;
  color: #111; overflow: hidden; cursor: default; }
#screen div { position: absolute; box-sizing: border-box; white-space: pre; overflow: hidden; }
.frame { background: #ececec; border: 2px solid #8a8a8a; box-shadow: 4px 4px 0 rgba(0,0,0,.35); }
.frame.active { border-color: #1d4f91; }
.caption { background: #8a8a8a; color: #fff; font-weight: bold; padding-left: 4px; }
.active > .caption { background: #1d4f91; }
.box .caption { background: #7a2f2f; }
.client { background: #ececec; }
.static { color: #111; }
.static.disabled { color: #888; }
.edit { background: #fff; border: 1px solid #7b8ea8; border-radius: 2px; }
.edit.focused { border: 2px solid #1d4f91; background: #fffbe6; }
.edit.readonly { background: #f0f3f8; color: #445; }
.edit.disabled { background: #e4e4e4; color: #888; }
.edit .sel { position: absolute; background: #9cc3ff; }
.edit .caret { position: absolute; width: 2px; background: #000; animation: blink 1s steps(1) infinite; }
@keyframes blink { 50% { opacity: 0; } }
.button { background: linear-gradient(#fbfbfb, #d7dde6); border: 1px solid #6b7a90;
  border-radius: 6px; text-align: center; color: #111; }
.button.focused { border: 2px solid #1d4f91; font-weight: bold; }
.button.pushed { background: #9fb3cf; }
.button.disabled { color: #999; background: #e6e6e6; }
.mark.disabled { color: #888; }
.mark.focused { text-decoration: underline; }
.group { border: 1px solid #999; border-radius: 3px; }
.list { background: #fff; border: 1px solid #7b8ea8; }
.list.focused { border: 2px solid #1d4f91; }
.list .item { position: absolute; left: 0; right: 0; padding-left: 2px; }
.list .item.selected { background: #c9d6e8; }
.list.focused .item.selected { background: #1d4f91; color: #fff; }
.bar { background: #d5d9de; }
.thumb { background: #7b8ea8; border-radius: 3px; }
#ended { display: none; position: fixed; left: 0; right: 0; top: 40%; text-align: center;
  font: bold 20px sans-serif; color: #fff; }
body.beep #screen { outline: 4px solid #c00; outline-offset: -4px; }
#keys { position: fixed; left: 0; top: 0; width: 1px; height: 1px; opacity: 0; border: 0;
  padding: 0; resize: none; }
</style>
</head>
<body>
<div id="screen"></div>
<div id="ended">The session has ended.</div>
<textarea id="keys" autocapitalize="off" autocomplete="off" spellcheck="false"></textarea>
<script>
"use strict";
(function () {
  const screenDiv = document.getElementById("screen");
  const keys = document.getElementById("keys");
  const token = new URLSearchParams(location.search).get("token") || "";
  const socket = new WebSocket("ws://" + location.host + "/socket?token=" +
                               encodeURIComponent(token), "zuda");
  let cell = [9, 26];
  let size = [80, 24];
  let scale = 1;
  let fontSize = 15;

  function send(text) { if (socket.readyState === 1) socket.send(text); }

  // The font size whose characters are one cell wide.
  function measureFont() {
    const c = document.createElement("canvas").getContext("2d");
    c.font = "100px " + getComputedStyle(screenDiv).fontFamily;
    const w = c.measureText("MMMMMMMMMM").width / 10;
    fontSize = Math.min(cell[1] * 0.8, 100 * cell[0] / (w || 60));
  }

  function wanted() {
    const columns = Math.max(60, Math.floor(window.innerWidth / cell[0]));
    const s = window.innerWidth / (columns * cell[0]);
    const rows = Math.max(12, Math.floor(window.innerHeight / (cell[1] * s)));
    return [Math.min(columns, 1000), Math.min(rows, 1000)];
  }
  function sendSize() { const w = wanted(); send("r " + w[0] + " " + w[1]); }
  let resizeTimer = 0;
  window.addEventListener("resize", function () {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () { place(); sendSize(); }, 80);
  });

  function place() {
    const w = size[0] * cell[0];
    screenDiv.style.width = w + "px";
    screenDiv.style.height = size[1] * cell[1] + "px";
    scale = window.innerWidth / w;
    screenDiv.style.transform = "scale(" + scale + ")";
  }

  function box(cls, column, row, columns, rows) {
    const d = document.createElement("div");
    d.className = cls;
    d.style.left = column * cell[0] + "px";
    d.style.top = row * cell[1] + "px";
    d.style.width = columns * cell[0] + "px";
    d.style.height = rows * cell[1] + "px";
    return d;
  }
  function textBox(cls, column, row, columns, rows, text) {
    const d = box(cls, column, row, columns, rows);
    d.textContent = text;
    return d;
  }

  function bar(vertical, info, column, row, length) {
    const d = vertical ? box("bar", column, row, 1, length) : box("bar", column, row, length, 1);
    const range = info[1] - info[0] + 1;
    const page = Math.max(1, info[2]);
    const extent = vertical ? length * cell[1] : length * cell[0];
    const thumbLength = Math.max(8, Math.min(extent, extent * page / Math.max(range, 1)));
    const span = Math.max(1, range - page);
    const at = (extent - thumbLength) * Math.min(1, Math.max(0, (info[3] - info[0]) / span));
    const t = document.createElement("div");
    t.className = "thumb";
    if (vertical) {
      t.style.left = "2px"; t.style.right = "2px";
      t.style.top = at + "px"; t.style.height = thumbLength + "px";
    } else {
      t.style.top = "2px"; t.style.bottom = "2px";
      t.style.left = at + "px"; t.style.width = thumbLength + "px";
    }
    d.appendChild(t);
    return d;
  }

  function control(c) {
    const r = c.r;
    const state = (c.focused ? " focused" : "") + (c.enabled ? "" : " disabled");
    const style = c.style >>> 0;
    let d;
    switch (c.kind) {
      case "static": {
        d = textBox("static" + state, r[0], r[1], r[2], r[3], c.text);
        const align = style & 3;
        d.style.textAlign = align === 1 ? "center" : align === 2 ? "right" : "left";
        if (r[3] > 1) d.style.whiteSpace = "pre-wrap";
        break;
      }
      case "edit": {
        d = box("edit" + state + (c.readOnly ? " readonly" : ""), r[0], r[1], r[2], r[3]);
        const shown = (style & 0x20) ? "*".repeat([...c.text].length) : c.text;
        const chars = [...shown];
        const first = c.focused ? Math.max(0, c.caret - r[2] + 1) : 0;
        const align = style & 3;
        if (c.focused && c.selection[1] > c.selection[0]) {
          const s = document.createElement("div");
          s.className = "sel";
          s.style.left = (c.selection[0] - first) * cell[0] + "px";
          s.style.width = (c.selection[1] - c.selection[0]) * cell[0] + "px";
          s.style.top = "0"; s.style.bottom = "0";
          d.appendChild(s);
        }
        const t = document.createElement("div");
        t.className = "text";
        t.textContent = chars.slice(first).join("");
        t.style.left = "0"; t.style.right = "0"; t.style.top = "0"; t.style.bottom = "0";
        if (align === 1) t.style.textAlign = "center";
        if (align === 2) t.style.textAlign = "right";
        d.appendChild(t);
        if (c.focused && align === 0) {
          const k = document.createElement("div");
          k.className = "caret";
          k.style.left = (c.caret - first) * cell[0] + "px";
          k.style.top = "3px"; k.style.bottom = "3px";
          d.appendChild(k);
        }
        break;
      }
      case "button":
        d = textBox("button" + state + (c.pushed ? " pushed" : ""), r[0], r[1], r[2], r[3], c.text);
        break;
      case "check":
        d = textBox("mark" + state, r[0], r[1], r[2], r[3], (c.checked ? "\u2611 " : "\u2610 ") + c.text);
        break;
      case "radio":
        d = textBox("mark" + state, r[0], r[1], r[2], r[3], (c.checked ? "\u25c9 " : "\u25cb ") + c.text);
        break;
      case "group":
        d = box("group" + state, r[0], r[1], r[2], r[3]);
        if (c.text) {
          const g = textBox("static", 1, 0, [...c.text].length + 1, 1, c.text);
          g.style.background = "#ececec";
          g.style.top = -cell[1] / 2 + "px";
          d.style.overflow = "visible";
          d.appendChild(g);
        }
        break;
      case "list": {
        d = box("list" + state, r[0], r[1], r[2], r[3]);
        for (let i = c.top; i < c.items.length && i - c.top < r[3]; ++i) {
          const it = textBox("item" + (i === c.selected ? " selected" : ""), 0, i - c.top, r[2], 1,
                             c.items[i]);
          it.style.width = "auto";
          d.appendChild(it);
        }
        if (c.items.length > r[3] && r[2] > 2) {
          d.appendChild(bar(true, [0, c.items.length - 1, r[3], c.top], r[2] - 1, 0, r[3]));
        }
        break;
      }
      default:
        return null;
    }
    d.dataset.id = c.id;
    d.style.fontSize = fontSize + "px";
    d.style.lineHeight = cell[1] + "px";
    // The part of the control inside its ancestors.
    const k = c.clip;
    if (k[2] <= 0 || k[3] <= 0) return null;
    if (k[0] === r[0] && k[1] === r[1] && k[2] === r[2] && k[3] === r[3]) return d;
    const clip = box("clip", k[0], k[1], k[2], k[3]);
    d.style.left = (r[0] - k[0]) * cell[0] + "px";
    d.style.top = (r[1] - k[1]) * cell[1] + "px";
    clip.appendChild(d);
    return clip;
  }

  function draw(s) {
    cell = s.cell;
    if (s.size[0] !== size[0] || s.size[1] !== size[1]) { size = s.size; place(); }
    const all = document.createDocumentFragment();
    for (const w of s.windows) {
      const r = w.r;
      if (w.framed || w.captioned) {
        const f = box("frame" + (w.active ? " active" : "") + (w.box ? " box" : ""),
                      r[0] - 1, r[1] - 1, r[2] + 2, r[3] + 2);
        if (w.captioned) {
          const cap = textBox("caption", 0, 0, r[2] + 2, 1, w.caption);
          cap.style.fontSize = fontSize + "px";
          cap.style.lineHeight = cell[1] + "px";
          cap.style.left = "0"; cap.style.top = "0"; cap.style.width = "100%";
          f.appendChild(cap);
        }
        all.appendChild(f);
      }
      all.appendChild(box("client", r[0], r[1], r[2], r[3]));
      if (w.vbar) all.appendChild(bar(true, w.vbar, r[0] + r[2], r[1], r[3]));
      if (w.hbar) all.appendChild(bar(false, w.hbar, r[0], r[1] + r[3], r[2]));
      for (const c of w.controls) {
        const d = control(c);
        if (d) all.appendChild(d);
      }
    }
    screenDiv.replaceChildren(all);
  }

  socket.addEventListener("open", function () { measureFont(); place(); sendSize(); });
  socket.addEventListener("message", function (e) {
    const m = JSON.parse(e.data);
    if (m.screen) draw(m.screen);
    if (m.beep) {
      document.body.classList.add("beep");
      setTimeout(function () { document.body.classList.remove("beep"); }, 120);
    }
  });
  socket.addEventListener("close", function () {
    document.getElementById("ended").style.display = "block";
    screenDiv.style.opacity = "0.4";
  });

  // ---- Input ----
  const named = { Enter: "enter", Escape: "esc", Backspace: "bs", Delete: "del", Insert: "ins",
    ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right", Home: "home",
    End: "end", PageUp: "pgup", PageDown: "pgdn", F12: "action" };
  function keyName(e) {
    if (e.key === "Tab") return e.shiftKey ? "s-tab" : "tab";
    if (e.ctrlKey && (e.key === "]" || e.code === "BracketRight")) return "c-]";
    if (e.ctrlKey && e.key === "End") return "c-end";
    if (e.ctrlKey && e.key === "PageUp") return "c-pgup";
    if (e.ctrlKey && e.key === "PageDown") return "c-pgdn";
    if (/^F([1-9]|1[01])$/.test(e.key)) return e.key.toLowerCase();
    return named[e.key] || null;
  }
  document.addEventListener("keydown", function (e) {
    const name = keyName(e);
    if (name) {
      e.preventDefault();
      send("k " + name + " " + ((e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0)));
      return;
    }
    const chars = [...(e.key || "")];
    const altGraph = e.getModifierState && e.getModifierState("AltGraph");
    if (chars.length === 1 && (altGraph || (!e.ctrlKey && !e.metaKey && !e.altKey))) {
      e.preventDefault();
      send("c " + chars[0].codePointAt(0));
    }
  });
  // What a phone's keyboard types arrives here (its key events carry no key).
  keys.value = " ";
  keys.addEventListener("input", function (e) {
    if (e.inputType === "deleteContentBackward") send("k bs 0");
    else if (e.data) for (const ch of e.data) send("c " + ch.codePointAt(0));
    keys.value = " ";
  });

  function cellAt(e) {
    const b = screenDiv.getBoundingClientRect();
    return [Math.floor((e.clientX - b.left) / (scale * cell[0])),
            Math.floor((e.clientY - b.top) / (scale * cell[1]))];
  }
  screenDiv.addEventListener("pointerdown", function (e) {
    e.preventDefault();
    keys.focus({ preventScroll: true });
    const c = cellAt(e);
    send("t " + c[0] + " " + c[1]);
  });
  screenDiv.addEventListener("wheel", function (e) {
    e.preventDefault();
    const c = cellAt(e);
    send("w " + c[0] + " " + c[1] + " " + (e.deltaY < 0 ? -1 : 1));
  }, { passive: false });
  keys.focus({ preventScroll: true });
})();
</script>
</body>
</html>
)ZUDAPAGE";

}  // namespace

// The view covers the static array itself, so nothing is copied and it stays valid for the life of
// the program. One is subtracted to leave out the terminating zero, which must not be served as
// part of the document. The size is known to the compiler only because kPage is an array; declared
// as a pointer, sizeof would give the size of the pointer.
std::string_view WebPage() noexcept { return std::string_view(kPage, sizeof kPage - 1); }

}  // namespace zuda
