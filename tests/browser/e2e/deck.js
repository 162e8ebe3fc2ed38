// The deck the year review should show for a record, written out card by
// card from the rules of the deck rather than from the page's code, and a
// page script that reads the deck on screen in the same form: each card as
// its colour, its state and its parts in document order, each part as
// "kind: text" with line breaks written "/".

// Names go in whole (the style sheet fits them); only one longer than 64
// characters as the reader sees them is cut, with "…".
export function cutName(name, max = 64) {
  if (!name) return 'Unknown';
  const pieces = [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(name)].map((p) => p.segment);
  return pieces.length <= max ? name : pieces.slice(0, max).join('') + '…';
}

const one = (n, singular, plural) => (n === 1 ? singular : plural);

export function hourText(hour) {
  if (hour === 0) return '12 AM';
  if (hour < 12) return `${hour} AM`;
  if (hour === 12) return '12 PM';
  return `${hour - 12} PM`;
}

function hourRemark(hour) {
  if (hour >= 22 || hour < 6) return 'Night owl 🦉';
  if (hour < 12) return 'Early bird 🐦';
  return 'Afternoon texter ☀️';
}

const firstWord = (name) => (name ?? '').split(' ')[0];

// `format(n, decimals)` writes a number the way the web view's language
// does (en-US under C or POSIX).
export function expectedDeck(record, format) {
  const grouped = (n) => format(Math.round(n), 0);
  const share = (x) => (x > 0 && x < 0.05 ? `under ${format(0.1, 1)}%` : `${format(Math.round(x * 10) / 10, 1)}%`);
  const counted = (n, singular, plural) => `${grouped(n)} ${one(n, singular, plural)}`;
  const top = record.topContacts ?? [];
  const emojis = record.topEmojis ?? [];
  const groups = record.groupChatInsights?.totalGroups > 0 ? record.groupChatInsights : null;
  const cards = [];
  const card = (colour, ...parts) => cards.push({ colour, parts });
  const words = (record.topWords ?? []).filter((entry) => entry?.word);
  const hours = Array.from({ length: 24 }, (_, hour) => record.messagesByHour?.[hour] ?? 0);
  // A year with messages also offers its own summary to copy.
  const finale = (ownYear) => card('yellow', 'card-emoji: 🎉', "h2: That's a wrap! Wanna share the app?",
    ...top.slice(0, 5).flatMap((contact, i) => [
      `share-contact-rank: #${i + 1}`, `share-contact-name: ${cutName(contact.displayName)}`,
      'share-contact-btn: Send →']),
    ...(top.length > 0 ? ['share-divider: or'] : []), 'share-btn: 📋 Copy Link',
    ...(ownYear ? ['share-btn: Copy my year'] : []), 'btn: Start Over');

  card('pink', `badge: ✨ ${record.year} ✨`, 'h1: Messages/Bloomed', 'card-subtext: Tap to begin →');
  if (!(record.totalMessagesSent > 0) && !(record.totalMessagesReceived > 0) && !groups) {
    card('blue', 'card-emoji: 📭', `h2: No messages in ${record.year}`);
    finale(false);
    return cards;
  }
  const perDay = record.messagesPerDay > 0 && Math.round(record.messagesPerDay) === 0
    ? 'less than 1' : `about ${grouped(record.messagesPerDay)}`;
  card('blue', 'card-label: This year, you sent', `card-stat.coral: ${grouped(record.totalMessagesSent)}`,
    `card-unit: ${one(record.totalMessagesSent, 'message', 'messages')}`, `card-subtext: That's ${perDay} per day!`);
  card('yellow', 'card-label: You messaged', `card-stat.lavender: ${grouped(record.uniqueContacts)}`,
    `card-unit: ${one(record.uniqueContacts, 'different person', 'different people')}`,
    'card-subtext: Social butterfly alert! 🦋');
  if (top.length > 0) {
    card('purple', 'card-tease: But one person/stood out...', 'card-emoji: 👀');
    card('yellow', 'card-label: Your #1 most messaged', `card-name: ${cutName(top[0].displayName)}`,
      `card-unit: ${counted(top[0].totalMessages, 'message', 'messages')}`,
      `card-subtext: That's ${share(record.topContactPercentage)} of all your texts!`);
  }
  if (top.length >= 3) {
    card('green', 'card-label: Your Top 5', ...top.slice(0, 5).flatMap((contact, i) => [
      `top-rank: #${i + 1}`, `top-name: ${cutName(contact.displayName)}`, `top-value: ${grouped(contact.totalMessages)}`]));
  }
  card('orange', 'card-tease: Now for the/painful part...', 'card-emoji: 😬');
  card('red', 'card-label: You got left on read', `card-stat: ${grouped(record.timesLeftOnRead)}`,
    `card-unit: ${one(record.timesLeftOnRead, 'time this year', 'times this year')}`, 'card-subtext: Ouch. 💔');
  if (record.leftOnReadKing) {
    card('pink', 'card-label: The biggest culprit?', `card-name: ${cutName(record.leftOnReadKing.displayName)}`,
      `card-unit: Left you on read ${counted(record.leftOnReadKing.count, 'time', 'times')} 👻`);
  }
  card('purple', "card-label: But let's be honest...", `card-stat.lavender: ${grouped(record.timesYouLeftOnRead)}`,
    `card-unit: ${one(record.timesYouLeftOnRead, 'time', 'times')} you left people on read`,
    'card-subtext: No judgement... okay, a little 😏');
  if (record.youGhostedMost) {
    card('blue', 'card-label: You ghosted', `card-name: ${cutName(record.youGhostedMost.displayName)}`,
      'card-unit: the most', `card-subtext: Left on read ${counted(record.youGhostedMost.count, 'time', 'times')} 🙈`);
  }
  card('yellow', "card-tease: Let's lighten/the mood!", 'card-emoji: ✨');
  card('green', 'card-label: You used', `card-stat.gold: ${grouped(record.totalEmojis)}`,
    `card-unit: ${one(record.totalEmojis, 'emoji', 'emojis')} this year`, 'card-subtext: Very expressive! 🎨');
  if (emojis.length > 0) {
    card('pink', 'card-label: Your most used emojis', ...emojis.slice(0, 5).flatMap((entry) => [
      `emoji-icon: ${entry.emoji}`, `emoji-count: ${grouped(entry.count)}`]));
  }
  if (words.length > 0) {
    card('purple', 'card-label: Your top words', ...words.slice(0, 5).flatMap((entry, i) => [
      `top-rank: #${i + 1}`, `top-name: ${entry.word}`, `top-value: ${grouped(entry.count)}`]));
  }
  card('blue', 'card-label: Your texting peak', `card-stat.mint: ${hourText(record.peakHour)}`,
    `card-subtext: ${hourRemark(record.peakHour)}`);
  if (hours.some((count) => count > 0)) {
    card('yellow', 'card-label: Your day in messages', `img: Messages by hour of the day, peaking at ${hourText(record.peakHour)}` +
      ` with ${counted(hours[record.peakHour], 'message', 'messages')}`);
  }
  card('orange', 'card-label: Double texts sent', `card-stat.coral: ${grouped(record.doubleTextsSent)}`,
    "card-subtext: When you just couldn't wait 😅");
  if (groups) {
    card('purple', "card-tease: Now let's talk/group chats...", 'card-emoji: 👥');
    card('green', 'card-label: You were in', `card-stat.lavender: ${grouped(groups.totalGroups)}`,
      `card-unit: ${one(groups.totalGroups, 'group chat', 'group chats')}`,
      `card-subtext: ${counted(groups.totalGroupMessages, 'message', 'messages')} total 💬`);
    const award = (group, colour, title, unit, remark) => {
      if (!group) return;
      const parts = [`card-label: ${title}`, `card-name: ${cutName(group.name)}`, `card-unit: ${unit(group)}`];
      if (remark) parts.push(`card-subtext: ${remark}`);
      card(colour, ...parts);
    };
    award(groups.mostActive, 'yellow', 'Most active group', (g) => counted(g.totalMessages, 'message', 'messages'),
      'That group never sleeps 🔥');
    award(groups.yourTopGroup, 'blue', 'Where you talked most', (g) => `${counted(g.yourMessages, 'message', 'messages')} from you`);
    award(groups.theCarrier, 'orange', 'The group you carried', (g) => `${share(g.yourPercentage)} of messages were yours`,
      'Main character energy 💪');
    award(groups.theLurker, 'green', 'The group you lurked in', (g) => `Only ${share(g.yourPercentage)} from you`,
      'Silent reader mode 👀');
    award(groups.graveyard, 'purple', 'The graveyard 💀', (g) => `Last active: ${g.lastActiveMonth || 'a while ago'}`,
      'RIP this group chat ⚰️');
  }
  card('pink', `card-label: Your ${record.year} in Messages`,
    'stat-icon: 📱', `stat-value: ${grouped(record.totalMessagesSent)}`, 'stat-label: sent',
    'stat-icon: 👥', `stat-value: ${grouped(record.uniqueContacts)}`, `stat-label: ${one(record.uniqueContacts, 'person', 'people')}`,
    'stat-icon: 💬', `stat-value: ${top.length > 0 ? firstWord(top[0].displayName) : '—'}`, 'stat-label: #1 person',
    `stat-value: ${emojis.length > 0 ? emojis[0].emoji : '😂'}`, 'stat-label: top emoji');
  finale(true);
  return cards;
}

