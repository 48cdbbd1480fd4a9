// Graph elements in the panel editor, in headless chromium against the real
// service: choosing the kind, its style fields, the layout view's sketch, and
// the fields kept through save, reload, export and import, while the other
// kinds are stored exactly as before; then a CPU load graph on the emulator's
// screen, moving one sample per period, and its exact preview.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  Service, decodePng, launchBrowser, login, sleep, toRgb565, waitFor,
} from './support/service.mjs';
import { openEditor, openEditorWithTelemetry, pickSource, saveAndReload, saveSettings } from './support/editor.mjs';

const service = new Service();
const files = fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-graph-files-'));

before(async () => {
  await service.start();
});

after(async () => {
  await service.stop();
  fs.rmSync(files, { recursive: true, force: true });
});

const GRAPH_KEYS = ['points', 'period', 'lineColor', 'lineWidth', 'fillColor', 'gridLines', 'gridColor'];
// The fields of every element the store writes, in its order (url, data and
// interval only for an HTTP source).
const COMMON_KEYS = ['id', 'itemName', 'mode', 'direction', 'type', 'label_name2', 'label', 'value', 'x', 'y', 'width',
  'height', 'fontColor', 'fontSize', 'fontFamily', 'fontWeight', 'unit', 'integerDigits', 'decimalDigits', 'textAlign',
  'minAngle', 'maxAngle', 'minValue', 'maxValue', 'xz_x', 'xz_y', 'pic'];

