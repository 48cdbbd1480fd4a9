// The admin for every user: the login, settings and editor pages in each page
// language checked by axe-core, at phone width with every control reachable,
// and the tasks "log in" and "change a setting and save" with the keyboard alone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BASE, PASSWORD, Service, launchBrowser, login, makePng } from './support/service.mjs';
import { openEditor, pickSource, saveAndReload, saveSettings } from './support/editor.mjs';
import { coveredControls, focusRingProblem, seriousViolations } from './support/checks.mjs';

const service = new Service();
const shots = process.env.CASESCREEN_SCREENSHOTS_DIR || fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-access-'));
const PHONE = { width: 390, height: 844 };
const LANGUAGES = [[0, 'zh-CN'], [1, 'en'], [2, 'ja']];

function storedSetup() {
  return JSON.parse(fs.readFileSync(path.join(service.data, 'Deriziz3.json'), 'utf8')).setup;
}

// Opens the editor on the panel "Phone" with its one item selected, so the
// inspector, the layout view and the exact preview all show.
async function openPanelWithItem(page) {
  await openEditor(page);
  await page.locator('#panel-list button.select', { hasText: 'Phone' }).first().click();
  await page.locator('#element-list [data-element]').first().click();
  await page.locator('#exact-card').waitFor();
}

before(async () => {
  await service.start();
  const b = await launchBrowser();
  try {
    await login(b.page);
    await openEditor(b.page);
    await b.page.click('#add-panel');
    await b.page.fill('#panel-name', 'Phone');
    const [chooser] = await Promise.all([b.page.waitForEvent('filechooser'), b.page.click('#bg-upload')]);
    await chooser.setFiles({ name: 'background.png', mimeType: 'image/png', buffer: makePng(960, 376, [20, 60, 110]) });
    await b.page.click('#add-element');
    await pickSource(b.page, 'DATE_h_m_s_1');
    for (const [field, value] of [['x', '300'], ['y', '140'], ['width', '360'], ['height', '90'], ['fontSize', '64']]) {
      await b.page.fill(`[data-field="${field}"]`, value);
    }
    await saveAndReload(b.page);
  } finally {
    await b.close();
  }
});

after(async () => {
  await service.stop();
  if (!process.env.CASESCREEN_SCREENSHOTS_DIR) fs.rmSync(shots, { recursive: true, force: true });
});

