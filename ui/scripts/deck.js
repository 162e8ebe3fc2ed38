'use strict';

const label = (text) => el('div', 'card-label', text);
const bigNumber = (text, variant) => fitted(el('div', variant ? 'card-stat ' + variant : 'card-stat', text));
const unit = (...text) => el('div', 'card-unit', ...text);
const subtext = (...text) => el('div', 'card-subtext', ...text);
const nameBox = (text) => named(el('div', 'card-name', truncateName(text)));
// A person's name, which a picture may show in another form (pictures.js).
function asPerson(node, name) {
  node.dataset.person = name || '';
  return node;
}
// The summary's tile has room for a first name at most.
function shortPerson(node, name) {
  node.dataset.short = '';
  return asPerson(named(node), name);
}
const personBox = (name) => asPerson(nameBox(name), name);
const personName = (name) => asPerson(named(el('span', 'person-name', truncateName(name))), name);
const tease = (first, second) => twoLines('div', 'card-tease', first, second);
const bigEmoji = (emoji) => hidden(el('div', 'card-emoji', emoji));

function headline() {
  return el('h1', null, 'Messages', document.createElement('br'), el('span', 'highlight', 'Bloomed'));
}

const yearBadgeText = (year) => [deco('✨'), ' ' + year + ' ', deco('✨')];

// The first five of [name, count] rows, ranked; a person's name as a picture may show it.
function rankedList(rows, people = false) {
  const list = el('div', 'top-list');
  rows.slice(0, 5).forEach(([name, count], i) => {
    list.append(el('div', 'top-item',
      el('span', 'top-rank', '#' + (i + 1)),
      people ? asPerson(named(el('span', 'top-name', truncateName(name))), name) : named(el('span', 'top-name', name)),
      el('span', 'top-value', formatNumber(count))));
  });
  return list;
}

const topList = (contacts) => rankedList(contacts.map((contact) => [contact.displayName, contact.totalMessages]), true);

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

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
  'November', 'December'];
const finite = (x) => typeof x === 'number' && Number.isFinite(x);
const count = (x) => (finite(x) && x > 0 ? x : 0);

// "2031-03-14" as "March 14", or "March 14, 2031" with `withYear`. Anything
// else is no day.
function dayName(date, withYear = false) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof date === 'string' ? date : '');
  const month = match ? Number(match[2]) : 0;
  if (!(month >= 1 && month <= 12)) return null;
  return MONTHS[month - 1] + ' ' + Number(match[3]) + (withYear ? ', ' + match[1] : '');
}

// A median reply in minutes, as a figure and its unit: minutes up to an hour,
// hours beyond; one decimal only where it says something.
function replyTime(minutes) {
  const [value, one, other] = minutes < 59.95 ? [minutes, 'minute', 'minutes'] : [minutes / 60, 'hour', 'hours'];
  const shown = Math.round(value * 10) / 10;
  const figure = formatNumber(shown, Number.isInteger(shown) || shown >= 10 ? 0 : 1);
  return [figure, plural(shown, one, other)];
}

// A person of the record's newer parts, or null when it is not one.
const person = (entry) => (entry && typeof entry === 'object' ? entry : null);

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
    months: monthFacts(record.messagesByMonth),
    busiestDay: busiestDayFacts(record.busiestDay),
    reactions: reactionFacts(record.reactions),
    replies: replyFacts(record.replies),
    starts: startFacts(record.starts),
    streak: streakFacts(record.longestStreak),
    nightOwl: record.nightOwl && finite(record.nightOwl.percentage) ? record.nightOwl.percentage : 0,
    previousYear: previousYearFacts(record.previousYear),
    media: mediaFacts(record.media),
    // Nothing sent, nothing received, no group: a deck of zeros would say
    // nothing true, so the deck says that instead.
    empty: !(record.totalMessagesSent > 0) && !(record.totalMessagesReceived > 0) && !groups,
  };
}

// The newer parts of the record, each settled to null when a host too old to
// send it, or a year with nothing in it, leaves no card worth showing.
function monthFacts(byMonth) {
  if (!byMonth || typeof byMonth !== 'object') return null;
  const months = MONTHS.map((_, i) => count(byMonth[i + 1]));
  const most = Math.max(...months);
  // The earliest month wins a tie, as the calendar reads.
  return most > 0 ? { months, busiest: months.indexOf(most), most } : null;
}

function busiestDayFacts(day) {
  const name = day && count(day.messages) > 0 ? dayName(day.date) : null;
  return name ? { name, messages: day.messages } : null;
}

function reactionFacts(reactions) {
  if (!reactions || !(count(reactions.given) > 0)) return null;
  const top = Array.isArray(reactions.topGiven) ? reactions.topGiven : [];
  return {
    given: reactions.given,
    received: count(reactions.received),
    top: top.filter((entry) => entry && typeof entry.reaction === 'string' && count(entry.count) > 0)
      .slice(0, 3).map((entry) => ({ emoji: entry.reaction, count: entry.count })),
  };
}

