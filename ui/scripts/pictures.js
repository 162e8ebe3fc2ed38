'use strict';

// The host takes the picture of the web view as it is drawn: the controls
// and the navigation strip leave the screen until it has been taken, and
// nothing moves meanwhile.
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// The window as it is, or a picture of a fixed size for posting. The style
// sheet lays the card out at that size under the size's class (pictures.css);
// the host draws the whole document then, which is exactly that size.
const PICTURE_SIZES = [
  { key: 'window', text: 'Window size' },
  { key: 'story', text: 'Story 1080×1920', width: 1080, height: 1920 },
  { key: 'square', text: 'Square 1080×1080', width: 1080, height: 1080 },
];
const NAME_FORMS = [
  { key: 'first', text: 'First names' },
  { key: 'full', text: 'Full names' },
  { key: 'initials', text: 'Initials' },
];
// A card laid out this many CSS pixels wide fills a sized picture, as it
// fills the app's window.
const PICTURE_LAYOUT_WIDTH = 540;

// A display name that is the handle itself (no Contacts name): a phone
// number or an address, which a picture for posting should not spell out.
const isHandle = (name) => name.includes('@') || !/\p{L}/u.test(name);

// How a person's name shows in pictures and in "Copy my year"; null when the
// form would show nothing but a handle. `short` caps the full form at the
// first name, for boxes with room for no more.
function nameAs(name, form, short = false) {
  if (!name) return 'Unknown';
  if (form === 'full' && !short) return truncateName(name);
  if (isHandle(name)) return form === 'full' ? truncateName(firstWord(name)) : null;
  const words = name.split(/\s+/).filter(Boolean);
  if (form === 'initials') {
    const letters = words.map((word) => [...graphemes.segment(word)][0].segment).filter((first) => /\p{L}/u.test(first));
    return letters.map((letter) => letter.toLocaleUpperCase() + '.').join('');
  }
  return truncateName(words[0]);
}

// People's names on the card in the chosen form; gives back what undoes it.
function renamePeople(card, form) {
  const shown = [...card.querySelectorAll('[data-person]')].map((node) => [node, node.textContent]);
  for (const [node] of shown) {
    node.textContent = nameAs(node.dataset.person, form, 'short' in node.dataset) ?? 'Someone';
  }
  return () => { for (const [node, text] of shown) node.textContent = text; };
}

// The largest scale, up to the one that fills the picture's width, at which
// the card's parts fit the picture's height: nothing is cut off.
function fitToPicture(card, size) {
  const root = document.documentElement;
  let scale = size.width / PICTURE_LAYOUT_WIDTH;
  for (;;) {
    root.style.setProperty('--picture-scale', String(scale));
    if (card.scrollHeight <= card.clientHeight + 1 || scale <= 0.5) return;
    scale *= 0.94;
  }
}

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
  const size = PICTURE_SIZES.find((entry) => entry.key === state.pictureSize && entry.width);
  const unname = renamePeople(card, state.pictureNames);
  root.classList.add('taking-picture');
  if (size) {
    root.classList.add('picture-' + size.key);
    fitToPicture(card, size);
    Object.assign(args, { width: size.width, height: size.height });
  }
  try {
    // One frame to drop the controls, one drawn without them.
    await nextFrame();
    await nextFrame();
    return { answer: await invoke(command, args) };
  } catch (error) {
    return { error };
  } finally {
    root.classList.remove('taking-picture', ...PICTURE_SIZES.map((entry) => 'picture-' + entry.key));
    root.style.removeProperty('--picture-scale');
    unname();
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

// One choice for every card's picture: each card's menu shows it, and a
// change on one card is seen on all.
function pictureChoice(kind, text, options, key) {
  const select = el('select', 'picture-choice ' + kind);
  select.setAttribute('aria-label', text);
  select.append(...options.map((option) => {
    const node = el('option', null, option.text);
    node.value = option.key;
    return node;
  }));
  select.value = state[key];
  select.addEventListener('change', () => {
    state[key] = select.value;
    for (const other of document.querySelectorAll('select.' + kind)) other.value = select.value;
  });
  // Its options say what they are; the name is for screen readers.
  return el('span', 'tool-choice', select);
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
    pictureChoice('picture-size', 'Picture size', PICTURE_SIZES, 'pictureSize'),
    pictureChoice('picture-names', 'Names', NAME_FORMS, 'pictureNames'),
    status);
}
