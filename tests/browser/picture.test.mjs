// Picture-by-value elements in the panel editor, in headless chromium against
// the real service: rows of conditions and pictures built in the form, the
// layout view's sketch, the rows and their pictures through save and reload,
// and on the emulator's screen the picture swapping as the clock's seconds
// cross from one row into the next, with only the picture's blocks sent.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Service, launchBrowser, login, makePng, sleep, waitFor } from './support/service.mjs';
import { openEditor, pickSource, saveAndReload, saveSettings } from './support/editor.mjs';

const service = new Service();
const files = fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-picture-files-'));
// 40 x 40 pictures; makePng shades the green of the top 20 rows, so the
// screen is read below them.
const redFile = path.join(files, 'red.png');
const blueFile = path.join(files, 'blue.png');
const RED_565 = 0xf800;
const BLUE_565 = 0x001f;
// The packets of a whole frame: every block of the screen.
const FULL_FRAME_PACKETS = 15360;

before(async () => {
  fs.writeFileSync(redFile, makePng(40, 40, [255, 0, 0]));
  fs.writeFileSync(blueFile, makePng(40, 40, [0, 0, 255]));
  await service.start();
});

after(async () => {
  await service.stop();
  fs.rmSync(files, { recursive: true, force: true });
});

async function uploadRowPicture(page, row, file) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.click(`[data-row="${row}"] [data-action="upload-row-pic"]`),
  ]);
  await chooser.setFiles(file);
  await page.waitForSelector(`[data-row="${row}"] img.thumb[src^="data:image/png"]`);
}