function replyFacts(replies) {
  if (!replies || !(count(replies.yourMedianMinutes) > 0)) return null;
  const fastest = person(replies.fastest);
  return { minutes: replies.yourMedianMinutes, fastest: fastest && finite(fastest.medianMinutes) ? fastest : null };
}

function startFacts(starts) {
  if (!starts || !finite(starts.youStartedPercentage)) return null;
  const most = person(starts.startsMost);
  const startsMost = most && count(most.count) > 0 ? most : null;
  // No conversation at all gives 0% and nobody: nothing to tell.
  return starts.youStartedPercentage > 0 || startsMost ? { percentage: starts.youStartedPercentage, startsMost } : null;
}

// One day alone is no streak.
function streakFacts(streak) {
  return person(streak) && count(streak.days) >= 2 ? streak : null;
}

function previousYearFacts(previous) {
  return previous && count(previous.totalMessages) > 0 && finite(previous.year) ? previous : null;
}

const MEDIA = [
  ['photos', '📸', 'photo', 'photos'], ['videos', '🎬', 'video', 'videos'],
  ['voiceMessages', '🎙️', 'voice message', 'voice messages'], ['links', '🔗', 'link', 'links'],
];
function mediaFacts(media) {
  if (!media || typeof media !== 'object') return null;
  const kinds = MEDIA.map(([key, icon, one, other]) => ({ n: count(media[key]), icon, one, other })).filter((kind) => kind.n > 0);
  return kinds.length > 0 ? kinds : null;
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
    statTile('green', '💬', styled(first ? shortPerson(value(firstWord(first.displayName)), first.displayName) : value('—'), 'stat-name'), '#1 person'),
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
    parts.push(copyButton('copy-my-year', MY_YEAR_LABEL,
      (button) => copyText(button, myYearText(facts, state.pictureNames), MY_YEAR_LABEL)));
  }
  const startOver = el('button', 'btn btn-secondary start-over', 'Start Over');
  startOver.type = 'button';
  startOver.addEventListener('click', leaveDeck);
  parts.push(startOver);
  return ['yellow', ...parts];
}

function previousYearCard({ record, previousYear }) {
  const now = count(record.totalMessages);
  const before = previousYear.totalMessages;
  const change = Math.round(((now - before) / before) * 100);
  const figure = change === 0 ? 'Same' : (change > 0 ? '+' : '−') + formatNumber(Math.abs(change)) + '%';
  const words = change === 0 ? 'as many messages as in ' : change > 0 ? 'more messages than in ' : 'fewer messages than in ';
  return ['green',
    label('Compared with last year'),
    bigNumber(figure, change < 0 ? 'lavender' : 'mint'),
    unit(words + previousYear.year),
    subtext(counted(before, 'message', 'messages') + ' in ' + previousYear.year + ', ' + formatNumber(now) + ' in ' + record.year)];
}

function repliesCard({ replies }) {
  const [figure, word] = replyTime(replies.minutes);
  const parts = [label('You usually reply in'), bigNumber(figure, 'mint'), unit(word)];
  if (replies.fastest) {
    parts.push(subtext('Quickest with ', personName(replies.fastest.displayName), ': ' + replyTime(replies.fastest.medianMinutes).join(' '), ' ', deco('⚡')));
  }
  return ['blue', ...parts];
}

function startsCard({ starts }) {
  const parts = [label('You started'), bigNumber(formatPercent(starts.percentage), 'coral'), unit('of your conversations')];
  if (starts.startsMost) {
    parts.push(subtext(personName(starts.startsMost.displayName), ' started ' +
      counted(starts.startsMost.count, 'conversation', 'conversations') + ' with you'));
  }
  return ['pink', ...parts];
}

function streakCard({ streak }) {
  const parts = [label('Your longest streak'), personBox(streak.displayName),
    unit(counted(streak.days, 'day in a row', 'days in a row'))];
  // A streak running over New Year says which years it spans.
  const years = String(streak.start).slice(0, 4) !== String(streak.end).slice(0, 4);
  const [from, to] = [dayName(streak.start, years), dayName(streak.end, years)];
  if (from && to) parts.push(subtext(from + ' – ' + to + ' ', deco('🔥')));
  return ['purple', ...parts];
}

function reactionsCard({ reactions }) {
  const parts = [label('You reacted'), bigNumber(formatNumber(reactions.given), 'gold'),
    unit(plural(reactions.given, 'time', 'times'))];
  if (reactions.top.length > 0) parts.push(emojiGrid(reactions.top));
  if (reactions.received > 0) {
    parts.push(subtext(counted(reactions.received, 'reaction', 'reactions') + ' came back your way ', deco('💞')));
  }
  return ['blue', ...parts];
}