describe('the admin for every user', { concurrency: false }, () => {
  test('the login, settings and editor pages have no serious accessibility fault in any language', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      for (const [lang, tag] of LANGUAGES) {
        await saveSettings(page, { language: String(lang) });
        const pages = {
          login: async () => {
            await page.request.post(`${BASE}/logout`, { maxRedirects: 0 });
            await page.goto(`${BASE}/`);
            // With the message of a wrong password on it.
            await page.fill('#username', 'admin');
            await page.fill('#password', 'not-the-password');
            await Promise.all([page.waitForEvent('load'), page.click('button[type="submit"]')]);
            await page.locator('.flash-error').waitFor();
          },
          settings: async () => {
            await login(page);
          },
          editor: async () => openPanelWithItem(page),
        };
        for (const [name, open] of Object.entries(pages)) {
          await open();
          const where = `${name} page in ${tag}`;
          assert.equal(await page.getAttribute('html', 'lang'), tag, where);
          assert.equal(await page.locator('main').count(), 1, `one main landmark on the ${where}`);
          assert.deepEqual(await seriousViolations(page), [], where);
          if (name === 'settings' && lang === 0) await page.screenshot({ path: path.join(shots, 'settings-1440x900.png') });
          if (name === 'editor') {
            assert.deepEqual(await page.evaluate(() => {
              const img = document.getElementById('exact-img');
              return [img.alt, img.hasAttribute('aria-labelledby')];
            }), [await page.textContent('#exact-heading'), false], 'the exact preview is named by its own text');
          }
        }
      }
      assert.deepEqual(b.errors, []);
    } finally {
      await saveSettings(page, { language: '0' }).catch(() => {});
      await b.close();
    }
  });

  test('at phone width every page stacks its parts, and every control can be reached and clicked', async () => {
    const b = await launchBrowser(PHONE);
    const { page } = b;
    try {
      await page.goto(`${BASE}/`);
      assert.deepEqual(await coveredControls(page), [], 'login page');
      await login(page);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= PHONE.width, 'settings page fits');
      assert.deepEqual(await coveredControls(page), [], 'settings page');
      await page.screenshot({ path: path.join(shots, 'settings-390x844.png') });

      await openPanelWithItem(page);
      const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        parts: ['.topbar', '.sidebar', '.center', '.inspector'].map((s) => document.querySelector(s).getBoundingClientRect().toJSON()),
        spilling: ['.sidebar', '.center', '.inspector'].filter((s) => {
          const part = document.querySelector(s);
          return part.scrollHeight > part.clientHeight + 1;
        }),
      }));
      assert.deepEqual(layout.spilling, [], 'no part spills over the next');
      assert.ok(layout.scrollWidth <= PHONE.width, `the editor fits: ${layout.scrollWidth}`);
      for (let i = 1; i < layout.parts.length; i++) {
        assert.ok(layout.parts[i - 1].bottom <= layout.parts[i].top + 0.5, `part ${i} below part ${i - 1}`);
      }
      assert.deepEqual(await coveredControls(page), [], 'editor page');

      // X is typed into where a click lands: the field is not drawn under the preview.
      await page.click('[data-field="x"]', { timeout: 3000 });
      await page.keyboard.press('Control+A');
      await page.keyboard.type('123');
      await page.keyboard.press('Tab');
      await page.waitForFunction(() => document.querySelector('.el.selected')?.style.left === '123px');

      // The preview shrinks to the phone's width, and one button shows it at its
      // own size, scrolled sideways inside its card.
      const stageWidth = () => page.evaluate(() => document.getElementById('stage').getBoundingClientRect().width);
      assert.ok(await stageWidth() < PHONE.width);
      const toggle = page.locator('#preview-size');
      assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
      await toggle.click();
      assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
      await page.waitForFunction(() => document.getElementById('stage').getBoundingClientRect().width === 960);
      const scroll = await page.evaluate(() => {
        const wrap = document.getElementById('stage-wrap').parentElement;
        return { page: document.documentElement.scrollWidth, inner: wrap.scrollWidth, outer: wrap.clientWidth };
      });
      assert.ok(scroll.page <= PHONE.width, 'the page itself does not scroll sideways');
      assert.ok(scroll.inner >= 960 && scroll.outer < PHONE.width, `the preview scrolls in its card: ${JSON.stringify(scroll)}`);
      assert.equal(await page.evaluate(() => document.getElementById('exact-img').getBoundingClientRect().width), 960);
      await page.evaluate(() => document.querySelector('.center').scrollIntoView());
      await page.screenshot({ path: path.join(shots, 'editor-390x844-full-size.png') });
      await toggle.click();
      await page.waitForFunction(() => document.getElementById('stage').getBoundingClientRect().width < 390);
      await page.evaluate(() => document.querySelector('.center').scrollIntoView());
      await page.screenshot({ path: path.join(shots, 'editor-390x844.png') });
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  // Tab and Shift+Tab until `target` has the focus, each stop showing its
  // focus ring whole; fails after `limit` stops.
  async function tabTo(page, target, { back = false, limit = 60 } = {}) {
    const problems = [];
    for (let i = 0; i < limit; i++) {
      await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
      const problem = await focusRingProblem(page);
      if (problem) problems.push(problem);
      if (await page.evaluate((sel) => document.activeElement?.matches(sel), target)) {
        assert.deepEqual(problems, [], `focus rings on the way to ${target}`);
        return;
      }
    }
    assert.fail(`${target} not reached in ${limit} presses of ${back ? 'Shift+Tab' : 'Tab'}`);
  }

  test('logs in and changes a setting with the keyboard alone', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await page.goto(`${BASE}/`);
      // The page puts the focus on the user name by itself, once it has loaded.
      await page.waitForFunction(() => document.activeElement?.id === 'username', null, { timeout: 5000 });
      await page.keyboard.type('admin');
      await tabTo(page, '#password');
      await page.keyboard.type(PASSWORD);
      await tabTo(page, '#username', { back: true });
      await tabTo(page, 'button[type="submit"]');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.keyboard.press('Enter')]);

      const before = storedSetup().controlDiskTemp;
      await tabTo(page, 'input[name="controlDiskTemp"]');
      await page.keyboard.press('Space');
      assert.equal(await page.isChecked('input[name="controlDiskTemp"]'), !before);
      await tabTo(page, '#settings button[type="submit"]');
      await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')]);
      assert.equal(storedSetup().controlDiskTemp, !before);
      assert.equal(await page.locator('.flash-success').count(), 1);
      assert.equal(await page.isChecked('input[name="controlDiskTemp"]'), !before);
    } finally {
      await b.close();
    }
  });

  test('every stop of the editor shows its whole focus ring', async () => {
    const b = await launchBrowser();
    const { page } = b;
    try {
      await login(page);
      await openPanelWithItem(page);
      await page.locator('#panel-list button.select').first().focus();
      const problems = [];
      const seen = new Set();
      for (let i = 0; i < 400; i++) {
        await page.keyboard.press('Tab');
        const key = await page.evaluate(() => {
          const el = document.activeElement;
          return el === document.body ? 'body' : `${el.tagName}#${el.id}.${el.dataset.field || ''}.${el.dataset.key || ''}.${el.textContent.slice(0, 40)}`;
        });
        if (seen.has(key)) break;
        seen.add(key);
        const problem = await focusRingProblem(page);
        if (problem && key !== 'body') problems.push(problem);
      }
      assert.ok(seen.size > 10, `${seen.size} stops`);
      assert.deepEqual(problems, []);
    } finally {
      await b.close();
    }
  });
});
