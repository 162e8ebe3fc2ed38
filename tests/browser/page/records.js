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
