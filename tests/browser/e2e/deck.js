// The deck the year review should show for a record, written out card by
// card from the rules of the deck rather than from the page's code, and a
// page script that reads the deck on screen in the same form: each card as
// its colour, its state and its parts in document order, each part as
// "kind: text" with line breaks written "/".

const HIGH_SURROGATES = /[\uD800-\uDBFF]$/;

// At most `max` UTF-16 units, never half of a surrogate pair, then "...".
export function cutName(name, max = 15) {
  if (!name) return 'Unknown';
  if (name.length <= max) return name;
  const head = name.slice(0, max);
  return (HIGH_SURROGATES.test(head) ? head.slice(0, -1) : head) + '...';
}

const oneDecimal = (x) => (Math.round(x * 10) / 10).toFixed(1);

function hourText(hour) {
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

// `grouped` writes a count with the web view's digit grouping.
export function expectedDeck(record, grouped) {
  const top = record.topContacts ?? [];
  const emojis = record.topEmojis ?? [];
  const groups = record.groupChatInsights;
  const cards = [];
  const card = (colour, ...parts) => cards.push({ colour, parts });

  card('pink', `badge: ✨ ${record.year} ✨`, 'h1: Messages/Bloomed', 'card-subtext: Tap to begin →');
  card('blue', 'card-label: This year, you sent', `card-stat.coral: ${grouped(record.totalMessagesSent)}`,
    'card-unit: messages', `card-subtext: That's about ${Math.round(record.messagesPerDay)} per day!`);
  card('yellow', 'card-label: You messaged', `card-stat.lavender: ${record.uniqueContacts}`,
    'card-unit: different people', 'card-subtext: Social butterfly alert! 🦋');
  if (top.length > 0) {
    card('purple', 'card-tease: But one person/stood out...', 'card-emoji: 👀');
    card('yellow', 'card-label: Your #1 most messaged', `card-name: ${cutName(top[0].displayName)}`,
      `card-unit: ${grouped(top[0].totalMessages)} messages`,
      `card-subtext: That's ${oneDecimal(record.topContactPercentage)}% of all your texts!`);
  }
  if (top.length >= 3) {
    card('green', 'card-label: Your Top 5', ...top.slice(0, 5).flatMap((contact, i) => [
      `top-rank: #${i + 1}`, `top-name: ${cutName(contact.displayName)}`, `top-value: ${grouped(contact.totalMessages)}`]));
  }
  card('orange', 'card-tease: Now for the/painful part...', 'card-emoji: 😬');
  card('red', 'card-label: You got left on read', `card-stat: ${record.timesLeftOnRead}`, 'card-unit: times this year',
    'card-subtext: Ouch. 💔');
  if (record.leftOnReadKing) {
    card('pink', 'card-label: The biggest culprit?', `card-name: ${cutName(record.leftOnReadKing.displayName)}`,
      `card-unit: Left you on read ${record.leftOnReadKing.count} times 👻`);
  }
  card('purple', "card-label: But let's be honest...", `card-stat.lavender: ${record.timesYouLeftOnRead}`,
    'card-unit: times you left people on read', 'card-subtext: No judgement... okay, a little 😏');
  if (record.youGhostedMost) {
    card('blue', 'card-label: You ghosted', `card-name: ${cutName(record.youGhostedMost.displayName)}`,
      'card-unit: the most', `card-subtext: Left on read ${record.youGhostedMost.count} times 🙈`);
  }
  card('yellow', "card-tease: Let's lighten/the mood!", 'card-emoji: ✨');
  card('green', 'card-label: You used', `card-stat.gold: ${grouped(record.totalEmojis)}`, 'card-unit: emojis this year',
    'card-subtext: Very expressive! 🎨');
  if (emojis.length > 0) {
    card('pink', 'card-label: Your most used emojis', ...emojis.slice(0, 5).flatMap((entry) => [
      `emoji-icon: ${entry.emoji}`, `emoji-count: ${grouped(entry.count)}`]));
  }
  card('blue', 'card-label: Your texting peak', `card-stat.mint: ${hourText(record.peakHour)}`,
    `card-subtext: ${hourRemark(record.peakHour)}`);
  card('orange', 'card-label: Double texts sent', `card-stat.coral: ${grouped(record.doubleTextsSent)}`,
    "card-subtext: When you just couldn't wait 😅");
  if (groups && groups.totalGroups > 0) {
    card('purple', "card-tease: Now let's talk/group chats...", 'card-emoji: 👥');
    card('green', 'card-label: You were in', `card-stat.lavender: ${groups.totalGroups}`, 'card-unit: group chats',
      `card-subtext: ${grouped(groups.totalGroupMessages)} messages total 💬`);
    const award = (group, colour, title, unit, remark) => {
      if (!group) return;
      const parts = [`card-label: ${title}`, `card-name: ${cutName(group.name)}`, `card-unit: ${unit(group)}`];
      if (remark) parts.push(`card-subtext: ${remark}`);
      card(colour, ...parts);
    };
    award(groups.mostActive, 'yellow', 'Most active group', (g) => `${grouped(g.totalMessages)} messages`,
      'That group never sleeps 🔥');
    award(groups.yourTopGroup, 'blue', 'Where you talked most', (g) => `${grouped(g.yourMessages)} messages from you`);
    award(groups.theCarrier, 'orange', 'The group you carried', (g) => `${oneDecimal(g.yourPercentage)}% of messages were yours`,
      'Main character energy 💪');
    award(groups.theLurker, 'green', 'The group you lurked in', (g) => `Only ${oneDecimal(g.yourPercentage)}% from you`,
      'Silent reader mode 👀');
    award(groups.graveyard, 'purple', 'The graveyard 💀', (g) => `Last active: ${g.lastActiveMonth || 'a while ago'}`,
      'RIP this group chat ⚰️');
  }
  card('pink', `card-label: Your ${record.year} in Messages`,
    'stat-icon: 📱', `stat-value: ${grouped(record.totalMessagesSent)}`, 'stat-label: sent',
    'stat-icon: 👥', `stat-value: ${record.uniqueContacts}`, 'stat-label: people',
    'stat-icon: 💬', `stat-value: ${top.length > 0 ? firstWord(top[0].displayName) : '—'}`, 'stat-label: #1 person',
    `stat-value: ${emojis.length > 0 ? emojis[0].emoji : '😂'}`, 'stat-label: top emoji');
  card('yellow', 'card-emoji: 🎉', "h2: That's a wrap! Wanna share the app?",
    ...top.slice(0, 5).flatMap((contact, i) => [
      `share-contact-rank: #${i + 1}`, `share-contact-name: ${cutName(contact.displayName, 12)}`,
      'share-contact-btn: Send →']),
    'share-divider: or', 'share-btn: 📋 Copy Link', 'btn: Start Over');
  return cards;
}

// An execute-script body: the deck on screen as [{colour, state, parts}],
// state being "active", "exit" or "waiting".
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