describe('picture-by-value elements', { concurrency: false }, () => {
  test('rows built in the editor are saved with their pictures and swap on the screen as the value crosses them', async () => {
    const b = await launchBrowser();
    const { page } = b;
    page.on('dialog', (d) => d.accept());
    const box = { x: 100, y: 80, size: 40 };
    try {
      await login(page);
      await openEditor(page);
      await page.click('#add-panel');
      await page.fill('#panel-name', 'Lamp');
      await page.check('#panel-checked');
      await page.click('#add-element');
      await page.selectOption('[data-field="mode"]', '6');
      await pickSource(page, 'DATE_second');
      await page.fill('[data-field="x"]', String(box.x));
      await page.fill('[data-field="y"]', String(box.y));

      // The first row is the last: it may be "otherwise". Rows added later go before it.
      await page.click('[data-action="add-row"]');
      await page.selectOption('[data-row="0"] [data-part="condition"]', 'otherwise');
      await uploadRowPicture(page, 0, blueFile);
      const limits = [14, 29, 44];
      for (const [i, limit] of limits.entries()) {
        await page.click('[data-action="add-row"]');
        await page.fill(`[data-row="${i}"] [data-part="upTo"]`, String(limit));
        await uploadRowPicture(page, i, i % 2 === 0 ? redFile : blueFile);
      }
      const offered = await page.locator('[data-row="0"] [data-part="condition"] option').evaluateAll(
        (options) => options.map((o) => o.value));
      assert.deepEqual(offered, ['upTo', 'equals'], 'only the last row may be "otherwise"');
      assert.equal(await page.inputValue(`[data-row="${limits.length}"] [data-part="condition"]`), 'otherwise');

      // The layout view shows the picture of the row the sample value fits, at its own size.
      const sample = Number(await page.evaluate(() => document.querySelector('.source-value')?.textContent));
      const sketch = await page.locator('.el.mode-6').evaluate((node) => {
        const img = node.querySelector('img');
        return { left: node.style.left, top: node.style.top, width: img && img.naturalWidth, src: img && img.src };
      });
      assert.deepEqual([sketch.left, sketch.top, sketch.width], [`${box.x}px`, `${box.y}px`, box.size]);
      assert.ok(sketch.src.startsWith('data:image/png'), 'an unsaved picture');
      assert.ok(Number.isFinite(sample));

      // Every control of the rows has a name.
      const unlabelled = await page.evaluate(() => [...document.querySelectorAll('.picture-list button, .picture-list input, .picture-list select')]
        .filter((el) => {
          const name = el.getAttribute('aria-label') || (el.labels && [...el.labels].map((l) => l.textContent).join('')) ||
            el.textContent || el.getAttribute('title');
          return !name || !name.trim();
        }).map((el) => el.outerHTML.slice(0, 80)));
      assert.deepEqual(unlabelled, []);

      // The exact preview draws the row the value fits now, from the pictures not saved yet.
      await waitFor('an unsaved row picture in the exact preview', () => page.evaluate(({ x, y }) => {
        const img = document.getElementById('exact-img');
        if (document.getElementById('exact-card').hidden || !img.complete || img.naturalWidth !== 960) return false;
        const canvas = document.createElement('canvas');
        canvas.width = 960;
        canvas.height = 376;
        const g = canvas.getContext('2d');
        g.drawImage(img, 0, 0);
        const [r, gr, bl] = g.getImageData(x, y, 1, 1).data;
        return (r === 255 && gr === 0 && bl === 0) || (r === 0 && gr === 0 && bl === 255);
      }, { x: box.x + 20, y: box.y + 30 }), 15000, 250);

      await saveAndReload(page);
      const [panel] = service.storedPanels();
      const [lamp] = panel.sensor;
      assert.deepEqual([lamp.mode, lamp.type, lamp.label, lamp.x, lamp.y], [6, 1, 'DATE_second', box.x, box.y]);
      assert.deepEqual(lamp.pictures.map((r) => r.upTo ?? 'otherwise'), [...limits, 'otherwise']);
      lamp.pictures.forEach((row, i) => {
        assert.match(row.pic, new RegExp(`^${lamp.id}_${i + 1}_\\d+_[0-9a-f]{16}\\.png$`));
        assert.ok(fs.existsSync(path.join(service.data, 'img', row.pic)), row.pic);
      });
      assert.ok(lamp.pictures.every((row) => !('picData' in row)));

      // After the reload the form shows the stored rows.
      assert.equal(await page.locator('.picture-list-row').count(), 4);
      assert.equal(await page.inputValue('[data-row="1"] [data-part="upTo"]'), '29');
      assert.equal(await page.locator('[data-row="3"] img.thumb').getAttribute('src'),
        `/img/${encodeURIComponent(lamp.pictures[3].pic)}`);

      // On the screen: red for seconds 0-14 and 30-44, blue otherwise. Each
      // showing of a panel begins with a whole frame; shown for 60 s, at most
      // one of the swaps 15 s apart falls on such a frame.
      await saveSettings(page, { customPanel: 'True', switchTime: '60' });
      const at = (rgb565, x, y) => rgb565.readUInt16LE((y * 960 + x) * 2);
      const shown = (rgb565) => at(rgb565, box.x + 20, box.y + 30);
      const outsideIsBlank = (rgb565) => {
        for (let y = 0; y < 376; y += 3) {
          for (let x = 0; x < 960; x += 3) {
            const inside = x >= box.x && x < box.x + box.size && y >= box.y && y < box.y + box.size;
            if (!inside && at(rgb565, x, y) !== 0) return false;
          }
        }
        return true;
      };
      await waitFor('the panel on the screen', async () => {
        const frame = (await service.settledFrame()).rgb565;
        return [RED_565, BLUE_565].includes(shown(frame)) && outsideIsBlank(frame);
      }, 30000, 300);

      // Watch until each picture has followed the other once, and one swap was
      // seen alone in its frame within a showing.
      const swaps = [];
      const alone = (s) => s.packets !== null && s.packets < FULL_FRAME_PACKETS;
      let last = await service.settledFrame();
      const t0 = Date.now();
      while ((swaps.length < 2 || !swaps.some(alone)) && Date.now() - t0 < 75000) {
        await sleep(150);
        const now = await service.settledFrame();
        if (now.frames === last.frames) continue;
        const stats = await service.emulatorStats();
        if (shown(now.rgb565) !== shown(last.rgb565)) {
          assert.ok([RED_565, BLUE_565].includes(shown(now.rgb565)), `a whole picture, not ${shown(now.rgb565)}`);
          assert.ok(outsideIsBlank(now.rgb565), 'nothing else on the screen changed');
          // The frame that swapped it, when it is the only one since: the picture's blocks only.
          const only = now.frames === last.frames + 1 && stats.frames === now.frames;
          swaps.push({ to: shown(now.rgb565), packets: only ? stats.last_frame.packets : null });
        }
        last = now;
      }
      assert.ok(swaps.length >= 2, `two swaps: ${JSON.stringify(swaps)}`);
      swaps.slice(1).forEach((s, i) => assert.notEqual(s.to, swaps[i].to));
      const counted = swaps.filter(alone);
      assert.ok(counted.length > 0, `a swap seen alone in its frame within a showing: ${JSON.stringify(swaps)}`);
      // 40 rows of 80 bytes: at most three 47-byte blocks each, and the frame's own start and end.
      for (const s of counted) assert.ok(s.packets > 0 && s.packets <= 40 * 3 + 4, `${s.packets} packets for the swap`);

      // The kind's name in the three page languages.
      for (const [lang, name] of [[1, 'Picture by value'], [2, '値で切り替わる画像'], [0, '按值切换图片']]) {
        await saveSettings(page, { language: String(lang), customPanel: 'True', switchTime: '60' });
        await openEditor(page);
        assert.equal((await page.textContent('[data-field="mode"] option[value="6"]')).trim(), name);
      }
      assert.deepEqual(b.errors, [], 'no script errors');
    } finally {
      await b.close();
    }
  });
});
