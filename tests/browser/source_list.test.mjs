// The editor's data-source list: one Tab stop moved with the arrow keys,
// names and groups in the page's language with the raw key beneath, date
// patterns of that language, and a panel built and saved with the keyboard alone.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Service, launchBrowser, login, waitFor } from './support/service.mjs';
import { openEditor, openEditorWithTelemetry, saveSettings } from './support/editor.mjs';

const service = new Service();

before(async () => {
  await service.start();
});

after(async () => {
  await service.stop();
});

const CJK = /[\u3040-\u30ff\u3400-\u9fff]/;

async function active(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return {
      id: el.id, role: el.getAttribute('role'), field: el.dataset.field || '', index: el.dataset.index || '',
      key: el.querySelector('.opt-key')?.textContent || '', name: el.querySelector('.opt-name')?.textContent || '',
    };
  });
}

// Presses Tab until `wanted` holds for the focused element; fails after `limit` presses.
async function tabTo(page, what, wanted, limit = 60) {
  for (let i = 0; i < limit; i++) {
    if (wanted(await active(page))) return i;
    await page.keyboard.press('Tab');
  }
  assert.fail(`${what} not reached in ${limit} Tab presses; at ${JSON.stringify(await active(page))}`);
}

describe('data-source list', { concurrency: false }, () => {
  test('a panel is built and saved with the keyboard alone, the list taking one Tab stop', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      await saveSettings(page, { language: '1' });
      await openEditorWithTelemetry(page);

      await tabTo(page, 'Add panel', (a) => a.id === 'add-panel');
      await page.keyboard.press('Enter');
      await tabTo(page, 'the panel name', (a) => a.id === 'panel-name');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('Keyboard panel');
      await tabTo(page, 'Add item', (a) => a.id === 'add-element');
      await page.keyboard.press('Enter');

      // Tab reaches the list once, and the next Tab leaves it.
      await tabTo(page, 'the source list', (a) => a.role === 'option');
      await page.keyboard.press('Tab');
      assert.notEqual((await active(page)).role, 'option', 'a second Tab stop in the source list');
      await page.keyboard.press('Shift+Tab');
      assert.equal((await active(page)).role, 'option');
      assert.equal(await page.locator('#catalogue [role="option"][tabindex="0"]').count(), 1);

      // Home, End and the arrow keys move; the last option and the first stay where they are.
      await page.keyboard.press('End');
      const last = await active(page);
      await page.keyboard.press('ArrowDown');
      assert.equal((await active(page)).index, last.index);
      await page.keyboard.press('Home');
      const first = await active(page);
      await page.keyboard.press('ArrowUp');
      assert.equal((await active(page)).index, first.index);
      assert.notEqual(first.index, last.index);

      // Down to the CPU usage, written in English with its raw key beneath.
      let at = first;
      for (let i = 0; i < 200 && at.key !== 'cpu_percent'; i++) {
        await page.keyboard.press('ArrowDown');
        at = await active(page);
      }
      assert.equal(at.key, 'cpu_percent');
      assert.equal(at.name, 'CPU usage');

      // The focus ring is drawn inside the option, and the option is fully in view, not under a heading.
      const ring = await page.evaluate(() => {
        const option = document.activeElement;
        const list = document.getElementById('catalogue').getBoundingClientRect();
        const r = option.getBoundingClientRect();
        const style = getComputedStyle(option);
        const centre = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return {
          inside: r.top >= list.top && r.bottom <= list.bottom && r.left >= list.left && r.right <= list.right,
          drawn: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0,
          within: parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth) <= 0,
          uncovered: option.contains(centre),
        };
      });
      assert.deepEqual(ring, { inside: true, drawn: true, within: true, uncovered: true });

      // Typed letters jump by name; Enter picks.
      await page.keyboard.type('GPU');
      assert.match((await active(page)).name, /^GPU/);
      for (let i = 0; i < 200 && (await active(page)).key !== 'cpu_percent'; i++) await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('#catalogue [aria-selected="true"] .opt-key').textContent(), 'cpu_percent');
      assert.equal((await active(page)).key, 'cpu_percent', 'the focus stays on the picked option');

      // The search field narrows the list and the arrow key goes on into it.
      await page.keyboard.press('Shift+Tab');
      assert.equal((await active(page)).id, 'source-search');
      await page.keyboard.type('temperature');
      await page.keyboard.press('ArrowDown');
      const found = await active(page);
      assert.equal(found.role, 'option');
      assert.match(found.name, /temperature/i);

      await tabTo(page, 'the font size', (a) => a.field === 'fontSize');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('22');
      await page.keyboard.press('Control+s');
      const saved = await waitFor('the saved panel', () => service.storedPanels().find((p) => p.name === 'Keyboard panel'),
        10000, 100);
      assert.equal(saved.sensor.length, 1);
      const item = saved.sensor[0];
      assert.deepEqual([item.type, item.label, item.label_name2, item.fontSize, item.itemName],
        [1, 'cpu_percent', '', 22, 'CPU usage']);
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  test('names, groups and date patterns follow the page language', async () => {
    const b = await launchBrowser();
    const { page } = b;
    page.on('dialog', (d) => d.accept());  // leaving the unsaved item of each language
    try {
      await login(page);
      const expectations = [
        { language: '0', time: 'hh时mm分ss秒', notTime: 'hh時mm分ss秒', group: '日期和时间' },
        { language: '1', time: 'hh:mm:ss', notTime: 'hh时mm分ss秒', group: 'Date and time' },
        { language: '2', time: 'hh時mm分ss秒', notTime: 'hh时mm分ss秒', group: '日付と時刻' },
      ];
      for (const want of expectations) {
        await saveSettings(page, { language: want.language });
        await waitFor('the memory snapshot in the catalogue', async () => {
          await openEditor(page);
          return page.evaluate(() => JSON.parse(document.getElementById('page-data').textContent)
            .system_options.some((o) => o.type === 7 && o.label === 'total'));
        }, 30000, 1000);
        if (!(await page.locator('#panel-list button.select').count())) await page.click('#add-panel');
        await page.locator('#panel-list button.select').first().click();
        await page.click('#add-element');
        const list = await page.evaluate(() => [...document.querySelectorAll('#catalogue [role="group"]')].map((g) => ({
          label: document.getElementById(g.getAttribute('aria-labelledby')).textContent,
          options: [...g.querySelectorAll('[role="option"]')].map((o) => ({
            name: o.querySelector('.opt-name').textContent, key: o.querySelector('.opt-key').textContent,
            value: o.querySelector('.opt-value').textContent,
          })),
        })));
        const dates = list.find((g) => g.label === want.group);
        assert.ok(dates, `${want.language}: ${list.map((g) => g.label)}`);
        const names = dates.options.map((o) => o.name);
        assert.ok(names.includes(want.time), `${want.language}: ${names}`);
        assert.ok(!names.includes(want.notTime), `${want.language}: ${names}`);
        // The date group comes last; options never repeat their group.
        assert.equal(list.at(-1).label, want.group);
        if (want.language === '1') {
          for (const g of list) {
            assert.ok(!CJK.test(g.label), g.label);
            for (const o of g.options) assert.ok(!CJK.test(o.name), `${o.name} (${o.key})`);
          }
          const memory = list.find((g) => g.label === 'Memory').options.find((o) => o.key === 'total');
          assert.match(memory.value, /^\d+\.\d (MB|GB)$/, memory.value);
        }
      }
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });
});
