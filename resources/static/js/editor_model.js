// The editor's data: panel and element records as the store keeps them, the
// save body, the catalogue grouping and the sample text of a text element.

export const FRAME_W = 960;
export const FRAME_H = 376;

export function randomId() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Element fields in the order the store writes them, with the store's defaults.
export const ELEMENT_DEFAULTS = {
  itemName: '未命名子项', mode: 1, direction: 1, type: 0, label_name2: '', label: '未命名', value: '0',
  x: 0, y: 0, width: 100, height: 40, fontColor: '#ffffff', fontSize: 14, fontFamily: 'default_font',
  fontWeight: 'normal', unit: '', integerDigits: -1, decimalDigits: -1, textAlign: 'left',
  minAngle: 0, maxAngle: 360, minValue: 0, maxValue: 100, xz_x: 0, xz_y: 0, pic: '',
  url: '', data: '', interval: 60,
};

// The element kinds as the service describes them (the page's element-kinds data): per kind
// its mode, name, sketch and the fields of its form, each with its key, type,
// label, limits and default.

// The kind an element draws; the first kind (text) for a mode none has.
export function kindOf(kinds, e) {
  return kinds.find((k) => k.mode === Number(e.mode)) || kinds[0] || { mode: 1, name: 'text', sketch: 'text', fields: [] };
}

// The fields of a kind that not every record has, in the order the store writes them.
function ownFields(kind) {
  return kind.fields.filter((f) => !(f.key in ELEMENT_DEFAULTS));
}

// The value source an element reads, as the service describes the sources (the
// page's value-sources data): per source its type, name and the fields it asks
// for besides the label. An unknown type asks for none.
export function sourceOf(sources, e) {
  return sources.find((s) => s.type === Number(e.type)) || { type: Number(e.type), name: '', fields: [] };
}

// The fields some source asks for that the element's own source does not: they are not saved with it.
function othersFields(sources, e) {
  const own = new Set(sourceOf(sources, e).fields.map((f) => f.key));
  return new Set(sources.flatMap((s) => s.fields.map((f) => f.key)).filter((key) => !own.has(key)));
}

// The fields of every record that a kind may leave empty (automatic).
function scaleKeys(kind) {
  return kind.fields.filter((f) => f.type === 'scale' && f.key in ELEMENT_DEFAULTS).map((f) => f.key);
}

const isNumber = (f) => f.type === 'whole' || f.type === 'scale';

// A field's default as a value of its own: a list or object default is copied,
// so that two elements never share one.
export function freshDefault(f) {
  return f.default !== null && typeof f.default === 'object' ? structuredClone(f.default) : f.default;
}

// ---- rows of a picture list: each a condition on the value and a picture

// The condition of a row: 'upTo' (a number the value is at most), 'equals' (a
// text the value is exactly) or 'otherwise' (anything).
export function rowCondition(row) {
  if (row && 'upTo' in row) return 'upTo';
  if (row && 'equals' in row) return 'equals';
  return 'otherwise';
}

// Gives a row another condition, keeping its picture.
export function setRowCondition(row, condition) {
  if (rowCondition(row) === condition) return;
  delete row.upTo;
  delete row.equals;
  if (condition === 'upTo') row.upTo = 0;
  else if (condition === 'equals') row.equals = '';
}

// The first row the value fits, as the service chooses it; null for none and
// for a missing value.
export function rowThatFits(rows, value) {
  const text = value === null || value === undefined ? '' : String(value);
  if (text === '') return null;
  const n = text.trim() === '' ? NaN : Number(text.trim());
  for (const row of Array.isArray(rows) ? rows : []) {
    const c = rowCondition(row);
    if (c === 'otherwise') return row;
    if (c === 'equals' && text === String(row.equals)) return row;
    if (c === 'upTo' && !Number.isNaN(n) && n <= Number(row.upTo)) return row;
  }
  return null;
}

