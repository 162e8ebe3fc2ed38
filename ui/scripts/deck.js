'use strict';

const label = (text) => el('div', 'card-label', text);
const bigNumber = (text, variant) => fitted(el('div', variant ? 'card-stat ' + variant : 'card-stat', text));
const unit = (...text) => el('div', 'card-unit', ...text);
const subtext = (...text) => el('div', 'card-subtext', ...text);
const nameBox = (text) => named(el('div', 'card-name', truncateName(text)));
const tease = (first, second) => twoLines('div', 'card-tease', first, second);
const bigEmoji = (emoji) => hidden(el('div', 'card-emoji', emoji));

function headline() {
  return el('h1', null, 'Messages', document.createElement('br'), el('span', 'highlight', 'Bloomed'));
}

const yearBadgeText = (year) => [deco('✨'), ' ' + year + ' ', deco('✨')];

// The first five of [name, count] rows, ranked.
function rankedList(rows) {
  const list = el('div', 'top-list');
  rows.slice(0, 5).forEach(([name, count], i) => {
    list.append(el('div', 'top-item',
      el('span', 'top-rank', '#' + (i + 1)),
      named(el('span', 'top-name', name)),
      el('span', 'top-value', formatNumber(count))));
  });
  return list;
}

const topList = (contacts) => rankedList(contacts.map((contact) => [truncateName(contact.displayName), contact.totalMessages]));

const DAY_AXIS = 102;
function dayChart(hours, peakHour) {
  const most = Math.max(...hours);
  const barHeight = (count) => Math.max((count / most) * 80, 2);
  const peak = Math.min(Math.max(Math.trunc(peakHour) || 0, 0), 23);
  const chart = svgEl('svg', { viewBox: '0 0 240 122', role: 'img' });
  chart.setAttribute('aria-label', 'Messages by hour of the day, peaking at ' + formatHour(peak) +
    ' with ' + counted(hours[peak], 'message', 'messages'));
  hours.forEach((count, hour) => {
    if (count <= 0) return;
    const height = barHeight(count);
    chart.append(svgEl('rect', {
      class: hour === peak ? 'day-bar peak' : 'day-bar', x: hour * 10 + 1.5, y: DAY_AXIS - height, width: 7, height,
    }));
  });
  chart.append(svgEl('line', { class: 'day-axis', x1: 0, y1: DAY_AXIS, x2: 240, y2: DAY_AXIS }));
  chart.append(svgEl('text', {
    class: 'day-peak',
    x: Math.min(Math.max(peak * 10 + 5, 20), 220),
    y: Math.max(DAY_AXIS - barHeight(hours[peak]) - 5, 16),
    'text-anchor': 'middle',
  }, formatHour(peak)));
  for (const hour of [0, 6, 12, 18]) {
    chart.append(svgEl('text', {
      class: 'day-tick', x: hour * 10 + (hour === 0 ? 1 : 5), y: 116, 'text-anchor': hour === 0 ? 'start' : 'middle',
    }, formatHour(hour)));
  }
  return el('div', 'day-chart', chart);
}

function emojiGrid(emojis) {
  const grid = el('div', 'emoji-grid');
  for (const entry of emojis.slice(0, 5)) {
    grid.append(el('div', 'emoji-item',
      el('div', 'emoji-icon', entry.emoji),
      fitted(el('div', 'emoji-count', formatNumber(entry.count)))));
  }
  return grid;
}

function statTile(colour, icon, value, caption) {
  const tile = el('div', 'stat-card bg-' + colour);
  if (icon) tile.append(hidden(el('div', 'stat-icon', icon)));
  tile.append(value, el('div', 'stat-label', caption));
  return tile;
}

function firstWord(name) {
  const text = name || '';
  const space = text.indexOf(' ');
  return space === -1 ? text : text.slice(0, space);
}

function peakHourRemark(hour) {
  if (hour >= 22 || hour < 6) return ['Night owl ', deco('🦉')];
  if (hour < 12) return ['Early bird ', deco('🐦')];
  return ['Afternoon texter ', deco('☀️')];
}

// What the cards read, with the record's optional parts settled once.
function deckFacts(record) {
  const topContacts = Array.isArray(record.topContacts) ? record.topContacts : [];
  const topEmojis = Array.isArray(record.topEmojis) ? record.topEmojis : [];
  const insights = record.groupChatInsights;
  const groups = insights && insights.totalGroups > 0 ? insights : null;
  const topWords = Array.isArray(record.topWords)
    ? record.topWords.filter((entry) => entry && typeof entry.word === 'string' && entry.word !== '') : [];
  const byHour = record.messagesByHour && typeof record.messagesByHour === 'object' ? record.messagesByHour : {};
  const hours = Array.from({ length: 24 }, (_, hour) => Math.max(Number(byHour[hour]) || 0, 0));
  return {
    record,
    topContacts,
    topEmojis,
    topWords,
    hours,
    hourTotal: hours.reduce((sum, count) => sum + count, 0),
    first: topContacts[0],
    groups,
    // Nothing sent, nothing received, no group: a deck of zeros would say
    // nothing true, so the deck says that instead.
    empty: !(record.totalMessagesSent > 0) && !(record.totalMessagesReceived > 0) && !groups,
  };
}

