'use strict';

const PROGRESS_TEXTS = [
  'Reading your messages...',
  'Counting your emojis...',
  'Finding who ghosted you...',
  'Calculating your stats...',
];
const PAGE_ENDED_TEXT = 'The window stopped unexpectedly and has been brought back. Reload to start again.';

// Where focus goes when a screen opens: its first action, or the screen.
const SCREEN_FOCUS = {
  welcome: 'btn-get-started',
  permission: 'btn-open-settings',
  backups: 'btn-choose-backup',
  error: 'btn-retry',
};

function showScreen(name) {
  if (name === 'welcome') abandonRun();
  for (const screen of document.querySelectorAll('.screen')) screen.classList.remove('active');
  const screen = document.getElementById('screen-' + name);
  screen.classList.add('active');
  // A long screen read to its end must not open the next one half-way down.
  window.scrollTo(0, 0);
  if (name === 'bloomed') return; // the deck moves focus to its card itself
  if (name === 'welcome') offerSeeAgain();
  const target = SCREEN_FOCUS[name] ? document.getElementById(SCREEN_FOCUS[name]) : screen;
  target.focus({ preventScroll: true });
  announce(name === 'welcome' ? '' : spokenText(screen.querySelector('.card')));
}

// `detail`, when given, is the host's own text, shown smaller underneath
// for whoever helps the user.
function showError(message, detail = '') {
  const box = document.getElementById('error-message');
  box.textContent = message;
  if (detail) {
    const support = document.createElement('span');
    support.className = 'error-detail';
    support.textContent = detail;
    box.append(support);
  }
  showScreen('error');
}

function errorText(error) {
  return String(error);
}

// Each press of "Let's Go!" or "Try Again" starts a run with a number of its
// own. A second press while a run is pending is ignored, so each run opens the
// deck once; going back to the welcome screen abandons the run, so whatever it
// answers later is dropped and the next press starts a fresh one.
function abandonRun() {
  state.run += 1;
  state.runPending = false;
}

// The access check's reasons, other than no access and no store, in words a
// person understands. The host names a busy or damaged store by SQLite's
// code ("busy: ", "damaged: "); the words cover the rest.
function accessErrorText(reason) {
  const text = String(reason);
  if (/^busy: /.test(text) || /is locked/i.test(text)) return 'Messages is busy right now — try again in a moment';
  if (/^damaged: /.test(text) || /not a database|malformed|no such table/i.test(text)) {
    return 'The Messages database looks damaged';
  }
  return 'The Messages database could not be read';
}

function setPermissionStatus(text) {
  const line = document.getElementById('permission-status');
  line.textContent = text;
  // Replayed on every failed retry, so a second failure shows too.
  line.classList.remove('again');
  if (text) {
    void line.offsetWidth;
    line.classList.add('again');
  }
}

async function checkPermissions() {
  if (state.runPending) return;
  state.runPending = true;
  const run = ++state.run;
  const retrying = document.getElementById('screen-permission').classList.contains('active');
  if (retrying) setPermissionStatus('');
  try {
    let status;
    try {
      status = await invoke('check_permissions');
    } catch (error) {
      if (run === state.run) showError('Failed to check permissions: ' + errorText(error));
      return;
    }
    if (run !== state.run) return;
    const reason = status ? status.reason : undefined;
    if (status && status.hasAccess === true) {
      // Without access the years could not be listed; now they can, and the
      // analysis should ask for the year they make the default.
      if (!state.yearsListed) await listYears();
      if (run !== state.run) return;
      await startAnalysis(run);
    } else if (reason === 'not_found') {
      await showBackupChoice();
    } else if (reason === 'permission_denied') {
      // Only this one is cured by granting access.
      if (retrying) {
        // macOS hands a running app its new grant only once it restarts.
        setPermissionStatus('Still no access — if you just switched it on, quit and reopen Chatbloomed');
      } else {
        setPermissionStatus('');
        showScreen('permission');
      }
    } else {
      showError(accessErrorText(reason), typeof reason === 'string' ? reason : '');
    }
  } finally {
    if (run === state.run) state.runPending = false;
  }
}

async function openSettings() {
  try {
    await invoke('open_system_settings');
  } catch (error) {
    console.error('Failed to open settings:', error);
  }
}

function setProgress(percent, text) {
  document.getElementById('progress-fill').style.width = percent + '%';
  document.getElementById('progress-bar').setAttribute('aria-valuenow', String(percent));
  document.getElementById('progress-text').textContent = text;
}

async function startAnalysis(run = state.run) {
  // Reset before the screen shows, so a second run never shows the last
  // run's "Done!" or a bar shrinking from its 100%.
  setProgress(0, 'Starting...');
  showScreen('loading');

  let progress = 0;
  const ticker = setInterval(() => {
    if (run !== state.run) {
      clearInterval(ticker);
      return;
    }
    progress = Math.min(progress + 10, 90);
    const index = Math.floor(progress / 25);
    setProgress(progress, PROGRESS_TEXTS[Math.min(index, PROGRESS_TEXTS.length - 1)]);
  }, 300);

  let record;
  try {
    record = await invoke('analyze_messages', { year: state.chosenYear, ...sourceArgs() });
  } catch (error) {
    clearInterval(ticker);
    if (run === state.run) showError('Analysis failed: ' + errorText(error));
    return;
  }
  clearInterval(ticker);
  // An abandoned run's record is dropped: it never opens a deck.
  if (run !== state.run) return;
  state.record = record;
  showSourceBadge();
  setProgress(100, 'Done!');
  setTimeout(() => {
    if (run === state.run) viewBloomed();
  }, 500);
}