// A new row for a list: before a last row without a condition (which must stay
// last), or at the end.
export function addRow(rows) {
  const row = { upTo: 0, pic: '' };
  const last = rows[rows.length - 1];
  if (last && rowCondition(last) === 'otherwise') rows.splice(rows.length - 1, 0, row);
  else rows.push(row);
  return row;
}

// The rows as saved: each condition with its picture's name, and the data URL
// of a picture chosen for it since the last save (pending maps the row to it).
function savedRows(rows, pending) {
  return (Array.isArray(rows) ? rows : []).map((row) => {
    const out = {};
    const c = rowCondition(row);
    if (c === 'upTo') {
      const n = savedNumber(row.upTo);
      out.upTo = n === '' ? 0 : n;
    } else if (c === 'equals') {
      out.equals = String(row.equals ?? '');
    }
    out.pic = String(row.pic ?? '');
    if (pending.has(row)) out.picData = pending.get(row);
    return out;
  });
}

const holdsList = (f) => f.type === 'picture_list';

// A new panel starts in the rotation.
export function newPanel(name) {
  return { id: randomId(), name, type: 6, checked: true, img: '', sensor: [] };
}

// A panel needs a name: one whose name is empty or only blanks is unnamed.
export const unnamedPanel = (p) => String(p.name ?? '').trim() === '';

// pattern ('Panel {n}') with the smallest number from 1 that no panel's name takes.
export function nextPanelName(panels, pattern) {
  const taken = new Set(panels.map((p) => String(p.name ?? '').trim()));
  for (let n = 1; ; n++) {
    const name = pattern.includes('{n}') ? pattern.split('{n}').join(String(n)) : n === 1 ? pattern : `${pattern} ${n}`;
    if (!taken.has(name)) return name;
  }
}

// Where a panel stands in the screen's rotation: after the built-in panels,
// among the custom panels in the rotation in list order. null when it is not
// in the rotation.
export function rotationPlace(panels, id, builtIn) {
  const shown = panels.filter((p) => p.checked);
  const i = shown.findIndex((p) => p.id === id);
  return i < 0 ? null : { position: builtIn + i + 1, count: builtIn + shown.length };
}

// A text with its {name} placeholders filled in from values; others stay.
export function fillText(text, values) {
  return String(text).replace(/\{(\w+)\}/g, (all, key) => (key in values ? String(values[key]) : all));
}

export function newElement(name, fonts, at) {
  const e = { id: randomId(), ...ELEMENT_DEFAULTS, itemName: name };
  if (fonts.length && !fonts.includes(e.fontFamily)) e.fontFamily = fonts[0];
  e.fontSize = 24;
  e.x = at.x;
  e.y = at.y;
  return e;
}

// A stored record with every field present (older or hand-made files may lack some).
export function completeElement(e, kinds) {
  const out = { ...ELEMENT_DEFAULTS, ...e };
  if (!out.id) out.id = randomId();
  const kind = kindOf(kinds, out);
  for (const f of kind.fields) {
    if (!(f.key in e) && (!(f.key in ELEMENT_DEFAULTS) || scaleKeys(kind).includes(f.key))) out[f.key] = freshDefault(f);
  }
  return out;
}

// Changes what an element draws. Entering a kind it never was, its scale ends
// start empty (automatic) and its own fields at their defaults; a scale end
// the new kind needs as a number goes back to one.
export function setMode(e, mode, kinds) {
  const before = kindOf(kinds, e);
  e.mode = mode;
  const after = kindOf(kinds, e);
  if (after === before) return;
  const own = ownFields(after);
  const fresh = own.length > 0 && !own.some((f) => f.key in e);
  for (const f of after.fields) {
    if (scaleKeys(after).includes(f.key) && !scaleKeys(before).includes(f.key)) {
      if (fresh) e[f.key] = freshDefault(f);
    } else if (!(f.key in e)) {
      e[f.key] = freshDefault(f);
    }
  }
  for (const key of scaleKeys(before)) {
    if (scaleKeys(after).includes(key)) continue;
    const n = Number(e[key]);
    e[key] = e[key] === '' || !Number.isFinite(n) ? ELEMENT_DEFAULTS[key] : Math.trunc(n);
  }
}