// Orange, so that none of its tiles (blue, yellow, green, purple) melts
// into the card.
function mediaCard({ media }) {
  const colours = ['blue', 'yellow', 'green', 'purple'];
  const tiles = media.map((kind, i) => statTile(colours[i], kind.icon,
    fitted(el('div', 'stat-value', formatNumber(kind.n))), plural(kind.n, kind.one, kind.other)));
  return ['orange', label('You shared'), el('div', 'stats-grid', ...tiles)];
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
  { when: ({ previousYear }) => Boolean(previousYear), build: previousYearCard },
  { build: ({ record }) => ['yellow',
    label('You messaged'),
    bigNumber(formatNumber(record.uniqueContacts), 'lavender'),
    unit(plural(record.uniqueContacts, 'different person', 'different people')),
    subtext('Social butterfly alert! ', deco('🦋'))] },
  { when: hasTop, build: () => ['purple', tease('But one person', 'stood out...'), bigEmoji('👀')] },
  { when: hasTop, build: ({ record, first }) => ['yellow',
    label('Your #1 most messaged'),
    personBox(first.displayName),
    unit(counted(first.totalMessages, 'message', 'messages')),
    subtext("That's " + formatPercent(record.topContactPercentage) + ' of all your texts!')] },
  { when: ({ topContacts }) => topContacts.length >= 3,
    build: ({ topContacts }) => ['green', label('Your Top 5'), topList(topContacts)] },
  { when: ({ replies }) => Boolean(replies), build: repliesCard },
  { when: ({ starts }) => Boolean(starts), build: startsCard },
  { when: ({ streak }) => Boolean(streak), build: streakCard },
  { sad: true, build: () => ['orange', tease('Now for the', 'painful part...'), bigEmoji('😬')] },
  { sad: true, build: ({ record }) => ['red',
    label('You got left on read'),
    bigNumber(formatNumber(record.timesLeftOnRead)),
    unit(plural(record.timesLeftOnRead, 'time this year', 'times this year')),
    subtext('Ouch. ', deco('💔'))] },
  { sad: true, when: ({ record }) => Boolean(record.leftOnReadKing), build: ({ record: { leftOnReadKing: king } }) => ['pink',
    label('The biggest culprit?'),
    personBox(king.displayName),
    unit('Left you on read ' + counted(king.count, 'time', 'times') + ' ', deco('👻'))] },
  { sad: true, build: ({ record }) => ['purple',
    label("But let's be honest..."),
    bigNumber(formatNumber(record.timesYouLeftOnRead), 'lavender'),
    unit(plural(record.timesYouLeftOnRead, 'time you left people on read', 'times you left people on read')),
    subtext('No judgement... okay, a little ', deco('😏'))] },
  { sad: true, when: ({ record }) => Boolean(record.youGhostedMost), build: ({ record: { youGhostedMost: ghosted } }) => ['blue',
    label('You ghosted'),
    personBox(ghosted.displayName),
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
  { when: ({ reactions }) => Boolean(reactions), build: reactionsCard },
  { when: ({ media }) => Boolean(media), build: mediaCard },
  { when: ({ topWords }) => topWords.length > 0,
    build: ({ topWords }) => ['purple', label('Your top words'), rankedList(topWords.map((entry) => [entry.word, entry.count]))] },
  { build: ({ record }) => ['blue',
    label('Your texting peak'),
    bigNumber(formatHour(record.peakHour), 'mint'),
    subtext(...peakHourRemark(record.peakHour))] },
  { when: ({ hourTotal }) => hourTotal > 0,
    build: ({ record, hours }) => ['yellow', label('Your day in messages'), dayChart(hours, record.peakHour)] },
  // Under 1% of sent messages after midnight is nobody's night.
  { when: ({ nightOwl }) => nightOwl >= 1, build: ({ nightOwl }) => ['purple',
    label('After midnight'),
    bigNumber(formatPercent(nightOwl), 'lavender'),
    unit('of your texts went out between midnight and 5 AM'),
    subtext('Sleep is overrated ', deco('🦉'))] },
  { when: ({ months }) => Boolean(months), build: ({ months }) => ['green',
    label('Your busiest month'),
    bigNumber(MONTHS[months.busiest], 'coral'),
    unit(counted(months.most, 'message', 'messages'))] },
  { when: ({ busiestDay }) => Boolean(busiestDay), build: ({ busiestDay }) => ['pink',
    label('Your biggest day'),
    bigNumber(busiestDay.name, 'gold'),
    unit(counted(busiestDay.messages, 'message', 'messages')),
    subtext('Something happened that day ', deco('👀'))] },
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
  { sad: true, ...awardCard('graveyard', 'purple', ['The graveyard ', '💀'], 'buried-group-name',
    (group) => 'Last active: ' + (group.lastActiveMonth || 'a while ago'), ['RIP this group chat ', '⚰️']) },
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

// `gentle` leaves out the cards that may sting: being left on read, leaving
// others there, the dead group.
function buildBloomedCards(record, { gentle = false } = {}) {
  const facts = deckFacts(record);
  return (facts.empty ? EMPTY_DECK : DECK)
    .filter((entry) => !(gentle && entry.sad) && (!entry.when || entry.when(facts)))
    .map((entry, i) => {
      const card = makeCard(...entry.build(facts));
      card.append(cardTools(record.year, i + 1));
      return card;
    });
}