function introCard({ record }) {
  const intro = styled(subtext('Tap to begin ', deco('→')), 'begin-hint');
  return ['pink', el('div', 'badge', ...yearBadgeText(record.year)), headline(), intro];
}

function summaryCard({ record, first, topEmojis }) {
  const sent = record.totalMessagesSent;
  const people = record.uniqueContacts;
  const value = (text) => el('div', 'stat-value', text);
  const grid = el('div', 'stats-grid',
    statTile('blue', '📱', fitted(value(formatNumber(sent))), 'sent'),
    statTile('yellow', '👥', fitted(value(formatNumber(people))), plural(people, 'person', 'people')),
    statTile('green', '💬', styled(named(value(first ? firstWord(first.displayName) : '—')), 'stat-name'), '#1 person'),
    statTile('purple', null, styled(value(topEmojis.length > 0 ? topEmojis[0].emoji : '😂'), 'stat-emoji'), 'top emoji'));
  return ['pink', label('Your ' + record.year + ' in Messages'), grid];
}

function finaleCard(facts) {
  const { topContacts } = facts;
  const parts = [styled(bigEmoji('🎉'), 'finale-emoji'), el('h2', 'finale-title', "That's a wrap! Wanna share the app?")];
  // No list and no "or" when there is nobody to send to.
  if (topContacts.length > 0) {
    const status = el('div', 'share-status');
    status.setAttribute('role', 'status');
    parts.push(shareList(topContacts), status, el('div', 'share-divider', el('span', null, 'or')));
  }
  parts.push(copyButton('copy-link', COPY_LABEL, copyShareLink));
  // A year without messages has nothing of its own to post.
  if (!facts.empty) {
    const text = myYearText(facts);
    parts.push(copyButton('copy-my-year', MY_YEAR_LABEL, (button) => copyText(button, text, MY_YEAR_LABEL)));
  }
  const startOver = el('button', 'btn btn-secondary start-over', 'Start Over');
  startOver.type = 'button';
  startOver.addEventListener('click', leaveDeck);
  parts.push(startOver);
  return ['yellow', ...parts];
}

// One award card per group award present, in this order.
// Titles and remarks are [text, decorative emoji].
// `nameLook` is the group name's size, a class of the style sheet.
const awardCard = (key, colour, [title, titleEmoji], nameLook, unitText, remark) => ({
  when: ({ groups }) => Boolean(groups && groups[key]),
  build: ({ groups }) => {
    const group = groups[key];
    const parts = [
      el('div', 'card-label', ...withDeco(title, titleEmoji)),
      styled(nameBox(group.name), nameLook),
      unit(unitText(group)),
    ];
    if (remark) parts.push(subtext(...withDeco(...remark)));
    return [colour, ...parts];
  },
});

