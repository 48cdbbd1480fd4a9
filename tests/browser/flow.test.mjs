// The editor's save flow in headless chromium against the real service and the
// screen emulator: a new panel reaching the screen with one click on the
// editor's offer, what a save says, Ctrl+S, focus after a save and after a
// delete, numbered names for panels without one, and export before a save.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Service, launchBrowser, login, makePng, toRgb565, waitFor } from './support/service.mjs';
import { openEditor, saveSettings } from './support/editor.mjs';

const service = new Service();
const files = fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-flow-files-'));
const COLOUR = [200, 30, 160];
const backgroundFile = path.join(files, 'background.png');
fs.writeFileSync(backgroundFile, makePng(960, 376, COLOUR));

const settings = () => JSON.parse(fs.readFileSync(path.join(service.data, 'Deriziz3.json'), 'utf8')).setup;
const activeId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const activeAttr = (page, name) => page.evaluate((n) => document.activeElement && document.activeElement.getAttribute(n), name);
const lastToast = (page) => page.locator('#toasts .toast').last();

// Saves with the button or the keys and waits for the page to come back.
async function saveWith(page, how) {
  await Promise.all([page.waitForEvent('load'), how === 'keys' ? page.keyboard.press('Control+s') : page.click('#save-btn')]);
  await page.waitForSelector('#toasts .toast');
}

before(async () => {
  await service.start();
});

after(async () => {
  await service.stop();
  fs.rmSync(files, { recursive: true, force: true });
});

