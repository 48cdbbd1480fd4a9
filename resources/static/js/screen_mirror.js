// The settings page's live mirror of the case screen: the frame last sent,
// fetched again every two seconds while the page is visible.
(() => {
  const card = document.getElementById('mirror-card');
  const img = document.getElementById('screen-mirror');
  if (!card || !img) return;
  let url = null;
  async function refresh() {
    if (document.visibilityState !== 'visible') return;
    try {
      const r = await fetch('/screen_frame', { cache: 'no-store', credentials: 'same-origin' });
      if (r.status === 204) {  // nothing shown on the screen yet
        card.hidden = true;
        return;
      }
      if (!r.ok) {
        if (r.status !== 429) card.hidden = true;  // a refused refresh keeps the last frame
        return;
      }
      const next = URL.createObjectURL(await r.blob());
      img.src = next;
      card.hidden = false;
      if (url) URL.revokeObjectURL(url);
      url = next;
    } catch (e) {
      card.hidden = true;
    }
  }
  refresh();
  setInterval(refresh, 2000);
})();
