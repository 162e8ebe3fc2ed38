'use strict';

const SEND_LABEL = 'Send →';
const COPY_LABEL = '📋 Copy Link';
const COPIED_LABEL = '✓ Copied!';
const MY_YEAR_LABEL = 'Copy my year';
const MESSAGE_COPIED = 'Message copied — paste it in Messages';

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// navigator.clipboard is missing outside secure contexts: that counts as a
// refusal too.
async function writeClipboard(text) {
  await navigator.clipboard.writeText(text);
}

// A label's leading sign or trailing arrow only decorates.
function setButtonLabel(button, text) {
  const lead = /^([📋✓]) (.*)$/u.exec(text);
  const trail = /^(.*) (→)$/u.exec(text);
  if (lead) button.replaceChildren(deco(lead[1]), ' ' + lead[2]);
  else if (trail) button.replaceChildren(trail[1] + ' ', deco(trail[2]));
  else button.textContent = text;
}

// The line under the share list tells what to do with the copied message.
function shareStatus(button, text) {
  const status = button.closest('.bloomed-card').querySelector('.share-status');
  if (status) status.textContent = text;
}

function markCopied(button, copiedText) {
  setButtonLabel(button, copiedText);
  button.classList.add('copied');
}

function restore(button, restoreText) {
  setButtonLabel(button, restoreText);
  button.classList.remove('copied');
  if (restoreText === SEND_LABEL) shareStatus(button, '');
}

function showCopied(button, copiedText, restoreText) {
  markCopied(button, copiedText);
  // Each press restores its own button after its own 2000 ms.
  setTimeout(() => restore(button, restoreText), 2000);
}

// A clipboard that refuses leaves the button as it was.
async function copyText(button, text, label) {
  try {
    await writeClipboard(text);
  } catch {
    return;
  }
  showCopied(button, COPIED_LABEL, label);
}

const copyShareLink = (button) => copyText(button, SHARE_URL, COPY_LABEL);

async function shareToContact(identifier, button) {
  try {
    await writeClipboard(SHARE_MESSAGE);
    markCopied(button, 'Copied!');
    shareStatus(button, MESSAGE_COPIED);
    // Let the user see the button change before Messages comes to the front.
    await delay(300);
    await invoke('open_imessage', { phoneOrEmail: identifier });
    setTimeout(() => restore(button, SEND_LABEL), 2000);
  } catch (error) {
    // The user can still paste the message by hand.
    try {
      await writeClipboard(SHARE_MESSAGE);
      showCopied(button, 'Copied!', SEND_LABEL);
      shareStatus(button, MESSAGE_COPIED);
    } catch {
      // Nothing is on the clipboard to paste: don't claim otherwise.
      restore(button, SEND_LABEL);
    }
    console.error('Failed to open iMessage:', error);
  }
}

function shareList(contacts) {
  const list = el('div', 'share-contacts-list');
  const listed = contacts.slice(0, 5);
  const names = listed.map((contact) => truncateName(contact.displayName));
  listed.forEach((contact, i) => {
    const button = el('button', 'share-contact-btn');
    setButtonLabel(button, SEND_LABEL);
    button.type = 'button';
    button.dataset.label = SEND_LABEL;
    button.dataset.copiedLabel = 'Copied!';
    button.dataset.identifier = contact.identifier || '';
    // Five buttons read "Send →"; the name tells them apart, and where two
    // different people share a name, the rank shown beside each.
    const shared = names.indexOf(names[i]) !== names.lastIndexOf(names[i]);
    button.setAttribute('aria-label', 'Send to ' + names[i] + (shared ? ' (#' + (i + 1) + ')' : ''));
    button.addEventListener('click', () => shareToContact(button.dataset.identifier, button));
    list.append(el('div', 'share-contact',
      el('span', 'share-contact-rank', '#' + (i + 1)),
      named(el('span', 'share-contact-name', names[i])),
      button));
  });
  return list;
}

// The user's own year in one line, to post: totals, hour and emoji, and the
// #1 person only as the pictures' names choice shows people (`form`), never
// by a handle; nobody else, no group and none of the user's words.
function myYearText({ record, topEmojis, hourTotal, first }, form = 'first') {
  const parts = [];
  if (record.totalMessagesSent > 0) {
    let sent = formatNumber(record.totalMessagesSent) + ' sent';
    if (record.uniqueContacts > 0) sent += ' to ' + counted(record.uniqueContacts, 'person', 'people');
    parts.push(sent);
  }
  const name = first && first.displayName ? nameAs(first.displayName, form) : null;
  if (name) parts.push('most messaged ' + name);
  if (hourTotal > 0) parts.push('peak hour ' + formatHour(record.peakHour));
  if (topEmojis.length > 0) parts.push('top emoji ' + topEmojis[0].emoji);
  return 'My ' + record.year + ' in messages' + (parts.length > 0 ? ': ' + parts.join(' · ') : '') + ' — ' + SHARE_URL;
}

function copyButton(kind, text, onPress) {
  const button = el('button', 'share-btn ' + kind);
  button.type = 'button';
  button.dataset.label = text;
  button.dataset.copiedLabel = COPIED_LABEL;
  setButtonLabel(button, text);
  button.addEventListener('click', () => onPress(button));
  return button;
}
