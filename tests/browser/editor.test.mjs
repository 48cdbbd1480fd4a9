// The panel editor in headless chromium against the real service and the
// screen emulator: building, saving, reloading, exporting and importing a
// panel, the page languages, keyboard use, the exact preview against the frame
// the screen receives, and the editor's screenshots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  BASE, Service, decodePng, launchBrowser, login, makePng, toRgb565, waitFor,
} from './support/service.mjs';
import { openEditor, openEditorWithTelemetry, pickSource, saveSettings } from './support/editor.mjs';

const service = new Service();
const files = fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-browser-files-'));
const bgFile = path.join(files, 'wide.png');
const barFile = path.join(files, 'bar.png');
fs.writeFileSync(bgFile, makePng(800, 300, [20, 40, 90]));
fs.writeFileSync(barFile, makePng(200, 24, [230, 120, 0]));

before(async () => {
  await service.start();
});

after(async () => {
  await service.stop();
  fs.rmSync(files, { recursive: true, force: true });
});

describe('panel editor', { concurrency: false }, () => {
  let saved;

  test('builds a panel, saves it, finds it again after a reload, exports and imports it', async () => {
    const b = await launchBrowser();
    const { page } = b;
    const dialogs = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      d.accept();
    });
    try {
      await login(page);
      await openEditorWithTelemetry(page);

      await page.click('#add-panel');
      await page.fill('#panel-name', 'Dashboard');
      await page.check('#panel-checked');

      await page.click('#add-element');
      await pickSource(page, 'DATE_h_m_s_1');
      await page.click('#add-element');
      await page.selectOption('[data-field="mode"]', '3');
      await pickSource(page, 'cpu_percent');
      const [barChooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="upload-pic"]')]);
      await barChooser.setFiles(barFile);
      await page.waitForSelector('.el.mode-3 img');

      // Drag the clock text to a new place.
      const text = page.locator('.el.mode-1').first();
      await text.click();
      const box = await text.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2 + 60, { steps: 8 });
      await page.mouse.up();
      const x = Number(await page.inputValue('[data-field="x"]'));
      const y = Number(await page.inputValue('[data-field="y"]'));
      const scale = await page.evaluate(() => document.getElementById('stage').getBoundingClientRect().width / 960);
      assert.ok(Math.abs(x - (20 + 100 / scale)) <= 2, `x ${x} after a drag at scale ${scale}`);
      assert.ok(Math.abs(y - (20 + 60 / scale)) <= 2, `y ${y}`);

      // A background of the wrong size is warned about and used anyway.
      const stage = await page.locator('#stage').boundingBox();
      const [bgChooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.locator('#stage').dblclick({ position: { x: stage.width - 10, y: stage.height - 10 } }),
      ]);
      await bgChooser.setFiles(bgFile);
      await page.locator('.toast', { hasText: '图片尺寸必须为960×376像素' }).waitFor();

      // The exact preview shows the background before it is saved.
      await waitFor('the unsaved background in the exact preview', () => page.evaluate(() => {
        const img = document.getElementById('exact-img');
        if (document.getElementById('exact-card').hidden || !img.complete || img.naturalWidth !== 960) return false;
        const canvas = document.createElement('canvas');
        canvas.width = 960;
        canvas.height = 376;
        const g = canvas.getContext('2d');
        g.drawImage(img, 0, 0);
        const [r, gr, b] = g.getImageData(950, 370, 1, 1).data;
        return r === 20 && gr === 40 && b === 90;
      }), 15000, 250);

      await Promise.all([page.waitForEvent('load'), page.click('#save-btn')]);
      await page.locator('.toast', { hasText: '已保存。“Dashboard”已加入轮播，但屏幕目前不显示自定义面板。' }).waitFor();

      // After the reload the page shows what was saved, and the store holds it.
      const stored = service.storedPanels();
      assert.equal(stored.length, 1);
      saved = stored[0];
      assert.equal(saved.name, 'Dashboard');
      assert.equal(saved.checked, true);
      assert.match(saved.img, new RegExp(`^${saved.id}_[0-9a-f]{16}\\.png$`));
      assert.ok(fs.existsSync(path.join(service.data, 'img', saved.img)));
      const [clock, bar] = saved.sensor;
      assert.deepEqual([clock.mode, clock.type, clock.label, clock.x, clock.y], [1, 1, 'DATE_h_m_s_1', x, y]);
      assert.deepEqual([bar.mode, bar.type, bar.label, bar.label_name2], [3, 1, 'cpu_percent', '']);
      assert.match(bar.pic, new RegExp(`^${bar.id}_\\d+_[0-9a-f]{16}\\.png$`));
      assert.ok(fs.existsSync(path.join(service.data, 'img', bar.pic)));
      assert.equal(await page.inputValue('#panel-name'), 'Dashboard');
      assert.equal(await page.isChecked('#panel-checked'), true);
      assert.equal(await page.locator('#element-list [data-element]').count(), 2);
      assert.equal(Number(await page.inputValue('[data-field="x"]')), x);
      assert.equal(await page.locator('.el.mode-3 img').getAttribute('src'), `/img/${encodeURIComponent(bar.pic)}`);

      // Export downloads the archive; importing it gives a second panel with new ids.
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-link')]);
      assert.equal(download.suggestedFilename(), 'Dashboard_linux.zip');
      const zip = path.join(files, 'Dashboard_linux.zip');
      await download.saveAs(zip);
      await Promise.all([page.waitForEvent('load'), page.setInputFiles('#import-file', zip)]);
      await page.locator('.toast', { hasText: '导入成功' }).waitFor();
      const both = service.storedPanels();
      assert.equal(both.length, 2);
      const copy = both[1];
      assert.equal(copy.name, 'Dashboard');
      assert.match(copy.id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
      assert.notEqual(copy.id, saved.id);
      assert.deepEqual(copy.sensor.map((e) => e.label), ['DATE_h_m_s_1', 'cpu_percent']);
      copy.sensor.forEach((e, i) => assert.notEqual(e.id, saved.sensor[i].id));
      assert.equal(await page.locator('#panel-list button.select').count(), 2);
      // Same stored name, told apart in the list.
      const listed = await page.locator('#panel-list button.select').allTextContents();
      assert.equal(new Set(listed).size, 2, `the two panels look alike: ${listed}`);
      assert.ok(listed.every((text) => text.startsWith('Dashboard')), `${listed}`);

      // The page follows the language chosen on the settings page.
      for (const [lang, tag, saveText] of [[1, 'en', 'Save panels'], [2, 'ja', 'パネルを保存'], [0, 'zh-CN', '保存面板']]) {
        await saveSettings(page, { language: String(lang) });
        await openEditor(page);
        assert.equal(await page.getAttribute('html', 'lang'), tag);
        assert.equal((await page.textContent('#save-btn')).trim(), saveText);
      }
      assert.deepEqual(b.errors, [], 'no script errors');
      assert.deepEqual(b.foreign, [], 'no request leaves the service');
      assert.deepEqual(dialogs, []);
    } finally {
      await b.close();
    }
  });

  test('works from the keyboard alone, and every control has a label', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      await openEditor(page);
      const unlabelled = await page.evaluate(() => [...document.querySelectorAll('button, input, select, a[href], [tabindex="0"]')]
        .filter((el) => !el.hidden && el.type !== 'file' && el.offsetParent !== null)
        .filter((el) => {
          const name = el.getAttribute('aria-label') || (el.labels && [...el.labels].map((l) => l.textContent).join('')) ||
            el.textContent || el.getAttribute('title') || el.getAttribute('aria-labelledby');
          return !name || !name.trim();
        }).map((el) => el.outerHTML.slice(0, 80)));
      assert.deepEqual(unlabelled, []);

      const before = service.storedPanels()[0].sensor.length;
      // Tab to "add item", press Enter: the new item is selected and focused on the preview.
      await page.locator('#panel-list button.select').first().focus();
      await page.keyboard.press('Enter');
      for (let i = 0; i < 40; i++) {
        if (await page.evaluate(() => document.activeElement && document.activeElement.id === 'add-element')) break;
        await page.keyboard.press('Tab');
      }
      assert.equal(await page.evaluate(() => document.activeElement.id), 'add-element');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('el')), true);
      const x0 = Number(await page.inputValue('[data-field="x"]'));
      const y0 = Number(await page.inputValue('[data-field="y"]'));
      for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('ArrowUp');
      await Promise.all([page.waitForEvent('load'), page.keyboard.press('Control+s')]);
      const panel = service.storedPanels()[0];
      assert.equal(panel.sensor.length, before + 1);
      const added = panel.sensor[panel.sensor.length - 1];
      assert.deepEqual([added.x, added.y], [x0 + 5, y0 + 9]);

      // Selecting from the item list and moving down the drawing order.
      await page.locator('#element-list [data-element]').first().focus();
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-current')), 'true');

      // The GET API source asks for its address, key path and interval.
      await page.locator('#element-list [data-element]').last().click();
      assert.equal(await page.isVisible('#api-fields'), false);
      await pickSource(page, 'get_api');
      assert.equal(await page.isVisible('#api-fields'), true);
      await page.fill('[data-field="url"]', 'http://127.0.0.1:9/state.json');
      await page.fill('[data-field="data"]', 'sensors.0.value');
      await page.fill('[data-field="interval"]', '30');
      await Promise.all([page.waitForEvent('load'), page.click('#save-btn')]);
      const api = service.storedPanels()[0].sensor.at(-1);
      assert.deepEqual([api.type, api.label, api.url, api.data, api.interval],
        [6, 'get_api', 'http://127.0.0.1:9/state.json', 'sensors.0.value', 30]);
    } finally {
      await b.close();
    }
  });

  test('reorders items by dragging and asks before leaving unsaved changes', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      await openEditor(page);
      await page.locator('#panel-list button.select').first().click();
      await page.click('#add-element');
      const order = () => page.locator('#element-list [data-element]').evaluateAll(
        (buttons) => buttons.map((button) => button.getAttribute('data-element')));
      const before = await order();
      assert.equal(before.length, 4, `${before}`);
      // The last item dropped on the third: the first two (used by the next test) stay.
      const rows = page.locator('#element-list li');
      await rows.nth(3).dragTo(rows.nth(2));
      const after = await order();
      assert.deepEqual(after, [before[0], before[1], before[3], before[2]]);
      assert.equal(await page.isVisible('#dirty'), true);

      // Leaving now asks; staying keeps the page and the change.
      const asked = [];
      page.on('dialog', (d) => {
        asked.push(d.type());
        d.dismiss();
      });
      await page.click('a[href="/config"]');
      await waitFor('the question before leaving', () => asked.length > 0, 10000, 100);
      assert.deepEqual(asked, ['beforeunload']);
      assert.equal(page.url(), `${BASE}/custom_panel`);
      assert.deepEqual(await order(), after);

      // Saved, the new order is stored and leaving asks nothing.
      await Promise.all([page.waitForEvent('load'), page.click('#save-btn')]);
      assert.deepEqual(service.storedPanels()[0].sensor.map((e) => e.id), after);
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('a[href="/config"]')]);
      assert.deepEqual(asked, ['beforeunload']);
      assert.deepEqual(b.errors, [], 'no script errors');
    } finally {
      await b.close();
    }
  });

  test('the exact preview is the frame the screen receives', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      // Only custom panels rotate, and only a panel with values that stay put.
      await saveSettings(page, { customPanel: 'True' });
      const stored = service.storedPanels();
      const bar = stored[0].sensor[1];
      const steady = {
        id: 'steady', name: 'Steady', checked: true, img: stored[0].img,
        sensor: [
          { ...stored[0].sensor[0], label: 'DATE_y_m_d_2', x: 40, y: 30, fontSize: 36, width: 300, height: 60 },
          { ...bar, type: 1, label: 'DATE_year', minValue: 2000, maxValue: 2100, x: 40, y: 200 },
        ],
      };
      const panels = [...stored.map((p) => ({ ...p, checked: false })), steady];
      const saveAnswer = await page.evaluate(async (body) => {
        const r = await fetch('/save_custom_panels', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
        return r.status;
      }, { panels });
      assert.equal(saveAnswer, 200);

      const preview = await page.evaluate(async (panel) => {
        const r = await fetch('/preview_panel', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(panel) });
        const bytes = new Uint8Array(await r.arrayBuffer());
        return { status: r.status, type: r.headers.get('content-type'), data: Array.from(bytes) };
      }, steady);
      assert.equal(preview.status, 200);
      assert.equal(preview.type, 'image/png');
      const png = decodePng(Buffer.from(preview.data));
      assert.deepEqual([png.width, png.height], [960, 376]);
      const wanted = toRgb565(png.rgb);
      await waitFor('the screen to show the steady panel', async () => wanted.equals(await service.screenFrame565()), 30000, 500);

      // The mirror answers the frame last sent.
      const mirror = await page.request.get(`${BASE}/screen_frame`);
      assert.equal(mirror.status(), 200);
      assert.ok(toRgb565(decodePng(await mirror.body()).rgb).equals(wanted));

      // The settings page shows the mirror.
      await page.goto(`${BASE}/config`);
      await page.waitForFunction(() => {
        const img = document.getElementById('screen-mirror');
        return !document.getElementById('mirror-card').hidden && img.complete && img.naturalWidth === 960;
      }, null, { timeout: 10000 });

      // Without a login: no preview, no mirror.
      const anonymous = await fetch(`${BASE}/preview_panel`, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
      assert.equal(anonymous.status, 403);
      const anonymousMirror = await fetch(`${BASE}/screen_frame`, { redirect: 'manual' });
      assert.notEqual(anonymousMirror.status, 200);

      // A burst of previews is cut short.
      const statuses = await page.evaluate(async (panel) => Promise.all(Array.from({ length: 20 }, () =>
        fetch('/preview_panel', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(panel) })
          .then((r) => r.status))), steady);
      assert.ok(statuses.includes(429), `statuses ${statuses}`);
      assert.ok(statuses.includes(200));
    } finally {
      await b.close();
    }
  });

  test('screenshots at 1440 x 900 and 1024 x 768 show nothing overlapping or cut off', async () => {
    for (const [width, height] of [[1440, 900], [1024, 768]]) {
      const b = await launchBrowser({ width, height });
      const { page } = b;
      try {
        await login(page);
        await openEditor(page);
        await page.locator('#panel-list button.select', { hasText: 'Dashboard' }).first().click();
        await page.locator('#element-list [data-element]').first().click();
        await page.waitForTimeout(800);
        const layout = await page.evaluate(() => {
          const rect = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
          return {
            scrollWidth: document.documentElement.scrollWidth,
            regions: ['.topbar', '.sidebar', '.center', '.inspector'].map(rect),
            clipped: [...document.querySelectorAll('button, label, h1, h2, .btn')].filter((el) => el.offsetParent !== null)
              .filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflow !== 'visible' && !el.closest('.item-list'))
              .map((el) => el.outerHTML.slice(0, 60)),
          };
        });
        assert.ok(layout.scrollWidth <= width, `no horizontal scrolling at ${width}`);
        const [top, left, center, right] = layout.regions;
        assert.ok(top.bottom <= left.top && top.bottom <= center.top && top.bottom <= right.top);
        assert.ok(left.right <= center.left && center.right <= right.left, `columns side by side at ${width}`);
        assert.ok(right.right <= width);
        assert.deepEqual(layout.clipped, []);
        // CASESCREEN_SCREENSHOTS_DIR=$PWD/docs refreshes the screenshots kept in the repository.
        const shots = process.env.CASESCREEN_SCREENSHOTS_DIR || files;
        fs.mkdirSync(shots, { recursive: true });
        await page.screenshot({ path: path.join(shots, `editor-${width}x${height}.png`) });
      } finally {
        await b.close();
      }
    }
  });
});