// The language the page formats numbers in, read from the page the way it
// reads it, with the same fallback for C and POSIX.
export const PAGE_LANGUAGE = `
  const language = navigator.language || '';
  return /^(c|posix)(?![a-z])/i.test(language) || Intl.NumberFormat.supportedLocalesOf([language]).length === 0
    ? 'en-US' : language;`;

export function numberFormat(language) {
  const formats = [0, 1].map((d) => new Intl.NumberFormat(language, { minimumFractionDigits: d, maximumFractionDigits: d }));
  return (n, decimals) => formats[decimals].format(n);
}

// An execute-script body: the deck on screen as [{colour, state, parts}],
// state being "active", "exit" or "waiting"; a picture by its text
// alternative, as "img: ...".
export const READ_DECK = `
  const KINDS = ['badge', 'card-label', 'card-stat', 'card-name', 'card-unit', 'card-subtext', 'card-tease',
    'card-emoji', 'top-rank', 'top-name', 'top-value', 'emoji-icon', 'emoji-count', 'stat-icon', 'stat-value',
    'stat-label', 'share-contact-rank', 'share-contact-name', 'share-contact-btn', 'share-divider', 'share-btn', 'btn'];
  const text = (node) => {
    const copy = node.cloneNode(true);
    for (const br of copy.querySelectorAll('br')) br.replaceWith('/');
    return copy.textContent;
  };
  return [...document.querySelectorAll('#bloomed-cards > .bloomed-card')].map((card) => {
    const parts = [];
    for (const node of card.querySelectorAll('*')) {
      if (node.getAttribute('role') === 'img') {
        parts.push('img: ' + node.getAttribute('aria-label'));
        continue;
      }
      const tag = node.tagName.toLowerCase();
      const kind = tag === 'h1' || tag === 'h2' ? tag : KINDS.find((k) => node.classList.contains(k));
      if (!kind) continue;
      const variants = kind === 'card-stat' ? [...node.classList].filter((c) => c !== 'card-stat' && c !== 'fit') : [];
      parts.push([kind, ...variants].join('.') + ': ' + text(node));
    }
    return {
      colour: [...card.classList].find((c) => c.startsWith('bg-')).slice(3),
      state: card.classList.contains('active') ? 'active' : card.classList.contains('exit') ? 'exit' : 'waiting',
      parts,
    };
  });`;

// A waitFor expression: no card is still sliding or fading (the theme's
// endless animations don't count).
export const DECK_SETTLED = `document.getAnimations().every((animation) => !(animation instanceof CSSTransition))`;
