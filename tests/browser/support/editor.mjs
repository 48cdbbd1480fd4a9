// Steps in the panel editor and the settings form that several browser tests take.
import assert from 'node:assert/strict';
import { BASE, waitFor } from './service.mjs';

export async function openEditor(page) {
  await page.goto(`${BASE}/custom_panel`);
  await page.waitForSelector('#panel-list');
}

// Opens the editor once the collector's first pass has brought the flat
// telemetry keys (cpu_percent among them) into its catalogue.
export async function openEditorWithTelemetry(page) {
  await waitFor('cpu_percent in the catalogue', async () => {
    await openEditor(page);
    return page.evaluate(() => JSON.parse(document.getElementById('page-data').textContent)
      .system_options.some((o) => o.label === 'cpu_percent'));
  }, 30000, 1000);
}

// Chooses the first catalogue entry whose text holds `label`.
export async function pickSource(page, label) {
  await page.fill('#source-search', label);
  await page.locator('#catalogue [role="option"]', { hasText: label }).first().click();
}

export async function saveAndReload(page) {
  await Promise.all([page.waitForEvent('load'), page.click('#save-btn')]);
  await page.locator('.toast', { hasText: '已保存。' }).waitFor();
}

// Saves the settings form: the defaults below, with `extra` over them.
export async function saveSettings(page, extra = {}) {
  const form = { type: '1', offDisplay: 'True', language: '0', switchTime: '5', operationMode: '0', theme: '0', ...extra };
  const r = await page.request.post(`${BASE}/config`, { form, maxRedirects: 0 });
  assert.equal(r.status(), 302);
}