// A numeric field as saved: a number, or '' when left empty (automatic).
export function savedNumber(v) {
  if (v === '' || v === null || v === undefined) return '';
  const n = typeof v === 'number' ? v : Number(String(v).trim());
  return String(v).trim() !== '' && Number.isFinite(n) ? n : '';
}

export function completePanel(p, kinds) {
  return {
    id: p.id ? String(p.id) : randomId(),
    name: p.name ?? '未命名面板',
    type: 6,
    checked: !!p.checked,
    img: p.img ?? '',
    sensor: Array.isArray(p.sensor) ? p.sensor.map((e) => completeElement(e, kinds)) : [],
  };
}

// The body of /save_custom_panels: every panel with its elements, new pictures
// as data URLs. pending maps a panel or element id to the data URL of a picture
// chosen since the last save (or a row of a picture list to its picture's).
export function saveBody(panels, pending, kinds, sources) {
  return {
    panels: panels.map((p) => {
      const out = { id: p.id, name: p.name, type: 6, checked: !!p.checked, img: p.img || '' };
      if (pending.has(p.id)) out.imgData = pending.get(p.id);
      out.sensor = p.sensor.map((e) => {
        const el = {};
        const left = othersFields(sources, e);
        for (const key of Object.keys(ELEMENT_DEFAULTS)) {
          if (left.has(key)) continue;
          el[key] = e[key];
        }
        const kind = kindOf(kinds, e);
        const scales = scaleKeys(kind);
        for (const f of kind.fields) {
          if (!scales.includes(f.key) && f.key in ELEMENT_DEFAULTS) continue;
          const v = e[f.key] ?? f.default;
          el[f.key] = holdsList(f) ? savedRows(v, pending) : isNumber(f) ? savedNumber(v) : String(v);
        }
        el.id = e.id;
        el.label = String(e.label ?? '');
        el.value = String(e.value ?? '');
        if (pending.has(e.id)) el.picData = pending.get(e.id);
        return el;
      });
      return out;
    }),
  };
}

// The catalogue grouped by label_name, in the order the groups first appear,
// keeping only options whose name, address or value contains the query.
// The groups the source list shows, in its order (the keys the service gives each option).
export const SOURCE_GROUPS = ['processor', 'graphics', 'memory', 'network', 'disks', 'sensors', 'home_assistant', 'web',
  'date_time'];

// An option's name in the page language, falling back to the catalogue's own.
export function optionName(option, lang) {
  const names = Array.isArray(option.names) ? option.names : [];
  return String(names[lang] || option.label_name || option.label || '');
}

// The options the page language offers that match the query (by name, raw key
// or value), by group in the list's order, each with its index in the catalogue.
export function groupOptions(options, query, lang = 0) {
  const q = query.trim().toLowerCase();
  const found = new Map();
  options.forEach((o, index) => {
    if (Array.isArray(o.languages) && !o.languages.includes(lang)) return;
    const hay = `${optionName(o, lang)} ${o.label_name} ${o.label} ${o.shown ?? ''} ${o.value}`.toLowerCase();
    if (q && !hay.includes(q)) return;
    const key = SOURCE_GROUPS.includes(o.group) ? o.group : 'sensors';
    if (!found.has(key)) found.set(key, []);
    found.get(key).push({ ...o, index });
  });
  const groups = new Map();
  for (const key of SOURCE_GROUPS) if (found.has(key)) groups.set(key, found.get(key));
  return groups;
}

