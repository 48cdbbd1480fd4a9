// The panel editor: panel and element lists, the layout view with dragging and
// arrow-key nudging, the data-source catalogue, the style inspector, picture
// uploads, save, import and export, and the service-drawn exact preview.
import { LANGUAGE_TAGS, languageIndex, makeTexts } from './editor_texts.js';
import {
  FRAME_H, FRAME_W, addRow, clampInt, completePanel, elementText, fillText, fraction, graphSketch, groupOptions,
  joinColor, kindOf, moveItem, nameMarks, newElement, newPanel, nextPanelName, optionName, rotationPlace, rowCondition,
  rowThatFits, sameSource, saveBody, setMode, setRowCondition, sourceOf, splitColor, unnamedPanel,
} from './editor_model.js';
import { choosePicture, fileToPng } from './editor_pictures.js';

const page = readPageData();
const t = makeTexts(page);
const lang = languageIndex(page);
const fonts = Array.isArray(page.fonts) ? page.fonts.map(String) : [];
const catalogue = Array.isArray(page.system_options) ? page.system_options : [];
const kinds = readDescription('element-kinds');
const valueSources = readDescription('value-sources');
const FLASH_KEY = 'casescreen.editor.flash';

const state = {
  panels: (Array.isArray(page.custom_panels) ? page.custom_panels : []).map((p) => completePanel(p, kinds)),
  savedIds: new Set(),
  panelId: null,
  elementId: null,
  pending: new Map(), // panel or element id -> PNG data URL chosen since the last save
  dirty: false,
  search: '',
};
state.panels.forEach((p) => state.savedIds.add(p.id));

const $ = (id) => document.getElementById(id);

// The element kinds with the fields of their forms, or the value sources with
// the fields they ask for besides the label, as the service describes them.
function readDescription(id) {
  try {
    const list = JSON.parse(document.getElementById(id).textContent || '[]');
    return Array.isArray(list) ? list : [];
  } catch (e) {
    return [];
  }
}

function readPageData() {
  try {
    return JSON.parse(document.getElementById('page-data').textContent || '{}');
  } catch (e) {
    return {};
  }
}

// ---------------------------------------------------------------- helpers

function h(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else if (k === 'value') node.value = v;
    else if (k === 'checked') node.checked = v;
    else node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    node.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return node;
}

function currentPanel() {
  return state.panels.find((p) => p.id === state.panelId) || null;
}

function currentElement() {
  const p = currentPanel();
  return p ? p.sensor.find((e) => e.id === state.elementId) || null : null;
}

function pictureUrl(key, name) {
  if (state.pending.has(key)) return state.pending.get(key);
  return name ? `/img/${encodeURIComponent(name)}` : '';
}

function markDirty() {
  state.dirty = true;
  $('dirty').hidden = false;
  schedulePreview();
}

// A message in the live region (read out by screen readers). One with an
// action ({ label, id, run(item, button) }) stays until it is used or closed.
function toast(text, kind = 'info', action = null) {
  const box = $('toasts');
  const item = h('div', { class: `toast ${kind}`, role: kind === 'error' ? 'alert' : null },
    h('span', { text }),
    action ? h('button', { type: 'button', class: 'btn small primary', id: action.id, text: action.label,
      onclick: (ev) => action.run(item, ev.currentTarget) }) : null,
    h('button', { type: 'button', class: 'toast-close', 'aria-label': t('close'), text: '×',
      onclick: () => closeToast(item) }));
  box.append(item);
  if (kind !== 'error' && !action) setTimeout(() => item.remove(), 6000);
  return item;
}

// Closes a message; focus that was in it goes back to the save button.
function closeToast(item) {
  const hadFocus = item.contains(document.activeElement);
  item.remove();
  if (hadFocus) $('save-btn').focus();
}

// A selector that finds the control again after the page is drawn anew (by
// its id, or by what it edits or selects); null for none.
const FOCUS_KEYS = ['data-field', 'data-element', 'data-panel', 'data-id', 'data-action', 'data-part', 'data-index'];
function focusSelector(node) {
  if (!node || node === document.body || node === document.documentElement) return null;
  if (node.id) return `#${CSS.escape(node.id)}`;
  const key = FOCUS_KEYS.find((k) => node.hasAttribute(k));
  if (!key) {
    // A button of a list item (move, delete) without a name of its own: the item.
    const item = node.closest('li');
    const select = item && item.querySelector('[data-element], [data-panel]');
    return select && select !== node ? focusSelector(select) : null;
  }
  const own = `${node.tagName.toLowerCase()}[${key}="${CSS.escape(node.getAttribute(key))}"]`;
  const row = node.closest('[data-row]');
  return row ? `[data-row="${CSS.escape(row.dataset.row)}"] ${own}` : own;
}

// Focus on the list item of id (its select button), or on fallback when there is none.
function focusListItem(listId, attr, id, fallbackId) {
  const item = id ? $(listId).querySelector(`[${attr}="${CSS.escape(id)}"]`) : null;
  (item || $(fallbackId)).focus();
}

function fontFamilyCss(name) {
  return fonts.includes(name) ? `"cs-font-${name.replace(/["\\]/g, '')}", sans-serif` : 'sans-serif';
}

function loadFonts() {
  for (const name of fonts) {
    const base = `/fonts/${encodeURIComponent(name)}`;
    const src = ['.ttf', '.otf', '.TTF', '.OTF'].map((ext) => `url("${base}${ext}")`).join(', ');
    try {
      const face = new FontFace(`cs-font-${name.replace(/["\\]/g, '')}`, src);
      document.fonts.add(face);
      face.load().then(() => renderStage(), () => {});
    } catch (e) {
      // a name the font API refuses is simply shown in the fallback face
    }
  }
}

// ---------------------------------------------------------------- lists

function renderPanels() {
  const list = $('panel-list');
  list.replaceChildren();
  if (!state.panels.length) list.append(h('li', { class: 'empty', text: t('no_panels') }));
  const marks = nameMarks(state.panels);
  state.panels.forEach((p) => {
    const selected = p.id === state.panelId;
    list.append(h('li', { class: selected ? 'selected' : '' },
      h('button', {
        type: 'button', class: 'select', 'data-panel': p.id, 'aria-current': selected ? 'true' : null,
        onclick: () => {
          selectPanel(p.id);
          $('panel-list').querySelector(`[data-panel="${CSS.escape(p.id)}"]`)?.focus();
        },
      }, h('span', { class: 'label', text: p.name || '—' }),
      marks.has(p.id) ? h('span', { class: 'mark', title: p.id, text: marks.get(p.id) }) : null,
      p.checked ? h('span', { class: 'badge', title: t('in_rotation'), 'aria-label': t('in_rotation'), text: '▶' }) : null)));
  });
}