describe('editor save flow', { concurrency: false }, () => {
  test('a new panel reaches the screen with one click on the offer after its save', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      assert.equal(settings().customPanel, false);
      await openEditor(page);

      // A new panel starts in the rotation, with a numbered name.
      await page.click('#add-panel');
      assert.equal(await page.isChecked('#panel-checked'), true);
      assert.equal(await page.inputValue('#panel-name'), '面板 1');
      await page.fill('#panel-name', 'Flow');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#bg-upload')]);
      await chooser.setFiles(backgroundFile);
      await waitFor('the background in the layout view', () => page.evaluate(() =>
        document.getElementById('stage').style.backgroundImage.startsWith('url("data:image/png')));

      await saveWith(page, 'button');
      assert.equal((await lastToast(page).locator('span').textContent()),
        '已保存。“Flow”已加入轮播，但屏幕目前不显示自定义面板。');
      assert.equal(await activeId(page), 'save-btn', 'focus stays on the save button after the reload');
      const offer = page.locator('#show-panels');
      assert.equal((await offer.textContent()).trim(), '在屏幕上显示自定义面板');
      assert.equal(await page.getAttribute('#toasts', 'aria-live'), 'polite');
      assert.equal(settings().customPanel, false);

      // One click: the settings are written as the settings page writes them.
      await offer.click();
      await page.locator('#toasts .toast', { hasText: '屏幕现在显示自定义面板' }).waitFor();
      // The shipped settings show the default theme's two panels first, five seconds each.
      assert.equal(await lastToast(page).locator('span').textContent(),
        '屏幕现在显示自定义面板：“Flow”排在第 3 位（共 3 个面板），每次显示 5 秒。');
      assert.equal(await offer.count(), 0, 'the offer is gone once taken');
      assert.equal(await activeId(page), 'save-btn');
      const now = settings();
      assert.equal(now.customPanel, true);
      assert.equal(now.theme, 0);
      assert.equal(now.controlParams, true);

      // The emulator's screen shows the panel's background after the two built-in panels.
      const colour = toRgb565(Buffer.from(COLOUR)).readUInt16LE(0);
      const points = [[40, 40], [480, 200], [900, 360], [10, 370], [950, 30]];
      await waitFor('the new panel on the screen', async () => {
        const frame = (await service.settledFrame()).rgb565;
        return points.every(([x, y]) => frame.readUInt16LE((y * 960 + x) * 2) === colour);
      }, 40000, 300);
      assert.deepEqual(b.errors, [], 'no script errors');
      assert.deepEqual(b.foreign, [], 'no request leaves the service');
    } finally {
      await b.close();
    }
  });

  test('a save says where the panel shows, Ctrl+S says the same, and focus stays where it was', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      await saveSettings(page, { customPanel: 'True', switchTime: '12', language: '1' });
      await openEditor(page);
      const stored = service.storedPanels();
      assert.equal(stored.length, 1);

      // Ctrl+S from an item's field: the message, read out by the live region, and focus back in that field.
      await page.click('#add-element');
      await page.locator('[data-field="x"]').focus();
      // While the save is on its way the page says so.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route('**/save_custom_panels', async (route) => {
        await held;
        await route.continue();
      });
      await page.keyboard.press('Control+s');
      await page.locator('#toasts .toast', { hasText: 'Saving…' }).waitFor();
      assert.equal(await page.getAttribute('#save-btn', 'aria-busy'), 'true');
      await Promise.all([page.waitForEvent('load'), release()]);
      await page.unroute('**/save_custom_panels');
      await page.waitForSelector('#toasts .toast');
      assert.equal(await lastToast(page).locator('span').textContent(),
        'Saved. “Flow” is in the screen\'s rotation: panel 1 of 1, shown for 12 s each time.');
      assert.equal(await page.getAttribute('#toasts', 'role'), 'status');
      assert.equal(await activeAttr(page, 'data-field'), 'x');
      assert.equal(service.storedPanels()[0].sensor.length, 1);
      assert.equal(await page.locator('#show-panels').count(), 0, 'no offer while custom panels are shown');

      // Taken out of the rotation: the message says so and what to do.
      await page.locator('#panel-checked').focus();
      await page.keyboard.press('Space');
      await saveWith(page, 'keys');
      assert.equal(await lastToast(page).locator('span').textContent(),
        'Saved. “Flow” is not in the rotation, so the screen does not show it: tick “In rotation” and save again.');
      assert.equal(await activeId(page), 'panel-checked');
      assert.equal(service.storedPanels()[0].checked, false);
      assert.equal((await page.textContent('#save-btn')).trim(), 'Save panels');
      assert.deepEqual(b.errors, [], 'no script errors');
    } finally {
      await b.close();
    }
  });

  test('focus moves to the next item after a delete, else the one before, else the add button', async () => {
    const b = await launchBrowser();
    const { page } = b;
    page.on('dialog', (d) => d.accept());
    try {
      await login(page);
      await saveSettings(page, { customPanel: 'True', language: '1' });
      await openEditor(page);
      await page.click('#add-panel');
      for (let i = 0; i < 3; i++) await page.click('#add-element');
      const ids = await page.locator('#element-list [data-element]').evaluateAll((nodes) => nodes.map((n) => n.dataset.element));
      assert.equal(ids.length, 3);
      const deleteItem = (i) => page.locator('#element-list li').nth(i).locator('button.danger').click();
      const steps = [
        { remove: 1, focused: ids[2] },  // the middle one: the item that took its place
        { remove: 1, focused: ids[0] },  // the last one: the one before
        { remove: 0, focused: null },    // the only one: the add button
      ];
      for (const step of steps) {
        await deleteItem(step.remove);
        if (step.focused) assert.equal(await activeAttr(page, 'data-element'), step.focused);
        else assert.equal(await activeId(page), 'add-element');
      }

      // Panels likewise: the new panel is the last; deleting it focuses the one before, then "new panel".
      const panels = await page.locator('#panel-list [data-panel]').evaluateAll((nodes) => nodes.map((n) => n.dataset.panel));
      assert.equal(panels.length, 2);
      await page.click('#delete-panel');
      assert.equal(await activeAttr(page, 'data-panel'), panels[0]);
      await page.click('#delete-panel');
      assert.equal(await activeId(page), 'add-panel');
      assert.deepEqual(b.errors, [], 'no script errors');
    } finally {
      await b.close();
    }
  });

  test('panels without a name get numbered ones, and an unsaved panel says how to export it', async () => {
    const b = await launchBrowser();
    const { page } = b;
    page.on('dialog', (d) => d.accept());
    try {
      await login(page);
      for (const [lang, text] of [['1', 'Save the panel first, then export it.'], ['2', '先にパネルを保存してから、エクスポートしてください。'],
        ['0', '请先保存面板，再导出。']]) {
        await saveSettings(page, { customPanel: 'True', language: lang });
        await openEditor(page);
        await page.click('#add-panel');
        await page.click('#export-link');
        await page.locator('#toasts .toast', { hasText: text }).waitFor();
      }

      // Stored: one panel "Flow"; two new ones are numbered from the smallest free number.
      await page.click('#add-panel');
      assert.deepEqual(await page.locator('#panel-list .label').allTextContents(), ['Flow', '面板 1', '面板 2']);
      await page.click('#panel-list [data-panel] >> nth=1');
      await page.fill('#panel-name', 'Disks');
      // A name cleared and left gets the smallest free number again.
      await page.click('#panel-list [data-panel] >> nth=2');
      await page.fill('#panel-name', '');
      await page.press('#panel-name', 'Tab');
      assert.equal(await page.inputValue('#panel-name'), '面板 1');
      // A name of blanks is numbered when saved.
      await page.click('#panel-list [data-panel] >> nth=1');
      await page.fill('#panel-name', '   ');
      await saveWith(page, 'button');
      assert.deepEqual(service.storedPanels().map((p) => p.name), ['Flow', '面板 2', '面板 1']);
      assert.deepEqual(await page.locator('#panel-list .label').allTextContents(), ['Flow', '面板 2', '面板 1']);
      assert.deepEqual(b.errors, [], 'no script errors');
    } finally {
      await b.close();
    }
  });
});