describe('graph elements in the editor', { concurrency: false }, () => {
  test('a graph keeps every field through save, reload, export and import; other kinds are stored as before', async () => {
    const b = await launchBrowser();
    const { page } = b;
    page.on('dialog', (d) => d.accept());
    try {
      await login(page);
      await openEditor(page);
      await page.click('#add-panel');
      await page.fill('#panel-name', 'Graphs');

      // A text element and a progress bar that was briefly a graph: neither carries graph fields.
      await page.click('#add-element');
      await pickSource(page, 'DATE_h_m_s_1');
      await page.click('#add-element');
      await page.selectOption('[data-field="mode"]', '5');
      assert.equal(await page.inputValue('[data-field="minValue"]'), '', 'a new graph scales itself');
      await page.selectOption('[data-field="mode"]', '3');
      assert.deepEqual([await page.inputValue('[data-field="minValue"]'), await page.inputValue('[data-field="maxValue"]')],
        ['0', '100']);

      // The graph.
      await page.click('#add-element');
      await page.selectOption('[data-field="mode"]', '5');
      await pickSource(page, 'DATE_second');
      assert.equal(await page.locator('#element-list li', { hasText: '曲线' }).count(), 1);
      await page.fill('[data-field="width"]', '300');
      await page.fill('[data-field="height"]', '120');
      await page.fill('[data-field="maxValue"]', '80.5');
      await page.fill('[data-field="points"]', '120');
      await page.fill('[data-field="period"]', '0.5');
      await page.fill('[data-field="lineColor"]', '#ff8000');
      await page.fill('[data-field="lineColor-alpha"]', '128');
      await page.fill('[data-field="lineWidth"]', '3');
      assert.equal(await page.isDisabled('[data-field="fillColor"]'), true, 'no fill until it is switched on');
      await page.check('[data-field="fillColor-on"]');
      await page.fill('[data-field="fillColor"]', '#0000ff');
      await page.fill('[data-field="gridLines"]', '4');
      await page.fill('[data-field="gridColor-alpha"]', '32');

      // The layout view draws the box with its grid lines and a line in the chosen colour, width and fill.
      const sketch = await page.locator('.el.mode-5').evaluate((node) => {
        const line = node.querySelector('polyline.line');
        return {
          box: [node.style.width, node.style.height],
          grid: node.querySelectorAll('line.grid-line').length,
          stroke: line && line.style.stroke,
          width: line && line.style.strokeWidth,
          fill: node.querySelector('polygon.fill')?.style.fill,
        };
      });
      // The browser rounds the alpha it shows back: compared as 0..255.
      const rgba = (css) => {
        const m = /^rgba\((\d+), (\d+), (\d+), ([\d.]+)\)$/.exec(css || '');
        return m ? [Number(m[1]), Number(m[2]), Number(m[3]), Math.round(Number(m[4]) * 255)] : css;
      };
      assert.deepEqual({ ...sketch, stroke: rgba(sketch.stroke), fill: rgba(sketch.fill) }, {
        box: ['300px', '120px'], grid: 4, stroke: [255, 128, 0, 128], width: '3px', fill: [0, 0, 255, 64],
      });

      await saveAndReload(page);
      const wanted = {
        mode: 5, type: 1, label: 'DATE_second', width: 300, height: 120, minValue: '', maxValue: 80.5, points: 120,
        period: 0.5, lineColor: '#ff800080', lineWidth: 3, fillColor: '#0000ff40', gridLines: 4, gridColor: '#ffffff20',
      };
      const pick = (e) => Object.fromEntries(Object.keys(wanted).map((k) => [k, e[k]]));
      const [panel] = service.storedPanels();
      const [text, bar, graph] = panel.sensor;
      assert.deepEqual(pick(graph), wanted);
      assert.deepEqual(Object.keys(graph), [...COMMON_KEYS, ...GRAPH_KEYS]);
      for (const e of [text, bar]) assert.deepEqual(Object.keys(e), COMMON_KEYS, `mode ${e.mode}`);
      assert.deepEqual([text.mode, bar.mode, bar.minValue, bar.maxValue], [1, 3, 0, 100]);

      // After the reload the inspector shows the stored values.
      await page.locator('#element-list [data-element]').nth(2).click();
      const shown = {};
      for (const key of ['minValue', 'maxValue', 'points', 'period', 'lineWidth', 'gridLines', 'lineColor',
        'lineColor-alpha', 'fillColor', 'gridColor-alpha']) shown[key] = await page.inputValue(`[data-field="${key}"]`);
      assert.deepEqual(shown, {
        minValue: '', maxValue: '80.5', points: '120', period: '0.5', lineWidth: '3', gridLines: '4',
        lineColor: '#ff8000', 'lineColor-alpha': '128', fillColor: '#0000ff', 'gridColor-alpha': '32',
      });
      assert.equal(await page.isChecked('[data-field="fillColor-on"]'), true);

      // Saved again untouched, the store is byte for byte the same.
      const storeFile = path.join(service.data, 'custom_panels.json');
      const bytes = fs.readFileSync(storeFile, 'utf8');
      await saveAndReload(page);
      assert.equal(fs.readFileSync(storeFile, 'utf8'), bytes);

      // Exported and imported, the copy's graph has the same fields.
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-link')]);
      const zip = path.join(files, 'graphs.zip');
      await download.saveAs(zip);
      await Promise.all([page.waitForEvent('load'), page.setInputFiles('#import-file', zip)]);
      await page.locator('.toast', { hasText: '导入成功' }).waitFor();
      const copy = service.storedPanels()[1];
      assert.deepEqual(pick(copy.sensor[2]), wanted);
      for (const e of copy.sensor.slice(0, 2)) assert.ok(GRAPH_KEYS.every((k) => !(k in e)), `mode ${e.mode}`);

      // The kind's name in the three page languages.
      for (const [lang, name] of [[1, 'Graph'], [2, 'グラフ'], [0, '曲线']]) {
        await saveSettings(page, { language: String(lang) });
        await openEditor(page);
        await page.locator('#element-list [data-element]').nth(2).click();
        assert.equal((await page.textContent('[data-field="mode"] option[value="5"]')).trim(), name);
      }
      assert.deepEqual(b.errors, [], 'no script errors');
    } finally {
      await b.close();
    }
  });

  test('a CPU load graph moves one sample per period on the screen, and the preview equals the screen', async () => {
    const b = await launchBrowser();
    const { page } = b;
    page.on('dialog', (d) => d.accept());
    // A white line on the blank background; 61 points 10 px apart, a sample every 2 s.
    const box = { x: 100, y: 60, width: 600, height: 200 };
    const step = 10;
    const period = 2;
    try {
      await login(page);
      await openEditorWithTelemetry(page);
      await page.click('#add-panel');
      await page.fill('#panel-name', 'CPU graph');
      await page.check('#panel-checked');
      await page.click('#add-element');
      await page.selectOption('[data-field="mode"]', '5');
      await pickSource(page, 'cpu_percent');
      for (const [key, value] of Object.entries({
        x: box.x, y: box.y, width: box.width, height: box.height, minValue: 0, maxValue: 100, points: 61,
        period, lineWidth: 2, lineColor: '#ffffff',
      })) await page.fill(`[data-field="${key}"]`, String(value));
      await saveAndReload(page);

      // Only this panel is shown, and it stays.
      const stored = service.storedPanels();
      const panel = stored.find((p) => p.name === 'CPU graph');
      assert.deepEqual([panel.sensor[0].mode, panel.sensor[0].label, panel.sensor[0].period], [5, 'cpu_percent', period]);
      const panels = stored.map((p) => ({ ...p, checked: p.id === panel.id }));
      const saved = await page.evaluate(async (body) => (await fetch('/save_custom_panels', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      })).status, { panels });
      assert.equal(saved, 200);
      await saveSettings(page, { customPanel: 'True' });

      // How many samples the line shows: it ends at the box's right edge and
      // grows to the left by one step per sample until it is full.
      const right = box.x + box.width;
      const lineStart = (rgb565) => {
        for (let x = box.x; x < right + 2; x++) {
          for (let y = box.y; y < box.y + box.height; y++) if (rgb565.readUInt16LE((y * 960 + x) * 2) !== 0) return x;
        }
        return null;
      };
      const samplesShown = (rgb565) => {
        const x = lineStart(rgb565);
        return x === null ? 0 : Math.round((right - x) / step) + 1;
      };
      // The panel is on the screen once the corners are the blank background.
      const shown = (rgb565) => [[0, 0], [959, 0], [0, 375], [959, 375], [box.x - 2, box.y]]
        .every(([x, y]) => rgb565.readUInt16LE((y * 960 + x) * 2) === 0) && samplesShown(rgb565) >= 2;
      await waitFor('the panel with its line on the screen', async () => shown((await service.settledFrame()).rgb565),
        30000, 500);

      // Watch the screen for 13 s: every frame that shows one more sample
      // shows the previous line moved left by exactly one step.
      const seen = [];
      const t0 = Date.now();
      let last = await service.settledFrame();
      while (Date.now() - t0 < 13000) {
        await sleep(200);
        const now = await service.settledFrame();
        if (now.frames === last.frames) continue;
        const before = samplesShown(last.rgb565);
        const after = samplesShown(now.rgb565);
        seen.push(after - before);
        if (after === before + 1) {
          const from = lineStart(now.rgb565) - 3;
          let moved = 0;
          let differ = 0;
          for (let y = box.y; y < box.y + box.height; y++) {
            for (let x = Math.max(from, box.x); x < right - step - 3; x++) {
              const was = last.rgb565.readUInt16LE((y * 960 + x + step) * 2);
              if (now.rgb565.readUInt16LE((y * 960 + x) * 2) !== was) differ++;
              if (was !== 0) moved++;
            }
          }
          assert.equal(differ, 0, `the line moved left by ${step} px (${moved} line pixels compared)`);
          assert.ok(moved > 0);
        }
        last = now;
      }
      const added = seen.filter((d) => d === 1).length;
      assert.ok(seen.every((d) => d === 0 || d === 1), `one sample at a time: ${seen}`);
      assert.ok(added >= 5 && added <= 8, `${added} samples in 13 s at one per ${period} s: ${seen}`);

      // The preview of the stored panel draws the server's history: the same
      // picture as the screen between two samples.
      const preview565 = async () => {
        const r = await page.evaluate(async (body) => {
          const answer = await fetch('/preview_panel', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
          return { status: answer.status, data: Array.from(new Uint8Array(await answer.arrayBuffer())) };
        }, panel);
        return r.status === 200 ? toRgb565(decodePng(Buffer.from(r.data)).rgb) : null;
      };
      await waitFor('a preview equal to the screen', async () => {
        const screen = await service.settledFrame();
        const preview = await preview565();
        const again = await service.settledFrame();
        return preview && again.frames === screen.frames && preview.equals(screen.rgb565) && samplesShown(preview) >= 5;
      }, 20000, 600);
      assert.deepEqual(b.errors, [], 'no script errors');
    } finally {
      await b.close();
    }
  });
});