const kindName = (e) => t(kindOf(kinds, e).name);

function renderElements() {
  const list = $('element-list');
  const panel = currentPanel();
  $('add-element').disabled = !panel;
  list.replaceChildren();
  if (!panel) return;
  if (!panel.sensor.length) list.append(h('li', { class: 'empty', text: t('no_elements') }));
  panel.sensor.forEach((e, i) => {
    const selected = e.id === state.elementId;
    const name = e.itemName || '—';
    list.append(h('li', {
      class: selected ? 'selected' : '',
      draggable: 'true',
      ondragstart: (ev) => {
        ev.dataTransfer.effectAllowed = 'move';
        ev.dataTransfer.setData('text/plain', e.id);
      },
      ondragover: (ev) => {
        ev.preventDefault();
        ev.dataTransfer.dropEffect = 'move';
        ev.currentTarget.classList.add('drop-target');
      },
      ondragleave: (ev) => ev.currentTarget.classList.remove('drop-target'),
      ondrop: (ev) => {
        ev.preventDefault();
        ev.currentTarget.classList.remove('drop-target');
        moveElementTo(ev.dataTransfer.getData('text/plain'), i);
      },
    },
      h('button', {
        type: 'button', class: 'select', 'data-element': e.id, 'aria-current': selected ? 'true' : null,
        onclick: () => {
          selectElement(e.id, { focusStage: false });
          $('element-list').querySelector(`[data-element="${CSS.escape(e.id)}"]`)?.focus();
        },
      }, h('span', { class: 'label', text: name }), h('span', { class: 'tag', text: kindName(e) })),
      h('button', { type: 'button', class: 'icon', 'aria-label': `${t('move_up')}: ${name}`, title: t('move_up'),
        disabled: i === 0, text: '↑', onclick: () => moveElement(e.id, -1) }),
      h('button', { type: 'button', class: 'icon', 'aria-label': `${t('move_down')}: ${name}`, title: t('move_down'),
        disabled: i === panel.sensor.length - 1, text: '↓', onclick: () => moveElement(e.id, 1) }),
      h('button', { type: 'button', class: 'icon danger', 'aria-label': `${t('delete')}: ${name}`, title: t('delete'),
        text: '×', onclick: () => deleteElement(e.id) })));
  });
}

function renderPanelBar() {
  const panel = currentPanel();
  const bar = $('panel-bar');
  for (const el of bar.querySelectorAll('input, button')) el.disabled = !panel;
  $('panel-name').value = panel ? panel.name : '';
  $('panel-name').required = true;
  $('panel-checked').checked = panel ? panel.checked : false;
  $('bg-remove').disabled = !panel || (!panel.img && !state.pending.has(panel.id));
  const link = $('export-link');
  if (panel && state.savedIds.has(panel.id)) {
    link.href = `/export_panel/${encodeURIComponent(panel.id)}`;
    link.removeAttribute('aria-disabled');
  } else {
    link.removeAttribute('href');
    link.setAttribute('aria-disabled', 'true');
  }
}

// ---------------------------------------------------------------- layout view

let scale = 1;

function fitStage() {
  for (const [wrapId, innerId] of [['stage-wrap', 'stage'], ['exact-wrap', 'exact-img']]) {
    const wrap = $(wrapId);
    const width = wrap.clientWidth;
    if (!width) continue;
    const s = Math.min(1, width / FRAME_W);
    if (innerId === 'stage') scale = s;
    $(innerId).style.transform = `scale(${s})`;
    wrap.style.height = `${Math.ceil(FRAME_H * s)}px`;
  }
}

function renderStage() {
  const stage = $('stage');
  const panel = currentPanel();
  stage.replaceChildren();
  if (!panel) {
    stage.style.backgroundImage = '';
    return;
  }
  const bg = pictureUrl(panel.id, panel.img);
  stage.style.backgroundImage = bg ? `url("${bg}")` : '';
  for (const e of panel.sensor) stage.append(elementNode(e));
}

function elementNode(e) {
  const node = h('div', {
    class: 'el', 'data-id': e.id, tabindex: '0', role: 'button',
    'aria-label': `${e.itemName || '—'} (${kindName(e)})`,
  });
  drawElement(node, e);
  node.addEventListener('pointerdown', (ev) => startDrag(ev, e.id));
  node.addEventListener('keydown', (ev) => nudge(ev, e.id));
  node.addEventListener('focus', () => {
    if (state.elementId !== e.id) selectElement(e.id, { focusStage: false, keepStage: true });
  });
  return node;
}

function drawElement(node, e) {
  const kind = kindOf(kinds, e);
  const sketch = kind.sketch;
  node.replaceChildren();
  node.className = `el mode-${Number(e.mode)} sketch-${sketch}${e.id === state.elementId ? ' selected' : ''}`;
  node.setAttribute('aria-pressed', e.id === state.elementId ? 'true' : 'false');
  node.style.cssText = '';
  const x = Number(e.x) || 0;
  const y = Number(e.y) || 0;
  if (sketch === 'text') {
    Object.assign(node.style, {
      left: `${x}px`, top: `${y}px`, width: `${Number(e.width) || 0}px`, height: `${Number(e.height) || 0}px`,
      color: e.fontColor, fontSize: `${Number(e.fontSize) || 14}px`, fontFamily: fontFamilyCss(e.fontFamily),
      justifyContent: e.textAlign === 'left' ? 'flex-start' : e.textAlign === 'right' ? 'flex-end' : 'center',
      textShadow: e.fontWeight === 'bold' ? `1px 0 0 ${e.fontColor}` : '',
    });
    node.append(h('span', { class: 'txt', text: elementText(e) }));
    node.setAttribute('aria-label', `${elementText(e)} · ${e.itemName || '—'} (${kindName(e)})`);
    return;
  }
  if (sketch === 'graph') {
    drawGraph(node, e, x, y, kind);
    return;
  }
  // A picture list shows the picture of the row the sample value fits (or the first row's).
  const rows = sketch === 'picture' ? listOfRows(e, kind) : null;
  const shownRow = rows ? rowThatFits(rows, e.value) || rows[0] : null;
  const src = rows ? (shownRow ? pictureUrl(shownRow, shownRow.pic) : '') : pictureUrl(e.id, e.pic);
  node.style.left = `${x}px`;
  node.style.top = `${y}px`;
  if (!src) {
    node.classList.add('nopic');
    node.append(h('span', { class: 'marker', text: kindName(e) }));
    return;
  }
  const img = h('img', { src, alt: '', draggable: 'false' });
  const p = fraction(e);
  if (sketch === 'sector') {
    const a0 = Number(e.minAngle) || 0;
    const span = ((Number(e.maxAngle) || 0) - a0) * p;
    const from = Number(e.direction) === 2 ? -(a0 + span) : a0;
    const mask = `conic-gradient(from ${from}deg, #000 0deg ${Math.abs(span)}deg, transparent ${Math.abs(span)}deg)`;
    img.style.maskImage = mask;
    img.style.webkitMaskImage = mask;
    img.className = 'centred';
  } else if (sketch === 'bar') {
    const dir = Number(e.direction) || 1;
    const hide = `${(1 - p) * 100}%`;
    const inset = { 1: `0 ${hide} 0 0`, 2: `0 0 0 ${hide}`, 3: `0 0 ${hide} 0`, 4: `${hide} 0 0 0` }[dir] || '0';
    img.style.clipPath = `inset(${inset})`;
  } else if (sketch === 'turn') {
    const a0 = Number(e.minAngle) || 0;
    let angle = a0 + ((Number(e.maxAngle) || 0) - a0) * p;
    if (Number(e.direction) === 2) angle = -angle;
    img.className = 'centred';
    img.style.transform =
      `rotate(${angle}deg) translate(${Number(e.xz_x) || 0}px, ${Number(e.xz_y) || 0}px) translate(-50%, -50%)`;
    img.style.transformOrigin = '0 0';
  }
  node.append(img);
  if (sketch === 'sector' || sketch === 'turn') node.append(h('span', { class: 'pivot' }));
}

