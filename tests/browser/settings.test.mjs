// The login and settings pages in headless chromium against the real service:
// log in, change settings through the form, change the password, and log in
// again with the new one only.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BASE, PASSWORD, Service, launchBrowser, login, waitFor } from './support/service.mjs';

const service = new Service();

before(async () => {
  await service.start();
});

after(async () => {
  await service.stop();
});

function storedConfig() {
  return JSON.parse(fs.readFileSync(path.join(service.data, 'Deriziz3.json'), 'utf8'));
}

describe('settings page', { concurrency: false }, () => {
  // First: the test after it changes the password.
  test('the screen mirror waits quietly until the screen has shown a frame', async () => {
    const b = await launchBrowser();
    try {
      const { page } = b;
      const errors = [];
      page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      let polls = 0;
      await page.route('**/screen_frame', (route) => {
        polls += 1;
        return route.fulfill({ status: 204, body: '' });
      });
      await login(page);
      await waitFor('two polls of the mirror', () => polls >= 2, 10000, 100);
      assert.equal(await page.locator('#mirror-card').isHidden(), true);
      assert.deepEqual(errors, []);
    } finally {
      await b.close();
    }
  });

  test('switches the metrics page on, keeps its token out of the page and warns while it is open', async () => {
    const b = await launchBrowser();
    try {
      const { page } = b;
      await login(page);
      assert.equal((await fetch(`${BASE}/metrics`)).status, 404);

      // On without a token: open to anyone, and the page says so.
      await page.check('input[name="metrics_enabled"]');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#metrics-form button[type="submit"]')]);
      assert.equal(await page.locator('#metrics-open').isVisible(), true);
      assert.equal((await fetch(`${BASE}/metrics`)).status, 200);

      // With a token: the scraper must send it, and the page shows neither it nor its digest.
      await page.fill('#metrics_token', 'br0wser-Token');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#metrics-form button[type="submit"]')]);
      assert.equal(await page.locator('#metrics-open').count(), 0);
      assert.equal(await page.inputValue('#metrics_token'), '');
      const stored = storedConfig().setup.metrics;
      assert.equal(stored.enabled, true);
      assert.match(stored.token, /^sha256:[0-9a-f]{64}$/);
      const html = await page.content();
      assert.equal(html.includes('br0wser-Token'), false);
      assert.equal(html.includes(stored.token.slice(7)), false);
      assert.equal((await fetch(`${BASE}/metrics`)).status, 401);
      const scrape = await fetch(`${BASE}/metrics`, { headers: { Authorization: 'Bearer br0wser-Token' } });
      assert.equal(scrape.status, 200);
      assert.match(await scrape.text(), /^# TYPE casescreen_screen_connected gauge$/m);

      // Removing the token opens the page again; switching it off hides it.
      await page.check('input[name="metrics_token_clear"]');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#metrics-form button[type="submit"]')]);
      assert.equal(await page.locator('#metrics-open').isVisible(), true);
      await page.uncheck('input[name="metrics_enabled"]');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#metrics-form button[type="submit"]')]);
      assert.equal((await fetch(`${BASE}/metrics`)).status, 404);
      assert.deepEqual(storedConfig().setup.metrics, { enabled: false, token: '' });
    } finally {
      await b.close();
    }
  });

  test('the MQTT section saves its fields, keeps the password write-only and shows the live status', async () => {
    const b = await launchBrowser();
    try {
      const { page } = b;
      const errors = [];
      // The screen's mirror picture is rate-limited per client, and this test reloads the page
      // several times: a refused mirror frame is not this section's error.
      page.on('console', (m) => { if (m.type() === 'error' && !m.text().includes('status of 429')) errors.push(m.text()); });
      await login(page);
      await waitFor('the status line', async () => (await page.textContent('#mqtt-status-line')) === '未启用', 10000, 100);

      await page.check('input[name="mqtt_enabled"]');
      await page.fill('input[name="mqtt_host"]', '127.0.0.1');
      await page.fill('input[name="mqtt_port"]', '1');
      await page.fill('input[name="mqtt_username"]', 'screen');
      await page.fill('input[name="mqtt_password"]', 'pw-browser-1');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#mqtt-form button[type="submit"]')]);
      const mqtt = storedConfig().setup.mqtt;
      assert.equal(mqtt.enabled, true);
      assert.equal(mqtt.port, 1);
      assert.equal(mqtt.password, 'pw-browser-1');
      assert.equal(await page.inputValue('input[name="mqtt_password"]'), '');
      assert.doesNotMatch(await page.content(), /pw-browser-1/);
      // Nobody listens on port 1: connecting, with the reason in words.
      await waitFor('the refusal on the status line',
        async () => /正在连接 \(上次错误: .*refused/.test(await page.textContent('#mqtt-status-line')), 15000, 200);

      // Switched off again for the tests after this one.
      await page.uncheck('input[name="mqtt_enabled"]');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#mqtt-form button[type="submit"]')]);
      assert.equal(storedConfig().setup.mqtt.password, 'pw-browser-1', 'an empty field keeps the password');

      // The Home Assistant test button shows the count, or the error.
      let answer = { count: 3 };
      await page.route('**/home_assistant_test', (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
      await page.click('#ha-test');
      await waitFor('the count', async () => (await page.textContent('#ha-test-result')) === '3 个 sensor.* 实体', 5000, 50);
      answer = { error: 'HTTP 401 (the token was refused)' };
      await page.click('#ha-test');
      await waitFor('the error', async () => (await page.textContent('#ha-test-result')) === answer.error, 5000, 50);
      assert.deepEqual(errors, []);
    } finally {
      await b.close();
    }
  });

  test('shows each theme by its two panels and chooses it by a click on the picture', async () => {
    const b = await launchBrowser();
    try {
      const { page } = b;
      await login(page);
      const pictures = page.locator('.theme img');
      assert.equal(await pictures.count(), 4);
      for (let i = 0; i < 4; i += 1) {
        const picture = pictures.nth(i);
        await picture.scrollIntoViewIfNeeded();
        await waitFor(`picture ${i}`, () => picture.evaluate((img) => img.complete && img.naturalWidth > 0), 10000, 100);
        assert.deepEqual(await picture.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [320, 250]);
        assert.match(await picture.getAttribute('alt'), /：电脑参数面板与硬盘温度面板$/);
      }
      await pictures.nth(2).click();
      assert.equal(await page.isChecked('input[name="theme"][value="2"]'), true);
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#settings button[type="submit"]')]);
      assert.equal(storedConfig().setup.theme, 2);
      assert.equal(await page.isChecked('input[name="theme"][value="2"]'), true);
    } finally {
      await b.close();
    }
  });

  test('saves settings through the form and changes the password', async () => {
    const b = await launchBrowser();
    try {
      const { page } = b;
      await login(page);

      await page.fill('input[name="switchTime"]', '9');
      await page.check('input[name="theme"][value="1"]');
      await page.uncheck('input[name="controlDiskTemp"]');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#settings button[type="submit"]')]);
      const config = storedConfig();
      assert.equal(config.setup.switchTime, '9');
      assert.equal(config.setup.theme, 1);
      assert.equal(config.setup.controlDiskTemp, false);
      assert.deepEqual(config.mianban, [3]);
      assert.equal(await page.inputValue('input[name="switchTime"]'), '9');

      // A wrong current password changes nothing.
      await page.fill('#current_password', 'wrong');
      await page.fill('#new_password', 'n3w-pass');
      await page.fill('#confirm_password', 'n3w-pass');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('#password-form button[type="submit"]')]);
      assert.match(await page.content(), /当前密码不正确/);

      await page.fill('#current_password', PASSWORD);
      await page.fill('#new_password', 'n3w-pass');
      await page.fill('#confirm_password', 'n3w-pass');
      await Promise.all([page.waitForURL(`${BASE}/`), page.click('#password-form button[type="submit"]')]);
      assert.match(await page.content(), /密码修改成功，请重新登录/);
      assert.match(storedConfig().credentials.password, /^\$argon2id\$/);

      // Logged out: the settings page sends back to the login.
      await page.goto(`${BASE}/config`);
      assert.equal(page.url(), `${BASE}/`);

      await page.fill('#username', 'admin');
      await page.fill('#password', PASSWORD);
      await Promise.all([page.waitForURL(`${BASE}/`), page.click('button[type="submit"]')]);
      assert.match(await page.content(), /用户名或密码错误/);

      await page.fill('#username', 'admin');
      await page.fill('#password', 'n3w-pass');
      await Promise.all([page.waitForURL(`${BASE}/config`), page.click('button[type="submit"]')]);
    } finally {
      await b.close();
    }
  });
});
