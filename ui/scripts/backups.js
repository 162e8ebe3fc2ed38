'use strict';

const BACKUP_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "1 Dec 2026": the day a backup was made, by the device's clock; nothing
// for a date the backup did not give.
function backupDateText(iso) {
  const at = typeof iso === 'string' && iso ? new Date(iso) : null;
  if (!at || Number.isNaN(at.getTime())) return '';
  return at.getDate() + ' ' + BACKUP_MONTHS[at.getMonth()] + ' ' + at.getFullYear();
}

function backupDeviceName(backup) {
  return backup && typeof backup.deviceName === 'string' && backup.deviceName ? backup.deviceName : 'an iPhone';
}

// Which iPhone a deck comes from: "from Sam's iPhone, backed up 1 Dec 2026".
function backupBadgeText(backup) {
  const when = backupDateText(backup && backup.lastBackup);
  return 'from ' + backupDeviceName(backup) + (when ? ', backed up ' + when : '');
}

// The arguments that name the source of a run: nothing for this computer's
// own Messages, the backup's folder otherwise.
function sourceArgs() {
  return state.backup ? { backup: state.backup.folder } : null;
}

const MADE_UP_BADGE = 'Made-up history: nobody\'s real messages';
const MADE_UP_BUTTON = 'See a made-up year →';

// The deck says where it comes from: a backup's device, or that it is made up.
function showSourceBadge() {
  const badge = document.getElementById('bloomed-source');
  badge.textContent = state.backup ? backupBadgeText(state.backup) : state.madeUp ? MADE_UP_BADGE : '';
  badge.hidden = badge.textContent === '';
}

// Where this computer's own history is made up, "Let's Go!" says it is
// before it is pressed; a host that can't tell leaves it as it is.
async function describeHome() {
  try {
    const home = await invoke('describe_home');
    state.madeUp = Boolean(home && home.madeUp === true);
  } catch {
    return;
  }
  if (state.madeUp) setButtonLabel(document.getElementById('btn-get-started'), MADE_UP_BUTTON);
}

// One button per backup found; an encrypted one says so and can't be chosen.
function offerBackups(list) {
  const backups = Array.isArray(list) ? list.filter((backup) => backup && typeof backup.folder === 'string') : [];
  document.getElementById('backup-list').replaceChildren(...backups.map((backup) => {
    const when = backupDateText(backup.lastBackup);
    const button = el('button', 'btn btn-secondary backup-item', el('span', 'backup-name', backupDeviceName(backup)),
      el('span', 'backup-detail', backup.encrypted ? 'Encrypted: make an unencrypted backup' : (when ? 'Backed up ' + when : '')));
    button.type = 'button';
    button.disabled = backup.encrypted === true;
    button.addEventListener('click', () => openBackup(backup));
    return button;
  }));
}

// This computer has no Messages of its own: offer the iPhone backups found.
async function showBackupChoice() {
  offerBackups([]);
  showScreen('backups');
  try {
    offerBackups(await invoke('list_backups'));
  } catch (error) {
    console.error('Failed to list backups:', error);
  }
}

async function chooseBackup() {
  let backup;
  try {
    backup = await invoke('choose_backup');
  } catch (error) {
    showError(errorText(error));
    return;
  }
  if (backup) await openBackup(backup);
}

// A run on the backup's own store: no access check (the folder was chosen),
// its own years, and the deck badged with the device.
async function openBackup(backup) {
  if (state.runPending) return;
  state.runPending = true;
  const run = ++state.run;
  state.backup = backup;
  state.yearsListed = false;
  try {
    await listYears();
    if (run === state.run) await startAnalysis(run);
  } finally {
    if (run === state.run) state.runPending = false;
  }
}

// "Let's Go!" reviews this computer's own Messages again.
function reviewOwnMessages() {
  if (state.backup) {
    state.backup = null;
    state.yearsListed = false;
  }
  return checkPermissions();
}