export function sameSource(element, option) {
  return Number(element.type) === Number(option.type) && String(element.label) === String(option.label) &&
    String(element.label_name2 || '') === String(option.label_name2 || '');
}

// The text a text element shows for a value: integer and decimal digits, then the unit.
export function formatValue(value, I, D) {
  I = Number(I);
  D = Number(D);
  const plain = value === null || value === undefined ? '' : String(value);
  if (I === -1 && D === -1) return plain;
  const x = typeof value === 'number' ? value : typeof value === 'boolean' ? Number(value) : Number(plain.trim());
  if (plain.trim() === '' || Number.isNaN(x) || !Number.isFinite(x)) return plain;
  let intText;
  let decimals = '';
  if (D > 0) {
    const fixed = x.toFixed(D);
    const dot = fixed.indexOf('.');
    intText = fixed.slice(0, dot);
    decimals = fixed.slice(dot + 1);
  } else {
    intText = String(Math.trunc(x));
    if (intText === '-0') intText = '0';
  }
  if (I > 0) {
    if (intText.length > I) intText = '9'.repeat(I);
    else if (intText.length < I) {
      const neg = intText.startsWith('-');
      const digits = neg ? intText.slice(1) : intText;
      intText = (neg ? '-' : '') + digits.padStart(I - (neg ? 1 : 0), '0');
    }
  }
  return D > 0 ? `${intText}.${decimals}` : intText;
}

export function elementText(e) {
  return formatValue(e.value, e.integerDigits, e.decimalDigits) + (e.unit || '');
}

// Share of the range a value covers, 0 to 1.
export function fraction(e) {
  const v = Number(e.value);
  const lo = Number(e.minValue);
  const hi = Number(e.maxValue);
  if (!Number.isFinite(v) || hi === lo) return 0;
  return Math.min(1, Math.max(0, (v - lo) / (hi - lo)));
}

export function clampInt(v, lo, hi) {
  return Math.min(hi, Math.max(lo, Math.round(v)));
}

// The list with the item at index from moved to index to (both within it).
export function moveItem(list, from, to) {
  const out = list.slice();
  if (from < 0 || from >= out.length || to < 0 || to >= out.length || from === to) return out;
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

// For panels sharing a name, a short mark that tells them apart in the list
// (the start of the id); panels with a name of their own get none.
export function nameMarks(panels) {
  const count = new Map();
  for (const p of panels) count.set(p.name, (count.get(p.name) || 0) + 1);
  const marks = new Map();
  for (const p of panels) {
    if (count.get(p.name) > 1) marks.set(p.id, `#${String(p.id).replace(/-/g, '').slice(0, 6)}`);
  }
  return marks;
}

// '#rrggbb' or '#rrggbbaa' as a colour picker's '#rrggbb' and an alpha of 0 to
// 255; null for anything else.
export function splitColor(text) {
  const m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(String(text ?? '').trim());
  return m ? { rgb: `#${m[1].toLowerCase()}`, alpha: m[2] ? parseInt(m[2], 16) : 255 } : null;
}

// The colour text of a picker's colour and an alpha: '#rrggbb' when opaque
// unless withAlpha, '#rrggbbaa' otherwise.
export function joinColor(rgb, alpha, withAlpha) {
  const a = clampInt(Number(alpha), 0, 255);
  return a === 255 && !withAlpha ? rgb : rgb + a.toString(16).padStart(2, '0');
}

// The placeholder curve the layout view draws for a graph: points across the
// box, newest at the right edge, kept between a tenth and nine tenths of its height.
export function graphSketch(width, height) {
  const count = 25;
  const out = [];
  for (let i = 0; i < count; i++) {
    const t = i / (count - 1);
    const wave = 0.5 + 0.25 * Math.sin(t * Math.PI * 3) + 0.12 * Math.sin(t * Math.PI * 7 + 1);
    out.push([t * width, height * (0.1 + 0.8 * (1 - wave))]);
  }
  return out;
}
