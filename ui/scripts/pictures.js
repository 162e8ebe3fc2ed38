'use strict';

// The host takes the picture of the web view as it is drawn: the controls
// and the navigation strip leave the screen until it has been taken, and
// nothing moves meanwhile.
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

function toolStatus(line, text) {
  line.textContent = text;
  // Each message stays 2000 ms; a newer one is not cleared by an older timer.
  const shown = Symbol('shown');
  line.shown = shown;
  if (text) setTimeout(() => { if (line.shown === shown) line.textContent = ''; }, 2000);
}

async function takePicture(button, command, args) {
  if (state.picturePending) return { skipped: true };
  state.picturePending = true;
  const root = document.documentElement;
  // The card grows into the strip's room meanwhile; it comes back where
  // the user had scrolled it.
  const card = button.closest('.bloomed-card');
  const scrolled = card.scrollTop;
  root.classList.add('taking-picture');
  try {
    // One frame to drop the controls, one drawn without them.
    await nextFrame();
    await nextFrame();
    return { answer: await invoke(command, args) };
  } catch (error) {
    return { error };
  } finally {
    root.classList.remove('taking-picture');
    card.scrollTop = scrolled;
    state.picturePending = false;
    if (document.activeElement !== button && button.isConnected) button.focus({ preventScroll: true });
  }
}

async function saveCardImage(button, line, year, card) {
  const outcome = await takePicture(button, 'save_card_image', { year, card });
  if (outcome.skipped) return;
  if ('error' in outcome) {
    console.error('Failed to save the image:', outcome.error);
    toolStatus(line, "Couldn't save the image");
  } else {
    // A cancelled save dialog needs no word.
    toolStatus(line, outcome.answer && outcome.answer.saved === true ? 'Saved' : '');
  }
}

async function copyCardImage(button, line) {
  const outcome = await takePicture(button, 'copy_card_image', {});
  if (outcome.skipped) return;
  if ('error' in outcome) {
    console.error('Failed to copy the image:', outcome.error);
    toolStatus(line, "Couldn't copy the image");
  } else {
    toolStatus(line, 'Image copied');
  }
}

// At the foot of every card: keep it as a picture.
function cardTools(year, number) {
  const status = el('div', 'tool-status');
  status.setAttribute('role', 'status');
  const tool = (text, press) => {
    const button = el('button', 'tool-btn', text);
    button.type = 'button';
    button.addEventListener('click', () => press(button, status));
    return button;
  };
  return el('div', 'card-tools',
    tool('Save image', (button, line) => saveCardImage(button, line, year, number)),
    tool('Copy image', copyCardImage),
    status);
}
