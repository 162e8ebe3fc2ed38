// Year review records as the host sends them, for the page tests.

export function emptyYear(year = 2031) {
  return {
    year,
    totalMessagesSent: 0,
    totalMessagesReceived: 0,
    totalMessages: 0,
    uniqueContacts: 0,
    topContacts: [],
    timesLeftOnRead: 0,
    timesYouLeftOnRead: 0,
    leftOnReadKing: null,
    youGhostedMost: null,
    totalEmojis: 0,
    topEmojis: [],
    topWords: [],
    groupChatInsights: {
      mostActive: null, yourTopGroup: null, theCarrier: null, theLurker: null, graveyard: null,
      totalGroupMessages: 0, totalGroups: 0,
    },
    messagesByHour: {},
    peakHour: 0,
    doubleTextsSent: 0,
    messagesPerDay: 0.0,
    topContactPercentage: 0.0,
  };
}

// A year with a single message of each kind and nobody in the top list:
// the 12 cards every deck has, each count a 1.
export function quietYear(year = 2031) {
  return {
    ...emptyYear(year),
    totalMessagesSent: 1,
    totalMessages: 1,
    uniqueContacts: 1,
    timesLeftOnRead: 1,
    timesYouLeftOnRead: 1,
    totalEmojis: 1,
    doubleTextsSent: 1,
    messagesPerDay: 1 / 365,
  };
}

function contact(identifier, displayName, messagesSent, messagesReceived, leftYouOnRead = 0, youLeftOnRead = 0) {
  return {
    identifier, displayName, messagesSent, messagesReceived,
    totalMessages: messagesSent + messagesReceived, leftYouOnRead, youLeftOnRead,
  };
}

function group(name, chatId, totalMessages, yourMessages, participantCount, lastActiveMonth = null) {
  return {
    name, chatId, totalMessages, yourMessages,
    yourPercentage: totalMessages > 0 ? (yourMessages / totalMessages) * 100 : 0.0,
    participantCount, lastActiveMonth,
  };
}

// Every card present; counts of four and more digits everywhere so grouped
// and plain numbers differ; names at the cutting limits.
export function fullYear(year = 2031) {
  return {
    year,
    totalMessagesSent: 12345,
    totalMessagesReceived: 23456,
    totalMessages: 35801,
    uniqueContacts: 1234,
    topContacts: [
      contact('+15551234567', 'Alexandra Maria Johnson', 4000, 5876, 40, 12), // 23 characters, three words
      contact('bart@example.com', 'Bartholomew Kim', 2100, 1900, 3, 9), // 15
      contact('+15557654321', 'Christopher Vale', 1500, 1500, 7, 1), // 16
      contact('dana@example.com', 'Dana Whitley', 1200, 1100), // 12
      contact('', 'Evelyn Carter', 1000, 1001), // 13, no identifier
      contact('+15550000006', 'Sixth Person', 900, 900),
    ],
    timesLeftOnRead: 1500,
    timesYouLeftOnRead: 2500,
    leftOnReadKing: { displayName: 'Christopher Vale', count: 1200 },
    youGhostedMost: { displayName: 'Bartholomew Kim', count: 1001 },
    totalEmojis: 4321,
    topEmojis: [
      { emoji: '😂', count: 1500 }, { emoji: '❤️', count: 1200 }, { emoji: '👨‍👩‍👧', count: 999 },
      { emoji: '🔥', count: 50 }, { emoji: '🙏🏽', count: 7 }, { emoji: '🎉', count: 6 },
    ],
    topWords: [
      { word: 'coffee', count: 1234 }, { word: 'tonight', count: 987 }, { word: 'über', count: 450 },
      { word: 'haha', count: 12 }, { word: 'ok', count: 2 }, { word: 'sixth', count: 2 },
    ],
    groupChatInsights: {
      mostActive: group('Sunflower Club🌻 forever', 'chat1001', 9876, 1000, 6),
      yourTopGroup: group('<b>Ann & Co</b>', 'chat1002', 6000, 4567, 3),
      theCarrier: group('Roommates', 'chat1003', 3000, 2000, 2),
      theLurker: group('Book Club', 'chat1004', 2500, 76, 9),
      graveyard: group('Old Team', '42', 3200, 800, 5, 'March 2023'),
      totalGroupMessages: 54321,
      totalGroups: 1024,
    },
    messagesByHour: { 9: 100, 21: 4000 },
    peakHour: 21,
    doubleTextsSent: 1234,
    messagesPerDay: 12345 / 365,
    topContactPercentage: 33.333333333333336,
  };
}

