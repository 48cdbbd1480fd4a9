// The settings page's MQTT status line, read again every two seconds while
// the page is visible, and the Home Assistant test button.
(() => {
  const line = document.getElementById('mqtt-status-line');
  async function refresh() {
    if (!line || document.visibilityState !== 'visible') return;
    try {
      const r = await fetch('/mqtt_status', { cache: 'no-store', credentials: 'same-origin' });
      if (!r.ok) return;
      const status = await r.json();
      line.textContent = status.line;
      line.dataset.state = status.state;
    } catch (e) {
      // the next refresh tries again
    }
  }
  refresh();
  setInterval(refresh, 2000);

  const button = document.getElementById('ha-test');
  const result = document.getElementById('ha-test-result');
  const form = document.getElementById('ha-form');
  if (!button || !result || !form) return;
  button.addEventListener('click', async () => {
    button.disabled = true;
    result.textContent = '…';
    try {
      const body = new URLSearchParams(new FormData(form));
      const r = await fetch('/home_assistant_test', { method: 'POST', body, credentials: 'same-origin' });
      const answer = await r.json();
      result.textContent = 'error' in answer ? answer.error : `${answer.count} ${button.dataset.entities}`;
    } catch (e) {
      result.textContent = String(e);
    } finally {
      button.disabled = false;
    }
  });
})();
