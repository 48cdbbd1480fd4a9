// Checks on a page that several browser tests make: accessibility rules
// (axe-core, from node_modules), controls hidden under others, and focus rings.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Serious and critical rule violations, each as "rule: target, target".
// Evaluated rather than added as a <script>, so the page's own script policy
// stays as it is.
export async function seriousViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ['violations'],
      rules: { 'label-content-name-mismatch': { enabled: true } },
    });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

// Every visible control that a click at its centre, once it is scrolled into
// view, would not reach (something else is drawn over it), with what is hit.
export async function coveredControls(page) {
  return page.evaluate(() => {
    const selector = 'button, input:not([type="hidden"]):not([type="file"]), select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
    const covered = [];
    for (const el of document.querySelectorAll(selector)) {
      if (!el.getClientRects().length || getComputedStyle(el).visibility === 'hidden') continue;
      el.scrollIntoView({ block: 'center', inline: 'center' });
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (hit !== el && !el.contains(hit)) {
        const name = (n) => (n ? `${n.tagName.toLowerCase()}${n.id ? `#${n.id}` : ''}${n.className && typeof n.className === 'string' ? `.${n.className.trim().split(/\s+/).join('.')}` : ''}` : 'nothing');
        covered.push(`${name(el)} "${(el.getAttribute('aria-label') || el.textContent || el.name || '').trim().slice(0, 30)}" under ${name(hit)}`);
      }
    }
    window.scrollTo(0, 0);
    return covered;
  });
}

// What is wrong with the focused element's focus ring: "" when it has one
// that no scrolling or clipping ancestor cuts off.
export async function focusRingProblem(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'nothing has the focus';
    const what = `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.type ? `[${el.type}]` : ''}${el.dataset.field ? `[${el.dataset.field}]` : ''} "${(el.getAttribute('aria-label') || el.textContent || el.name || '').trim().slice(0, 30)}"`;
    const style = getComputedStyle(el);
    const width = parseFloat(style.outlineWidth) || 0;
    if (style.outlineStyle === 'none' || width === 0) return `${what}: no focus ring`;
    const grow = width + (parseFloat(style.outlineOffset) || 0);
    const r = el.getBoundingClientRect();
    const ring = { left: r.left - grow, top: r.top - grow, right: r.right + grow, bottom: r.bottom + grow };
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible' && s.clipPath === 'none') continue;
      if (a === document.documentElement || a === document.body) continue;
      const b = a.getBoundingClientRect();
      const box = { left: b.left + a.clientLeft, top: b.top + a.clientTop };
      box.right = box.left + a.clientWidth;
      box.bottom = box.top + a.clientHeight;
      if (ring.left < box.left - 0.5 || ring.top < box.top - 0.5 || ring.right > box.right + 0.5 || ring.bottom > box.bottom + 0.5) {
        return `${what}: focus ring cut off by ${a.tagName.toLowerCase()}${a.id ? `#${a.id}` : ''}.${String(a.className).split(' ').join('.')}`;
      }
    }
    return '';
  });
}
