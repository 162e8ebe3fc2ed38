'use strict';

// The web view's language, unless it is the bare C or POSIX locale of a
// session without one, which would write counts with no grouping at all.
const NUMBER_LOCALE = (() => {
  const language = navigator.language || '';
  if (/^(c|posix)(?![a-z])/i.test(language)) return 'en-US';
  try {
    return Intl.NumberFormat.supportedLocalesOf([language]).length > 0 ? language : 'en-US';
  } catch {
    return 'en-US';
  }
})();
const numberFormats = new Map();

// Every count and percentage on the page goes through here. Values are
// rounded first, halves going upward, then written in the locale's way.
function formatNumber(n, decimals = 0) {
  if (!numberFormats.has(decimals)) {
    numberFormats.set(decimals, new Intl.NumberFormat(NUMBER_LOCALE, {
      minimumFractionDigits: decimals, maximumFractionDigits: decimals,
    }));
  }
  const scale = 10 ** decimals;
  return numberFormats.get(decimals).format(Math.round(Number(n) * scale) / scale);
}

// A share too small to show as 0.1 does not read as nothing.
function formatPercent(x) {
  if (x > 0 && x < 0.05) return 'under ' + formatNumber(0.1, 1) + '%';
  return formatNumber(x, 1) + '%';
}

const plural = (n, one, other) => (n === 1 ? one : other);
const counted = (n, one, other) => formatNumber(n) + ' ' + plural(n, one, other);

function perDayText(perDay) {
  if (perDay > 0 && Math.round(perDay) === 0) return "That's less than 1 per day!";
  return "That's about " + formatNumber(perDay) + ' per day!';
}

function formatHour(h) {
  if (h === 0) return '12 AM';
  if (h < 12) return h + ' AM';
  if (h === 12) return '12 PM';
  return (h - 12) + ' PM';
}

const graphemes = new Intl.Segmenter('en', { granularity: 'grapheme' });

// The style sheet fits names to their boxes (an ellipsis on one line, or two
// lines then an ellipsis). This only bounds a name far longer than any box,
// and cuts between characters as the reader sees them: never through a
// flag, a family or an accented letter.
const NAME_LIMIT = 64;
function truncateName(name, max = NAME_LIMIT) {
  if (!name) return 'Unknown';
  const pieces = [...graphemes.segment(name)];
  if (pieces.length <= max) return name;
  return pieces.slice(0, max).map((piece) => piece.segment).join('') + '…';
}