// The rows of a kind's picture list field in an element (none: an empty list).
function listOfRows(e, kind) {
  const f = kind.fields.find((g) => g.type === 'picture_list');
  return f && Array.isArray(e[f.key]) ? e[f.key] : [];
}

// A graph in the layout view: its box, its grid lines and a made-up curve in
// its line colour and width with its fill (the exact picture is the preview's).
function drawGraph(node, e, x, y, kind) {
  const fallback = (key) => kind.fields.find((f) => f.key === key)?.default;
  const w = Math.max(1, Number(e.width) || 0);
  const hgt = Math.max(1, Number(e.height) || 0);
  Object.assign(node.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${hgt}px` });
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('width', String(w));
  svg.setAttribute('height', String(hgt));
  svg.setAttribute('viewBox', `0 0 ${w} ${hgt}`);
  svg.setAttribute('aria-hidden', 'true');
  const shape = (tag, attrs, style) => {
    const el = document.createElementNS(NS, tag);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
    Object.assign(el.style, style);
    svg.append(el);
    return el;
  };
  const lines = clampInt(Number(e.gridLines) || 0, 0, 16);
  const gridColor = colorCss(e.gridColor, fallback('gridColor'));
  for (let i = 1; i <= lines; i++) {
    const gy = (hgt * i) / (lines + 1);
    shape('line', { class: 'grid-line', x1: 0, y1: gy, x2: w, y2: gy }, { stroke: gridColor, strokeWidth: '1px' });
  }
  const points = graphSketch(w, hgt).map(([px, py]) => `${px.toFixed(1)},${py.toFixed(1)}`);
  const fill = splitColor(e.fillColor);
  if (fill) {
    shape('polygon', { class: 'fill', points: `0,${hgt} ${points.join(' ')} ${w},${hgt}` },
      { fill: colorCss(e.fillColor, ''), stroke: 'none' });
  }
  const lineWidth = clampInt(Number(e.lineWidth) || fallback('lineWidth'), 1, 16);
  shape('polyline', { class: 'line', points: points.join(' ') }, {
    fill: 'none', stroke: colorCss(e.lineColor, fallback('lineColor')), strokeWidth: `${lineWidth}px`,
    strokeLinejoin: 'round', strokeLinecap: 'round',
  });
  node.append(svg);
}

// A stored colour as CSS rgba(), or the fallback's when it is not a colour.
function colorCss(text, fallback) {
  const c = splitColor(text) || splitColor(fallback);
  if (!c) return 'transparent';
  const n = parseInt(c.rgb.slice(1), 16);
  return `rgba(${n >> 16}, ${(n >> 8) & 255}, ${n & 255}, ${(c.alpha / 255).toFixed(3)})`;
}

function redrawElement(e) {
  const node = $('stage').querySelector(`.el[data-id="${CSS.escape(e.id)}"]`);
  if (node) drawElement(node, e);
}

function startDrag(ev, id) {
  if (ev.button !== 0) return;
  const e = currentPanel()?.sensor.find((s) => s.id === id);
  if (!e) return;
  ev.preventDefault();
  const node = ev.currentTarget;
  node.focus({ preventScroll: true });
  if (state.elementId !== id) selectElement(id, { focusStage: false, keepStage: true });
  const start = { cx: ev.clientX, cy: ev.clientY, x: Number(e.x) || 0, y: Number(e.y) || 0 };
  let moved = false;
  node.setPointerCapture(ev.pointerId);
  const move = (mv) => {
    const nx = clampInt(start.x + (mv.clientX - start.cx) / scale, 0, FRAME_W - 1);
    const ny = clampInt(start.y + (mv.clientY - start.cy) / scale, 0, FRAME_H - 1);
    if (nx === e.x && ny === e.y) return;
    e.x = nx;
    e.y = ny;
    moved = true;
    node.style.left = `${nx}px`;
    node.style.top = `${ny}px`;
    showPosition(e);
  };
  const up = () => {
    node.removeEventListener('pointermove', move);
    node.removeEventListener('pointerup', up);
    node.removeEventListener('pointercancel', up);
    if (moved) markDirty();
  };
  node.addEventListener('pointermove', move);
  node.addEventListener('pointerup', up);
  node.addEventListener('pointercancel', up);
}

function nudge(ev, id) {
  const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[ev.key];
  if (!steps) return;
  const e = currentPanel()?.sensor.find((s) => s.id === id);
  if (!e) return;
  ev.preventDefault();
  const step = ev.shiftKey ? 10 : 1;
  e.x = clampInt((Number(e.x) || 0) + steps[0] * step, 0, FRAME_W - 1);
  e.y = clampInt((Number(e.y) || 0) + steps[1] * step, 0, FRAME_H - 1);
  redrawElement(e);
  showPosition(e);
  markDirty();
}

function showPosition(e) {
  for (const key of ['x', 'y']) {
    const input = $('inspector').querySelector(`[data-field="${key}"]`);
    if (input && e.id === state.elementId) input.value = e[key];
  }
}

// ---------------------------------------------------------------- selection and edits

function selectPanel(id) {
  state.panelId = id;
  const panel = currentPanel();
  state.elementId = panel && panel.sensor.length ? panel.sensor[0].id : null;
  renderAll();
  schedulePreview(0);
}

function selectElement(id, { focusStage = true, keepStage = false } = {}) {
  state.elementId = id;
  if (keepStage) {
    for (const node of $('stage').querySelectorAll('.el')) {
      const on = node.dataset.id === id;
      node.classList.toggle('selected', on);
      node.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
  } else {
    renderStage();
  }
  renderElements();
  renderInspector();
  if (focusStage) $('stage').querySelector(`.el[data-id="${CSS.escape(id)}"]`)?.focus();
}

function addPanel() {
  const panel = newPanel(nextPanelName(state.panels, t('panel_numbered')));
  state.panels.push(panel);
  state.panelId = panel.id;
  state.elementId = null;
  markDirty();
  renderAll();
  $('panel-name').focus();
  $('panel-name').select();
}

function deletePanel() {
  const panel = currentPanel();
  if (!panel || !confirm(t('delete_parent_confirm'))) return;
  const index = state.panels.indexOf(panel);
  state.panels.splice(index, 1);
  state.pending.delete(panel.id);
  panel.sensor.forEach((e) => state.pending.delete(e.id));
  const next = state.panels[Math.min(index, state.panels.length - 1)];
  state.panelId = next ? next.id : null;
  state.elementId = next && next.sensor.length ? next.sensor[0].id : null;
  markDirty();
  renderAll();
  // Focus goes to the panel that took its place, else the one before, else "new panel".
  focusListItem('panel-list', 'data-panel', next && next.id, 'add-panel');
}

function addElement() {
  const panel = currentPanel();
  if (!panel) {
    toast(t('select_parent_first'), 'error');
    return;
  }
  const offset = (panel.sensor.length % 8) * 24;
  const e = newElement(`${t('new_monitor')} ${panel.sensor.length + 1}`, fonts, { x: 20 + offset, y: 20 + offset });
  panel.sensor.push(e);
  markDirty();
  selectElement(e.id);
}

function deleteElement(id) {
  const panel = currentPanel();
  if (!panel || !confirm(t('delete_child_confirm'))) return;
  const index = panel.sensor.findIndex((e) => e.id === id);
  if (index < 0) return;
  panel.sensor.splice(index, 1);
  state.pending.delete(id);
  const next = panel.sensor[Math.min(index, panel.sensor.length - 1)];
  if (state.elementId === id) state.elementId = next ? next.id : null;
  markDirty();
  renderAll();
  // Focus goes to the item that took its place, else the one before, else "new item".
  focusListItem('element-list', 'data-element', next && next.id, 'add-element');
}

function moveElement(id, delta) {
  const panel = currentPanel();
  const i = panel ? panel.sensor.findIndex((e) => e.id === id) : -1;
  const j = i + delta;
  if (i < 0 || j < 0 || j >= panel.sensor.length) return;
  [panel.sensor[i], panel.sensor[j]] = [panel.sensor[j], panel.sensor[i]];
  markDirty();
  renderStage();
  renderElements();
  const button = $('element-list').querySelector(`[aria-label="${CSS.escape(`${delta < 0 ? t('move_up') : t('move_down')}: ${panel.sensor[j].itemName || '—'}`)}"]`);
  (button && !button.disabled ? button : $('element-list').querySelector(`[data-element="${CSS.escape(id)}"]`))?.focus();
}

// Dropped on the item at index to in the element list.
function moveElementTo(id, to) {
  const panel = currentPanel();
  const from = panel ? panel.sensor.findIndex((e) => e.id === id) : -1;
  if (from < 0 || from === to) return;
  panel.sensor = moveItem(panel.sensor, from, to);
  markDirty();
  renderStage();
  renderElements();
}

// ---------------------------------------------------------------- inspector

function field(labelKey, input, extraClass = '') {
  return h('label', { class: `field ${extraClass}` }, h('span', { text: typeof labelKey === 'string' ? t(labelKey) : labelKey.text }), input);
}

function numberInput(e, key, { min, max, step = 1 } = {}) {
  return h('input', {
    type: 'number', 'data-field': key, value: e[key], step, min, max, inputmode: 'numeric',
    oninput: (ev) => {
      const v = ev.target.valueAsNumber;
      if (Number.isNaN(v)) return;
      e[key] = Math.trunc(v);
      changed(e, key);
    },
  });
}

// A number that may be left empty (stored as '', meaning automatic).
function optionalNumberInput(e, key, { min, max, step = 'any', whole = false, placeholder } = {}) {
  return h('input', {
    type: 'number', 'data-field': key, value: e[key] ?? '', step, min, max, placeholder,
    inputmode: whole ? 'numeric' : 'decimal',
    oninput: (ev) => {
      if (ev.target.value.trim() === '') {
        e[key] = '';
      } else {
        const v = ev.target.valueAsNumber;
        if (Number.isNaN(v)) return;
        e[key] = whole ? Math.trunc(v) : v;
      }
      changed(e, key);
    },
  });
}

// A colour picker with an opacity slider. withAlpha keeps the alpha digits even
// when opaque; optional adds a switch that empties the field (no colour at all).
function colorAlphaInput(e, key, labelKey, { withAlpha = false, optional = null, fallback } = {}) {
  const start = splitColor(e[key]) || splitColor(fallback);
  const color = h('input', { type: 'color', 'data-field': key, value: start.rgb, 'aria-label': t(labelKey) });
  const alpha = h('input', {
    type: 'range', 'data-field': `${key}-alpha`, min: 0, max: 255, step: 1, value: String(start.alpha),
    'aria-label': `${t(labelKey)}: ${t('opacity')}`,
  });
  const shown = h('output', { class: 'alpha-value', text: `${Math.round((start.alpha / 255) * 100)}%` });
  const store = () => {
    e[key] = joinColor(color.value, alpha.valueAsNumber, withAlpha);
    shown.textContent = `${Math.round((alpha.valueAsNumber / 255) * 100)}%`;
    changed(e, key);
  };
  color.addEventListener('input', store);
  alpha.addEventListener('input', store);
  const row = h('div', { class: 'color-alpha' }, color, alpha, shown);
  if (!optional) return h('div', { class: 'field' }, h('span', { text: t(labelKey) }), row);
  const on = h('input', {
    type: 'checkbox', 'data-field': `${key}-on`, checked: !!splitColor(e[key]),
    onchange: (ev) => {
      color.disabled = alpha.disabled = !ev.target.checked;
      if (ev.target.checked) {
        store();
      } else {
        e[key] = '';
        changed(e, key);
      }
    },
  });
  color.disabled = alpha.disabled = !on.checked;
  return h('div', { class: 'field' },
    h('label', { class: 'check' }, on, ' ', h('span', { text: t(optional) })), row);
}

function textInput(e, key, attrs = {}) {
  return h('input', {
    type: 'text', 'data-field': key, value: e[key] ?? '', autocomplete: 'off', ...attrs,
    oninput: (ev) => {
      e[key] = ev.target.value;
      changed(e, key);
    },
  });
}

function selectInput(e, key, choices, numeric = true) {
  const sel = h('select', {
    'data-field': key,
    onchange: (ev) => {
      const v = numeric ? Number(ev.target.value) : ev.target.value;
      if (key === 'mode') setMode(e, v, kinds);
      else e[key] = v;
      changed(e, key);
    },
  }, choices.map(([value, labelKey]) => h('option', { value: String(value), text: t(labelKey) })));
  sel.value = String(e[key]);
  if (sel.selectedIndex < 0) sel.selectedIndex = 0;
  return sel;
}

function changed(e, key) {
  markDirty();
  redrawElement(e);
  if (key === 'itemName' || key === 'mode') renderElements();
  if (key === 'mode') renderInspector();
  if (key === 'fontFamily') updateFontWarning(e);
}

function fontControl(e) {
  const wrap = h('div', { class: 'font-control' });
  const custom = h('input', {
    type: 'text', 'data-field': 'fontFamily-custom', 'aria-label': t('custom_font'),
    placeholder: t('font_name_placeholder'), value: e.fontFamily, autocomplete: 'off',
    oninput: (ev) => {
      e.fontFamily = ev.target.value.trim();
      changed(e, 'fontFamily');
    },
  });
  const sel = h('select', {
    'data-field': 'fontFamily',
    onchange: (ev) => {
      const custom_ = ev.target.value === '\u0000custom';
      custom.hidden = !custom_;
      if (!custom_) {
        e.fontFamily = ev.target.value;
        changed(e, 'fontFamily');
      } else {
        custom.focus();
      }
    },
  }, fonts.map((f) => h('option', { value: f, text: f })), h('option', { value: '\u0000custom', text: t('custom_font') }));
  const known = fonts.includes(e.fontFamily);
  sel.value = known ? e.fontFamily : '\u0000custom';
  custom.hidden = known;
  wrap.append(field('font_family', sel), custom, h('p', { class: 'warn', id: 'font-warning', hidden: true }));
  return wrap;
}

function updateFontWarning(e) {
  const w = $('font-warning');
  if (!w) return;
  const text = !fonts.length ? t('no_fonts_error') : fonts.includes(e.fontFamily) ? '' : t('invalid_font_error');
  w.textContent = text;
  w.hidden = !text;
}

function pictureControl(e) {
  const src = pictureUrl(e.id, e.pic);
  return h('div', { class: 'picture-control' },
    h('span', { class: 'field-label', text: t('picture') }),
    h('div', { class: 'picture-row' },
      src ? h('img', { src, alt: e.pic || t('picture'), class: 'thumb' }) : h('span', { class: 'thumb empty', text: '—' }),
      h('button', { type: 'button', class: 'btn small', 'data-action': 'upload-pic', text: t('upload_image'),
        onclick: () => choosePicture((file) => setElementPicture(e, file)) })));
}

// A list of rows, each a condition on the value (up to a number, equal to a
// text, or otherwise: the last row only) and its picture, uploaded per row.
function pictureRowsControl(e, f) {
  if (!Array.isArray(e[f.key])) e[f.key] = [];
  const rows = e[f.key];
  const edited = () => {
    changed(e, f.key);
    renderInspector();
  };
  const rowNode = (row, i) => {
    const last = i === rows.length - 1;
    const condition = rowCondition(row);
    const choices = [['upTo', 'up_to'], ['equals', 'equals_text']];
    if (last || condition === 'otherwise') choices.push(['otherwise', 'otherwise']);
    const select = h('select', {
      'data-part': 'condition', 'aria-label': `${t('condition')} ${i + 1}`,
      onchange: (ev) => {
        setRowCondition(row, ev.target.value);
        edited();
      },
    }, choices.map(([value, label]) => h('option', { value, text: t(label) })));
    select.value = condition;
    let operand = h('span', { class: 'row-operand' });
    if (condition === 'upTo') {
      operand = h('input', {
        type: 'number', step: 'any', 'data-part': 'upTo', value: row.upTo, 'aria-label': `${t('up_to')} ${i + 1}`,
        oninput: (ev) => {
          const v = ev.target.valueAsNumber;
          if (Number.isNaN(v)) return;
          row.upTo = v;
          changed(e, f.key);
        },
      });
    } else if (condition === 'equals') {
      // 80 characters stay within the 256 bytes the service keeps, whatever they are.
      operand = h('input', {
        type: 'text', 'data-part': 'equals', value: row.equals ?? '', maxlength: 80, autocomplete: 'off',
        'aria-label': `${t('equals_text')} ${i + 1}`,
        oninput: (ev) => {
          row.equals = ev.target.value;
          changed(e, f.key);
        },
      });
    }
    const src = pictureUrl(row, row.pic);
    return h('div', { class: 'picture-list-row', 'data-row': String(i) },
      select, operand,
      src ? h('img', { src, alt: row.pic || t('picture'), class: 'thumb' }) : h('span', { class: 'thumb empty', text: '—' }),
      h('button', { type: 'button', class: 'btn small', 'data-action': 'upload-row-pic', text: t('upload_image'),
        onclick: () => choosePicture((file) => setRowPicture(e, row, file)) }),
      h('button', { type: 'button', class: 'icon danger', 'data-action': 'remove-row', title: t('delete'),
        'aria-label': `${t('delete')} ${i + 1}`, text: '×',
        onclick: () => {
          rows.splice(i, 1);
          state.pending.delete(row);
          edited();
        } }));
  };
  const full = Number.isFinite(f.max) && rows.length >= f.max;
  return h('div', { class: 'picture-list', 'data-field': f.key },
    h('span', { class: 'field-label', text: t(f.label) }),
    rows.map(rowNode),
    h('button', { type: 'button', class: 'btn small', 'data-action': 'add-row', text: t('add_row'), disabled: full,
      onclick: () => {
        addRow(rows);
        edited();
      } }));
}

async function setRowPicture(e, row, file) {
  try {
    const png = await fileToPng(file);
    state.pending.set(row, png.dataUrl);
    markDirty();
    redrawElement(e);
    renderInspector();
  } catch (err) {
    toast(t('image_load_error'), 'error');
  }
}

async function setElementPicture(e, file) {
  try {
    const png = await fileToPng(file);
    state.pending.set(e.id, png.dataUrl);
    markDirty();
    redrawElement(e);
    renderInspector();
  } catch (err) {
    toast(t('image_load_error'), 'error');
  }
}

function sourceBlock(e) {
  const current = h('div', { class: 'source-current', id: 'source-current' });
  const search = h('input', {
    type: 'search', id: 'source-search', 'aria-label': t('search'), placeholder: t('search'), value: state.search,
    autocomplete: 'off', 'aria-controls': 'catalogue',
    oninput: (ev) => {
      state.search = ev.target.value;
      renderCatalogue(e);
    },
    onkeydown: (ev) => {
      if (ev.key !== 'ArrowDown') return;
      ev.preventDefault();
      focusOption(sourceStop());
    },
  });
  // One Tab stop: the arrow keys, Home, End and typed letters move within the
  // list, Enter or Space picks (roving tabindex over the options).
  const list = h('div', {
    class: 'catalogue', id: 'catalogue', role: 'listbox', 'aria-label': t('select_monitor_parameter'),
    onkeydown: (ev) => moveInCatalogue(ev),
  });
  // The fields the chosen source asks for besides the label (an HTTP source's address).
  const own = h('div', { class: 'api-fields', id: 'api-fields' });
  return h('fieldset', { class: 'group' }, h('legend', { text: t('data_source') }), current, search, list, own);
}

function renderSourceState(e) {
  const current = $('source-current');
  if (!current) return;
  const option = catalogue.find((o) => sameSource(e, o));
  const name = Number(e.type) === 0 ? t('no_option_selected') : option ? optionName(option, lang) : e.label;
  const parts = [h('span', { class: 'source-name', text: name })];
  if (Number(e.type) !== 0) {
    const shown = option && option.shown !== undefined && String(e.value ?? '') === String(option.value ?? '')
      ? option.shown : String(e.value ?? '');
    parts.push(h('span', { class: 'source-value', title: t('current_value'), text: String(shown) }),
      h('span', { class: 'source-label', text: e.label }));
  }
  current.replaceChildren(...parts);
  const own = sourceOf(valueSources, e).fields;
  const box = $('api-fields');
  if (box.dataset.type !== String(e.type)) {
    box.dataset.type = String(e.type);
    box.replaceChildren(...own.map((f) => fieldControl(e, f, { fields: own })));
  }
  box.hidden = !own.length;
  const buttons = catalogueOptions();
  let stop = null;
  for (const b of buttons) {
    const picked = sameSource(e, catalogue[Number(b.dataset.index)]);
    b.setAttribute('aria-selected', picked ? 'true' : 'false');
    if (picked && !stop) stop = b;
  }
  const focused = buttons.includes(document.activeElement) ? document.activeElement : null;
  setSourceStop(focused || stop || buttons.find((b) => b.tabIndex === 0) || buttons[0] || null);
}

function renderCatalogue(e) {
  const list = $('catalogue');
  list.replaceChildren();
  const groups = groupOptions(catalogue, state.search, lang);
  if (!groups.size) list.append(h('p', { class: 'empty', role: 'presentation', text: t('no_matches') }));
  for (const [key, opts] of groups) {
    const heading = `source-group-${key}`;
    list.append(h('div', { class: 'cat-group', role: 'group', 'aria-labelledby': heading },
      h('div', { class: 'cat-heading', id: heading, role: 'presentation', text: t(`source_group_${key}`) }),
      opts.map((o) => {
        // The value with its unit; with no value yet, the unit alone.
        const shown = String(o.shown ?? o.value ?? '') || String(o.unit ?? '');
        return h('button', {
          type: 'button', class: 'option', role: 'option', id: `source-option-${o.index}`, tabindex: '-1',
          'data-index': String(o.index), 'aria-selected': sameSource(e, o) ? 'true' : 'false',
          onclick: () => {
            setSourceStop($(`source-option-${o.index}`));
            pickOption(e, catalogue[o.index]);
          },
        },
        h('span', { class: 'opt-main' },
          h('span', { class: 'opt-name', text: optionName(o, lang) }),
          h('span', { class: 'opt-value', text: shown })),
        h('span', { class: 'opt-key', text: String(o.label) }));
      })));
  }
  const options = catalogueOptions();
  setSourceStop(options.find((b) => b.getAttribute('aria-selected') === 'true') || options[0] || null);
}

// The options the list shows, in order.
function catalogueOptions() {
  const list = $('catalogue');
  return list ? [...list.querySelectorAll('[role="option"]')] : [];
}

// The option that holds the list's Tab stop.
function sourceStop() {
  return catalogueOptions().find((b) => b.tabIndex === 0) || null;
}

function setSourceStop(option) {
  for (const b of catalogueOptions()) b.tabIndex = b === option ? 0 : -1;
}

function focusOption(option) {
  if (!option) return;
  setSourceStop(option);
  option.focus();
  option.scrollIntoView({ block: 'nearest' });
}

const typeAhead = { text: '', at: 0 };

function moveInCatalogue(ev) {
  if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
  const options = catalogueOptions();
  if (!options.length) return;
  const at = Math.max(0, options.indexOf(document.activeElement));
  let next = null;
  if (ev.key === 'ArrowDown') next = options[Math.min(at + 1, options.length - 1)];
  else if (ev.key === 'ArrowUp') next = options[Math.max(at - 1, 0)];
  else if (ev.key === 'Home') next = options[0];
  else if (ev.key === 'End') next = options[options.length - 1];
  else if (ev.key.length === 1 && ev.key !== ' ') {
    // Typed letters go to the next option whose name begins with them.
    const now = Date.now();
    typeAhead.text = (now - typeAhead.at < 700 ? typeAhead.text : '') + ev.key.toLowerCase();
    typeAhead.at = now;
    const begins = (b) => b.querySelector('.opt-name').textContent.toLowerCase().startsWith(typeAhead.text);
    const from = typeAhead.text.length === 1 ? at + 1 : at;
    next = options.slice(from).find(begins) || options.slice(0, from).find(begins) || null;
    if (!next) return;
  } else {
    return;
  }
  ev.preventDefault();
  focusOption(next);
}

function pickOption(e, o) {
  if (!o || o.type === undefined || o.label === undefined) {
    toast(t('invalid_monitor_param'), 'error');
    return;
  }
  e.type = Number(o.type);
  e.label = String(o.label);
  e.label_name2 = String(o.label_name2 ?? '');
  e.value = String(o.value ?? '');
  if (e.itemName.startsWith(t('new_monitor'))) {
    e.itemName = optionName(o, lang);
    const nameInput = $('inspector').querySelector('[data-field="itemName"]');
    if (nameInput) nameInput.value = e.itemName;
    renderElements();
  }
  markDirty();
  redrawElement(e);
  renderSourceState(e);
  if (sourceOf(valueSources, e).fields.length) $('api-fields').querySelector('input')?.focus();
}

function renderInspector() {
  const box = $('inspector');
  box.replaceChildren();
  const e = currentElement();
  if (!e) {
    box.append(h('p', { class: 'empty', text: currentPanel() ? t('select_element') : t('select_parent_first') }));
    return;
  }
  const kind = kindOf(kinds, e);
  const common = h('fieldset', { class: 'group grid' }, h('legend', { text: t('monitor') }),
    field('name', textInput(e, 'itemName', { placeholder: t('enter_monitor_name') }), 'wide'),
    field('type', selectInput(e, 'mode', kinds.map((k) => [k.mode, k.name])), 'wide'),
    field({ text: 'X' }, numberInput(e, 'x', { min: 0, max: FRAME_W - 1 })),
    field({ text: 'Y' }, numberInput(e, 'y', { min: 0, max: FRAME_H - 1 })));
  const style = h('fieldset', { class: 'group grid' }, h('legend', { text: t('style_settings') }));
  for (const f of kind.fields) {
    style.append(fieldControl(e, f, kind));
    if (f.gapAfter) style.append(h('span'));
  }
  box.append(common, sourceBlock(e), style);
  renderCatalogue(e);
  renderSourceState(e);
  updateFontWarning(e);
}

// The control of one field of a kind's form, by the field's type.
function fieldControl(e, f, kind) {
  const wide = f.wide ? 'wide' : '';
  switch (f.type) {
    case 'whole':
      return field(f.label, numberInput(e, f.key, { min: f.min, max: f.max }), wide);
    case 'scale':
      return field(f.label, optionalNumberInput(e, f.key, {
        min: f.min, max: f.max, step: f.step ?? 'any', whole: f.step === 1, placeholder: f.hint ? t(f.hint) : undefined,
      }), wide);
    case 'text':
      return field(f.label, textInput(e, f.key, f.hint ? { placeholder: t(f.hint) } : {}), wide);
    case 'choice':
      return field(f.label, selectInput(e, f.key, f.choices.map((c) => [c.value, c.label]),
        typeof f.choices[0]?.value === 'number'), wide);
    case 'colour':
      return field(f.label, h('input', {
        type: 'color', 'data-field': f.key, value: /^#[0-9a-f]{6}$/i.test(e[f.key]) ? e[f.key] : f.default,
        oninput: (ev) => {
          e[f.key] = ev.target.value;
          changed(e, f.key);
        },
      }), wide);
    case 'colour_alpha': {
      // Switched on, an optional colour starts from another field's colour, a quarter opaque.
      const from = f.startsFrom && kind.fields.find((g) => g.key === f.startsFrom);
      const fallback = from ? `${(splitColor(e[from.key]) || splitColor(from.default)).rgb}40` : f.default;
      return h('div', { class: 'wide' },
        colorAlphaInput(e, f.key, f.label, { withAlpha: !!f.keepsAlpha, optional: f.hint || null, fallback }));
    }
    case 'font':
      return h('div', { class: 'wide' }, fontControl(e));
    case 'picture':
      return h('div', { class: 'wide' }, pictureControl(e));
    case 'picture_list':
      return h('div', { class: 'wide' }, pictureRowsControl(e, f));
    default:
      return h('span');
  }
}

// ---------------------------------------------------------------- pictures

async function setBackground(file) {
  const panel = currentPanel();
  if (!panel) {
    toast(t('select_parent_first'), 'error');
    return;
  }
  try {
    const png = await fileToPng(file);
    if (png.width !== FRAME_W || png.height !== FRAME_H) toast(t('invalid_image_size'), 'warn');
    state.pending.set(panel.id, png.dataUrl);
    markDirty();
    renderStage();
    renderPanelBar();
  } catch (err) {
    toast(t('image_load_error'), 'error');
  }
}

// ---------------------------------------------------------------- save, import, export

let saving = false;

// Panels without a name get a numbered one before they are saved.
function nameUnnamedPanels() {
  let named = false;
  for (const p of state.panels) {
    if (!unnamedPanel(p)) continue;
    p.name = nextPanelName(state.panels, t('panel_numbered'));
    named = true;
  }
  if (named) {
    renderPanels();
    renderPanelBar();
  }
}

// What the owner is told after a save of the current panel: where and when it
// shows on the screen (rotation as the service answers it), and whether to
// offer showing custom panels now.
function savedMessage(rotation) {
  const panel = currentPanel();
  if (!panel || !rotation) return { message: t('save_success'), offer: false };
  const place = rotationPlace(state.panels, panel.id, Number(rotation.built_in) || 0);
  const name = panel.name;
  if (!place) return { message: fillText(t('saved_not_in_rotation'), { name, label: t('in_rotation') }), offer: false };
  if (!rotation.custom_panels) return { message: fillText(t('saved_custom_panels_off'), { name }), offer: true };
  return { message: fillText(t('saved_in_rotation'), { name, ...place, seconds: rotation.seconds }), offer: false };
}

// The one step to the screen: custom panels switched on in the settings.
// POSTs value as JSON; the answer with its JSON body, or null for a body that is none.
async function postJson(url, value) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
    credentials: 'same-origin',
  });
  let body = null;
  try {
    body = await res.json();
  } catch (e) {
    body = null;
  }
  return { res, body };
}

async function showCustomPanels(item, button) {
  button.disabled = true;
  try {
    const { res, body } = await postJson('/show_custom_panels', { customPanel: true });
    if (res.ok && body && body.success) {
      const panel = currentPanel();
      const place = panel && rotationPlace(state.panels, panel.id, Number(body.rotation.built_in) || 0);
      item.remove();
      toast(place ? fillText(t('custom_panels_now_shown'), { name: panel.name, ...place, seconds: body.rotation.seconds })
        : t('success'), 'success');
      $('save-btn').focus();
      return;
    }
    toast(t('show_panels_failed') + (body && body.error ? body.error : `${res.status} ${res.statusText}`), 'error');
  } catch (err) {
    toast(t('show_panels_failed') + err.message, 'error');
  }
  button.disabled = false;
}

const showPanelsOffer = () => ({ id: 'show-panels', label: t('show_custom_panels'), run: showCustomPanels });

async function save() {
  if (saving) return;
  saving = true;
  const focused = focusSelector(document.activeElement);
  $('save-btn').disabled = true;
  nameUnnamedPanels();
  // Seen and heard at once, whether the save came from the button or from Ctrl+S.
  const busy = toast(t('saving'), 'info');
  $('save-btn').setAttribute('aria-busy', 'true');
  try {
    const { res, body } = await postJson('/save_custom_panels', saveBody(state.panels, state.pending, kinds, valueSources));
    if (res.ok && body && body.success) {
      state.dirty = false;
      const { message, offer } = savedMessage(body.rotation);
      flashAndReload(message, 'success', { offer, focus: focused });
      return;
    }
    toast(t('save_failure') + (body && body.error ? body.error : `${res.status} ${res.statusText}`), 'error');
  } catch (err) {
    toast(t('save_error') + err.message, 'error');
  } finally {
    saving = false;
    busy.remove();
    $('save-btn').removeAttribute('aria-busy');
    $('save-btn').disabled = false;
  }
}

// Reloads the page, which then shows the message (with the offer to show
// custom panels when asked), the same panel and item, and focus where it was.
function flashAndReload(message, kind, { offer = false, focus = null } = {}) {
  try {
    sessionStorage.setItem(FLASH_KEY, JSON.stringify({
      message, kind, offer, focus, panelId: state.panelId, elementId: state.elementId,
    }));
  } catch (e) {
    // private mode: the message is simply not shown after the reload
  }
  location.reload();
}

async function importArchive(file) {
  if (state.dirty && !confirm(`${t('unsaved')} — ${t('import')}?`)) return;
  const form = new FormData();
  form.append('file', file, file.name);
  try {
    const res = await fetch('/import_panel', { method: 'POST', body: form, credentials: 'same-origin' });
    const text = await res.text();
    if (res.ok) {
      state.dirty = false;
      flashAndReload(t('import_success'), 'success');
      return;
    }
    let detail = text;
    try {
      const j = JSON.parse(text);
      if (j && j.error) detail = j.error;
    } catch (e) {
      // plain text answer
    }
    // The service's answer says what failed and what to do; one prefix is enough.
    toast(detail.startsWith(t('import_failed')) ? detail : `${t('import_failed')}: ${detail}`, 'error');
  } catch (err) {
    toast(`${t('import_error')}: ${err.message}`, 'error');
  }
}

// ---------------------------------------------------------------- exact preview

let previewTimer = null;
let previewAvailable = true;
let previewSeq = 0;
let previewUrl = null;

function schedulePreview(delay = 400) {
  if (!previewAvailable) return;
  clearTimeout(previewTimer);
  previewTimer = setTimeout(refreshPreview, delay);
}

async function refreshPreview() {
  const panel = currentPanel();
  const card = $('exact-card');
  if (!panel) {
    card.hidden = true;
    return;
  }
  const seq = ++previewSeq;
  // Pictures chosen since the last save go along, so the preview shows them too.
  const body = saveBody([panel], state.pending, kinds, valueSources).panels[0];
  try {
    const res = await fetch('/preview_panel', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      credentials: 'same-origin',
    });
    if (res.status === 404 || res.status === 405) {
      previewAvailable = false;
      card.hidden = true;
      return;
    }
    if (!res.ok) {
      if (res.status === 429) schedulePreview(1200);
      return;
    }
    const blob = await res.blob();
    if (seq !== previewSeq) return;
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    previewUrl = URL.createObjectURL(blob);
    $('exact-img').src = previewUrl;
    card.hidden = false;
    fitStage();
  } catch (err) {
    // the layout view stays usable while the service is unreachable
  }
}

// ---------------------------------------------------------------- start

function renderAll() {
  renderPanels();
  renderPanelBar();
  renderElements();
  renderStage();
  renderInspector();
}

function applyStaticTexts() {
  document.documentElement.lang = LANGUAGE_TAGS[languageIndex(page)];
  document.title = t('custom_panel');
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll('[data-placeholder]')) node.placeholder = t(node.dataset.placeholder);
  for (const node of document.querySelectorAll('[data-alt]')) node.alt = t(node.dataset.alt);
  $('stage').setAttribute('aria-label', t('preview_area_hint'));
  $('stage').setAttribute('role', 'group');
}

function wire() {
  $('add-panel').addEventListener('click', addPanel);
  $('add-element').addEventListener('click', addElement);
  $('delete-panel').addEventListener('click', deletePanel);
  $('save-btn').addEventListener('click', save);
  $('import-btn').addEventListener('click', () => $('import-file').click());
  $('import-file').addEventListener('change', (ev) => {
    const file = ev.target.files && ev.target.files[0];
    ev.target.value = '';
    if (file) importArchive(file);
  });
  $('panel-name').addEventListener('input', (ev) => {
    const panel = currentPanel();
    if (!panel) return;
    panel.name = ev.target.value;
    markDirty();
    renderPanels();
  });
  // A name left empty becomes a numbered one.
  $('panel-name').addEventListener('change', (ev) => {
    const panel = currentPanel();
    if (!panel || !unnamedPanel(panel)) return;
    panel.name = nextPanelName(state.panels, t('panel_numbered'));
    ev.target.value = panel.name;
    renderPanels();
  });
  $('panel-checked').addEventListener('change', (ev) => {
    const panel = currentPanel();
    if (!panel) return;
    panel.checked = ev.target.checked;
    markDirty();
    renderPanels();
  });
  $('bg-upload').addEventListener('click', () => choosePicture(setBackground));
  $('bg-remove').addEventListener('click', () => {
    const panel = currentPanel();
    if (!panel) return;
    panel.img = '';
    state.pending.delete(panel.id);
    markDirty();
    renderStage();
    renderPanelBar();
  });
  $('export-link').addEventListener('click', (ev) => {
    const panel = currentPanel();
    if (!panel || !state.savedIds.has(panel.id)) {
      ev.preventDefault();
      toast(t('export_save_first'), 'warn');
    } else if (state.dirty) {
      toast(t('export_last_saved'), 'warn');
    }
  });
  $('stage').addEventListener('dblclick', (ev) => {
    if (ev.target.closest('.el')) return;
    if (currentPanel()) choosePicture(setBackground);
  });
  document.addEventListener('keydown', (ev) => {
    if ((ev.ctrlKey || ev.metaKey) && ev.key.toLowerCase() === 's') {
      ev.preventDefault();
      save();
    }
  });
  // Leaving with unsaved changes asks first (the browser's own question).
  window.addEventListener('beforeunload', (ev) => {
    if (!state.dirty) return;
    ev.preventDefault();
    ev.returnValue = '';
  });
  new ResizeObserver(fitStage).observe($('stage-wrap'));
  new ResizeObserver(fitStage).observe($('exact-wrap'));
}

function start() {
  applyStaticTexts();
  wire();
  loadFonts();
  let flash = null;
  try {
    flash = JSON.parse(sessionStorage.getItem(FLASH_KEY) || 'null');
    sessionStorage.removeItem(FLASH_KEY);
  } catch (e) {
    flash = null;
  }
  const wanted = flash && state.panels.find((p) => p.id === flash.panelId);
  state.panelId = wanted ? wanted.id : state.panels.length ? state.panels[0].id : null;
  const panel = currentPanel();
  const wantedElement = panel && flash && panel.sensor.find((e) => e.id === flash.elementId);
  state.elementId = wantedElement ? wantedElement.id : panel && panel.sensor.length ? panel.sensor[0].id : null;
  renderAll();
  fitStage();
  if (flash && flash.message) toast(flash.message, flash.kind || 'info', flash.offer ? showPanelsOffer() : null);
  if (flash && typeof flash.focus === 'string') {
    try {
      document.querySelector(flash.focus)?.focus();
    } catch (e) {
      // a selector from an older page that no longer parses: focus stays at the start
    }
  }
  schedulePreview(0);
}

start();