// The parts of the record a newer engine adds, for the year above: each
// worth its card. Kept apart so older records stay as older hosts send them.
export function newerParts(year = 2031) {
  return {
    messagesByMonth: { 1: 1000, 2: 2000, 3: 4321, 4: 3000, 5: 3000, 6: 3000, 7: 3000, 8: 4321, 9: 3000, 10: 3000, 11: 3000, 12: 3159 },
    busiestDay: { date: year + '-03-14', messages: 1234 },
    reactions: { given: 2345, received: 3456, topGiven: [{ reaction: '❤️', count: 1200 }, { reaction: '😂', count: 800 }, { reaction: '‼️', count: 345 }] },
    replies: { yourMedianMinutes: 4.25, fastest: { displayName: 'Bartholomew Kim', identifier: 'bart@example.com', medianMinutes: 0.8 } },
    starts: { youStartedPercentage: 61.25, startsMost: { displayName: 'Christopher Vale', identifier: '+15557654321', count: 1042 } },
    longestStreak: { displayName: 'Alexandra Maria Johnson', identifier: '+15551234567', days: 1234, start: (year - 3) + '-05-01', end: year + '-09-16' },
    nightOwl: { percentage: 12.34 },
    previousYear: { year: year - 1, totalMessages: 29834 },
    media: { photos: 1234, videos: 56, voiceMessages: 1, links: 0 },
  };
}

// A plausible year, for the screenshots in docs/.
export function showcaseYear(year = 2025) {
  const contacts = [
    contact('+14155550134', 'Sam Rivera', 1010, 1200, 4, 9),
    contact('mom@example.com', 'Mom', 820, 1105, 1, 14),
    contact('+14155550178', 'Jordan Alexander-Whitfield', 640, 598, 23, 2),
    contact('+14155550199', 'Priya', 512, 530, 6, 5),
    contact('alex.chen@example.com', 'Alex Chen', 300, 402, 3, 8),
  ];
  return {
    ...emptyYear(year),
    totalMessagesSent: 8432,
    totalMessagesReceived: 9120,
    totalMessages: 17552,
    uniqueContacts: 87,
    topContacts: contacts,
    timesLeftOnRead: 142,
    timesYouLeftOnRead: 97,
    leftOnReadKing: { displayName: 'Jordan Alexander-Whitfield', count: 23 },
    youGhostedMost: { displayName: 'Dentist Office', count: 11 },
    totalEmojis: 2317,
    topEmojis: [
      { emoji: '😂', count: 412 }, { emoji: '❤️', count: 301 }, { emoji: '🥹', count: 188 },
      { emoji: '🔥', count: 120 }, { emoji: '💀', count: 96 },
    ],
    groupChatInsights: {
      mostActive: group('Weekend Hikers 🥾', 'chat88120', 1820, 402, 7),
      yourTopGroup: group('The Roommates', 'chat88121', 1390, 702, 3),
      theCarrier: group('Book Club', 'chat88122', 600, 350, 5),
      theLurker: group('Family Chat', 'chat88123', 1200, 50, 11),
      graveyard: group('Spring Break 2022', '311', 2400, 610, 6, 'April 2022'),
      totalGroupMessages: 5210,
      totalGroups: 14,
    },
    topWords: [
      { word: 'lol', count: 612 }, { word: 'tonight', count: 340 }, { word: 'coffee', count: 221 },
      { word: 'omw', count: 187 }, { word: 'love', count: 164 },
    ],
    // A late riser's day: quiet mornings, a lunch bump, the evening busiest.
    messagesByHour: {
      0: 610, 1: 320, 2: 120, 3: 40, 4: 12, 5: 20, 6: 90, 7: 310, 8: 520, 9: 610, 10: 640, 11: 700,
      12: 1200, 13: 820, 14: 640, 15: 610, 16: 700, 17: 850, 18: 1300, 19: 1120, 20: 1500, 21: 1600, 22: 1960, 23: 1260,
    },
    peakHour: 22,
    doubleTextsSent: 640,
    messagesPerDay: 8432 / 365,
    topContactPercentage: (2210 / 17552) * 100,
  };
}