// The deck in story order. `when` leaves a card out; `build` gives its
// colour and its parts, top to bottom.
const hasTop = ({ topContacts }) => topContacts.length > 0;
const DECK = [
  { build: introCard },
  { build: ({ record }) => ['blue',
    label('This year, you sent'),
    bigNumber(formatNumber(record.totalMessagesSent), 'coral'),
    unit(plural(record.totalMessagesSent, 'message', 'messages')),
    subtext(perDayText(record.messagesPerDay))] },
  { build: ({ record }) => ['yellow',
    label('You messaged'),
    bigNumber(formatNumber(record.uniqueContacts), 'lavender'),
    unit(plural(record.uniqueContacts, 'different person', 'different people')),
    subtext('Social butterfly alert! ', deco('🦋'))] },
  { when: hasTop, build: () => ['purple', tease('But one person', 'stood out...'), bigEmoji('👀')] },
  { when: hasTop, build: ({ record, first }) => ['yellow',
    label('Your #1 most messaged'),
    nameBox(first.displayName),
    unit(counted(first.totalMessages, 'message', 'messages')),
    subtext("That's " + formatPercent(record.topContactPercentage) + ' of all your texts!')] },
  { when: ({ topContacts }) => topContacts.length >= 3,
    build: ({ topContacts }) => ['green', label('Your Top 5'), topList(topContacts)] },
  { build: () => ['orange', tease('Now for the', 'painful part...'), bigEmoji('😬')] },
  { build: ({ record }) => ['red',
    label('You got left on read'),
    bigNumber(formatNumber(record.timesLeftOnRead)),
    unit(plural(record.timesLeftOnRead, 'time this year', 'times this year')),
    subtext('Ouch. ', deco('💔'))] },
  { when: ({ record }) => Boolean(record.leftOnReadKing), build: ({ record: { leftOnReadKing: king } }) => ['pink',
    label('The biggest culprit?'),
    nameBox(king.displayName),
    unit('Left you on read ' + counted(king.count, 'time', 'times') + ' ', deco('👻'))] },
  { build: ({ record }) => ['purple',
    label("But let's be honest..."),
    bigNumber(formatNumber(record.timesYouLeftOnRead), 'lavender'),
    unit(plural(record.timesYouLeftOnRead, 'time you left people on read', 'times you left people on read')),
    subtext('No judgement... okay, a little ', deco('😏'))] },
  { when: ({ record }) => Boolean(record.youGhostedMost), build: ({ record: { youGhostedMost: ghosted } }) => ['blue',
    label('You ghosted'),
    nameBox(ghosted.displayName),
    unit('the most'),
    subtext('Left on read ' + counted(ghosted.count, 'time', 'times') + ' ', deco('🙈'))] },
  { build: () => ['yellow', tease("Let's lighten", 'the mood!'), bigEmoji('✨')] },
  { build: ({ record }) => ['green',
    label('You used'),
    bigNumber(formatNumber(record.totalEmojis), 'gold'),
    unit(plural(record.totalEmojis, 'emoji this year', 'emojis this year')),
    subtext('Very expressive! ', deco('🎨'))] },
  { when: ({ topEmojis }) => topEmojis.length > 0,
    build: ({ topEmojis }) => ['pink', label('Your most used emojis'), emojiGrid(topEmojis)] },
  { when: ({ topWords }) => topWords.length > 0,
    build: ({ topWords }) => ['purple', label('Your top words'), rankedList(topWords.map((entry) => [entry.word, entry.count]))] },
  { build: ({ record }) => ['blue',
    label('Your texting peak'),
    bigNumber(formatHour(record.peakHour), 'mint'),
    subtext(...peakHourRemark(record.peakHour))] },
  { when: ({ hourTotal }) => hourTotal > 0,
    build: ({ record, hours }) => ['yellow', label('Your day in messages'), dayChart(hours, record.peakHour)] },
  { build: ({ record }) => ['orange',
    label('Double texts sent'),
    bigNumber(formatNumber(record.doubleTextsSent), 'coral'),
    subtext("When you just couldn't wait ", deco('😅'))] },
  { when: ({ groups }) => Boolean(groups), build: () => ['purple', tease("Now let's talk", 'group chats...'), bigEmoji('👥')] },
  { when: ({ groups }) => Boolean(groups), build: ({ groups }) => ['green',
    label('You were in'),
    bigNumber(formatNumber(groups.totalGroups), 'lavender'),
    unit(plural(groups.totalGroups, 'group chat', 'group chats')),
    subtext(counted(groups.totalGroupMessages, 'message', 'messages') + ' total ', deco('💬'))] },
  awardCard('mostActive', 'yellow', ['Most active group'], 'group-name',
    (group) => counted(group.totalMessages, 'message', 'messages'), ['That group never sleeps ', '🔥']),
  awardCard('yourTopGroup', 'blue', ['Where you talked most'], 'group-name',
    (group) => counted(group.yourMessages, 'message', 'messages') + ' from you', null),
  awardCard('theCarrier', 'orange', ['The group you carried'], 'group-name',
    (group) => formatPercent(group.yourPercentage) + ' of messages were yours', ['Main character energy ', '💪']),
  awardCard('theLurker', 'green', ['The group you lurked in'], 'group-name',
    (group) => 'Only ' + formatPercent(group.yourPercentage) + ' from you', ['Silent reader mode ', '👀']),
  awardCard('graveyard', 'purple', ['The graveyard ', '💀'], 'buried-group-name',
    (group) => 'Last active: ' + (group.lastActiveMonth || 'a while ago'), ['RIP this group chat ', '⚰️']),
  { build: summaryCard },
  { build: finaleCard },
];

// A year without a single message: said plainly, then the way out.
const EMPTY_DECK = [
  { build: introCard },
  { build: ({ record }) => ['blue', bigEmoji('📭'), el('h2', null, 'No messages in ' + record.year)] },
  { build: finaleCard },
];

// A card is a region named by its first heading-like part.
function makeCard(colour, ...parts) {
  const card = el('section', 'bloomed-card bg-' + colour, ...parts);
  const title = card.querySelector('h1, h2, .card-label, .card-tease');
  card.setAttribute('aria-label', spokenText(title));
  card.tabIndex = -1;
  return card;
}

function buildBloomedCards(record) {
  const facts = deckFacts(record);
  return (facts.empty ? EMPTY_DECK : DECK)
    .filter((entry) => !entry.when || entry.when(facts))
    .map((entry, i) => {
      const card = makeCard(...entry.build(facts));
      card.append(cardTools(record.year, i + 1));
      return card;
    });
}
