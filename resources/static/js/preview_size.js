// The size switch of the layout view and the exact preview: fitted to their
// card, or at the screen's own 960 × 376 pixels, scrolled sideways in the card
// when it is narrower (the editor fits the preview to its new width by itself).
const button = document.getElementById('preview-size');
const center = button.closest('.center');

button.addEventListener('click', () => {
  const full = button.getAttribute('aria-pressed') !== 'true';
  button.setAttribute('aria-pressed', String(full));
  center.classList.toggle('full-size', full);
});
