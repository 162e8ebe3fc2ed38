'use strict';

const yearSelect = document.getElementById('year-select');

// The badge reads the chosen year: as its text, or as the picker's value
// when there are years to choose from.
function showChosenYear() {
  const picker = document.getElementById('year-picker');
  document.getElementById('badge-year').textContent = picker.hidden ? String(state.chosenYear) : '';
  yearSelect.value = String(state.chosenYear);
  offerSeeAgain();
}

// Newest first, the current year always among them. The default is the
// current year, or the last one early in the year when it has messages; a
// current year without messages would open on an empty deck, so then the
// newest year with messages is chosen. A year the user picked stays picked.
function offerYears(list) {
  const years = (Array.isArray(list) ? list : []).map((entry) => entry && entry.year).filter(Number.isInteger);
  const picker = document.getElementById('year-picker');
  if (years.length === 0) {
    picker.hidden = true;
    state.chosenYear = YEAR;
    state.yearPickedByUser = false;
    showChosenYear();
    return;
  }
  const offered = [...new Set([...years, YEAR])].sort((a, b) => b - a);
  if (!state.yearPickedByUser || !offered.includes(state.chosenYear)) {
    // A stray message dated in the future does not make its year the default.
    const past = years.filter((year) => year < YEAR);
    if (years.includes(YEAR)) state.chosenYear = EARLY_IN_YEAR && years.includes(YEAR - 1) ? YEAR - 1 : YEAR;
    else state.chosenYear = Math.max(...(past.length > 0 ? past : years));
  }
  yearSelect.replaceChildren(...offered.map((year) => {
    const option = el('option', null, String(year));
    option.value = String(year);
    return option;
  }));
  picker.hidden = false;
  showChosenYear();
}

// A host without the command, or without access yet, leaves the current
// year as the only one, as before there was a choice.
function listYears() {
  if (!state.yearsRequest) {
    const source = sourceArgs();
    state.yearsRequest = (source ? invoke('list_years', source) : invoke('list_years'))
      .then((list) => {
        state.yearsListed = true;
        offerYears(list);
      }, () => {})
      .finally(() => { state.yearsRequest = null; });
  }
  return state.yearsRequest;
}

yearSelect.addEventListener('change', () => {
  state.chosenYear = Number(yearSelect.value);
  state.yearPickedByUser = true;
  showChosenYear();
});

// The deck of the chosen year, kept from its last run, can be seen again
// without a new analysis.
function offerSeeAgain() {
  document.getElementById('btn-see-again').hidden = !(state.record && state.record.year === state.chosenYear);
}
