'use strict';

const cardArea = document.getElementById('bloomed-cards');

// Only the card on show can be reached, by focus, by the pointer or by a
// screen reader: the others are inert. Focus follows the card, unless the
// move was a press of one of the navigation strip's buttons: that one keeps
// focus, so it can be pressed again, while it can.
function putOnShow(card, fromStrip = false) {
  card.classList.remove('exit');
  card.classList.add('active');
  card.inert = false;
  const focus = document.activeElement;
  if (!(fromStrip && focus && focus.closest('.bloomed-nav') && !focus.disabled)) card.focus({ preventScroll: true });
  const index = state.cards.indexOf(card);
  announce('Card ' + (index + 1) + ' of ' + state.cards.length + '. ' + spokenText(card));
}

function segmentButton(card, index) {
  const button = el('button', 'bloomed-segment');
  button.type = 'button';
  button.setAttribute('aria-label', 'Card ' + (index + 1) + ': ' + card.getAttribute('aria-label'));
  button.addEventListener('click', () => goTo(index, true));
  return button;
}

function viewBloomed() {
  state.cards = buildBloomedCards(state.record, { gentle: state.gentle });
  state.current = 0;
  for (const card of state.cards) card.inert = true;
  cardArea.replaceChildren(...state.cards);
  document.getElementById('bloomed-segments').replaceChildren(...state.cards.map(segmentButton));
  // A strip left scrolled by an older engine or an earlier deck would hide
  // every card.
  cardArea.scrollLeft = 0;
  cardArea.scrollTop = 0;
  showScreen('bloomed');
  putOnShow(state.cards[0]);
  updateBloomedProgress();
  // A click on the cards goes forward, unless it pressed one of their controls.
  cardArea.onclick = (event) => {
    if (!event.target.closest('button, a, select')) nextCard();
  };
}

// Every move, by one card or many. Cards before the target have passed (to
// the left), those after it wait (to the right). Going forward, the target
// comes on show 100 ms later; the index is read when the delay ends, so
// quick presses always land on the card the user has counted to. Going
// back, it comes at once.
function goTo(target, fromStrip = false) {
  if (state.picturePending || target === state.current || target < 0 || target >= state.cards.length) return;
  const forward = target > state.current;
  state.cards.forEach((card, i) => {
    if (i === target) return;
    card.classList.remove('active');
    card.classList.toggle('exit', i < target);
    card.inert = true;
  });
  state.current = target;
  // First, so that a strip button the move disables gives focus to the card.
  updateBloomedProgress();
  if (forward) {
    setTimeout(() => {
      if (!state.cards[state.current].classList.contains('active')) putOnShow(state.cards[state.current], fromStrip);
    }, 100);
  } else {
    putOnShow(state.cards[state.current], fromStrip);
  }
}

const nextCard = () => goTo(state.current + 1);
const prevCard = () => goTo(state.current - 1);

function updateBloomedProgress() {
  document.getElementById('bloomed-progress-fill').style.width = ((state.current + 1) / state.cards.length) * 100 + '%';
  const bar = document.getElementById('bloomed-progress');
  bar.setAttribute('aria-valuemax', String(state.cards.length));
  bar.setAttribute('aria-valuenow', String(state.current + 1));
  bar.setAttribute('aria-valuetext', 'Card ' + (state.current + 1) + ' of ' + state.cards.length);
  document.getElementById('btn-prev-card').disabled = state.current <= 0;
  document.getElementById('btn-next-card').disabled = state.current >= state.cards.length - 1;
  [...document.getElementById('bloomed-segments').children].forEach((segment, i) => {
    if (i === state.current) segment.setAttribute('aria-current', 'step');
    else segment.removeAttribute('aria-current');
  });
}

// Back to the welcome screen; the record stays, to be seen again.
function leaveDeck() {
  showScreen('welcome');
}

document.getElementById('btn-prev-card').addEventListener('click', () => goTo(state.current - 1, true));
document.getElementById('btn-next-card').addEventListener('click', () => goTo(state.current + 1, true));

// Keys with a modifier belong to the system and the web view, never to the deck.
const DECK_KEYS = {
  ArrowRight: () => state.current + 1,
  ' ': () => state.current + 1,
  ArrowLeft: () => state.current - 1,
  Home: () => 0,
  End: () => state.cards.length - 1,
};

document.addEventListener('keydown', (event) => {
  if (!document.getElementById('screen-bloomed').classList.contains('active')) return;
  // Alt, Ctrl and Meta combinations belong to the system and the web view.
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  // Space on a focused button presses the button; a focused choice keeps
  // its keys for choosing.
  if (event.key === ' ' && event.target.closest && event.target.closest('button')) return;
  if (event.target.closest && event.target.closest('select')) return;
  if (event.key === 'Escape') {
    if (state.picturePending) return;
    event.preventDefault();
    leaveDeck();
  } else if (Object.hasOwn(DECK_KEYS, event.key)) {
    event.preventDefault();
    goTo(DECK_KEYS[event.key]());
  }
});
