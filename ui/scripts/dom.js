'use strict';

// One polite live region speaks what changed: the card that came on show,
// the screen that opened.
function announce(text) {
  document.getElementById('announcer').textContent = text;
}

// A node's text as a screen reader would read it: decorative parts and
// buttons and choices left out, a picture by its text alternative, separate parts kept
// apart by a space.
function spokenText(root) {
  const words = [];
  const visit = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent.trim();
      if (text) words.push(text);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    if (node.getAttribute('aria-hidden') === 'true' || node.localName === 'button' || node.localName === 'select') return;
    if (node.getAttribute('role') === 'img') {
      words.push(node.getAttribute('aria-label'));
      return;
    }
    for (const child of node.childNodes) visit(child);
  };
  visit(root);
  return words.join(' ');
}

// Every value from the record goes in through text nodes, never as markup.
// Children are texts or nodes.
function el(tag, className, ...children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  node.append(...children);
  return node;
}

// Seen, not read out: emojis and signs that only decorate.
function hidden(node) {
  node.setAttribute('aria-hidden', 'true');
  return node;
}
const deco = (text) => hidden(el('span', null, text));
const withDeco = (text, emoji) => (emoji ? [text, deco(emoji)] : [text]);

function twoLines(tag, className, first, second) {
  return el(tag, className, first, document.createElement('br'), second);
}

// A part in a variant of its kind's look, named by a class of the style sheet.
function styled(node, className) {
  node.classList.add(className);
  return node;
}

// A figure that shrinks to fit rather than break (see .fit).
function fitted(node) {
  node.classList.add('fit');
  node.style.setProperty('--chars', String([...graphemes.segment(node.textContent)].length));
  return node;
}

// A name in the direction of its own script.
function named(node) {
  node.dir = 'auto';
  return node;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
function svgEl(tag, attributes, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  node.append(...children);
  return node;
}

// 24 bars, one an hour, on a 240 × 122 drawing: bars up to 80 high standing
