// The words an owner reads in English and Japanese: a failed import in the
// editor says once that it failed, why, and what to choose instead, in the
// page language and without Chinese; the settings page names its controls.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Service, launchBrowser, login } from './support/service.mjs';
import { openEditor, saveSettings } from './support/editor.mjs';

const service = new Service();
let files;

before(async () => {
  files = fs.mkdtempSync(path.join(os.tmpdir(), 'casescreen-words-'));
  await service.start();
});

after(async () => {
  await service.stop();
  fs.rmSync(files, { recursive: true, force: true });
});

const HAN = /[\u3400-\u4dbf\u4e00-\u9fff]/;

describe('words in the page language', { concurrency: false }, () => {
  test('a file that is no panel archive is refused in the page language, saying what to choose', async () => {
    const b = await launchBrowser();
    try {
      const { page } = b;
      await login(page);
      const notArchive = path.join(files, 'holiday.zip');
      fs.writeFileSync(notArchive, 'these are not the bytes of a ZIP file');
      const cases = [
        [1, "Import failed: This file is not a panel archive (it is not a ZIP file). Choose a .zip exported from casescreen's editor."],
        [2, 'インポート失敗: このファイルはパネルのアーカイブではありません（ZIP ファイルではありません）。casescreen のエディタでエクスポートした .zip ファイルを選んでください。'],
        [0, '导入失败: 不是有效的 ZIP 文件，此文件不是面板压缩包。请选择从 casescreen 编辑器导出的 .zip 文件。'],
      ];
      for (const [lang, message] of cases) {
        await saveSettings(page, { language: String(lang) });
        await openEditor(page);
        await page.setInputFiles('#import-file', notArchive);
        const toast = page.locator('.toast.error').last();
        await toast.waitFor();
        assert.equal((await toast.locator('span').textContent()).trim(), message, `language ${lang}`);
        if (lang === 1) assert.doesNotMatch(await toast.textContent(), HAN);
      }
      assert.equal(service.storedPanels().length, 0);
    } finally {
      await b.close();
    }
  });

  test('the settings page names its switch, its switch time and its models in English', async () => {
    const b = await launchBrowser();
    try {
      const { page } = b;
      await login(page);
      await saveSettings(page, { language: '1' });
      await page.goto(page.url());
      assert.equal((await page.locator('label', { has: page.locator('input[name="customPanel"]') }).textContent()).trim(),
        'Show custom panels on the screen');
      assert.equal(await page.getByLabel('Panel switch time (s)').getAttribute('name'), 'switchTime');
      assert.deepEqual(await page.locator('select[name="type"] option').allTextContents(),
        ['Model 1: up to 54 W sustained', 'Model 2: up to 65 W sustained']);
      // The warning is read out with the two fields it concerns.
      for (const name of ['type', 'operationMode']) {
        const described = await page.getAttribute(`select[name="${name}"]`, 'aria-describedby');
        assert.match(await page.textContent(`#${described}`), /select the correct model/);
      }
      assert.doesNotMatch(await page.locator('#settings').innerText(), /switchTime|Style/);
    } finally {
      await b.close();
    }
  });
});
