'use strict';

showChosenYear();
listYears();
describeHome();
document.getElementById('btn-get-started').addEventListener('click', reviewOwnMessages);
document.getElementById('btn-open-backup').addEventListener('click', chooseBackup);
document.getElementById('btn-choose-backup').addEventListener('click', chooseBackup);
document.getElementById('btn-backups-back').addEventListener('click', () => showScreen('welcome'));
document.getElementById('btn-open-settings').addEventListener('click', openSettings);
document.getElementById('btn-try-again').addEventListener('click', checkPermissions);
// The window opens the page here when the web process that showed it ended
// (a crash, or macOS reclaiming memory): the error screen says so, and its
// button reloads the page from the start.
const PAGE_ENDED = location.hash === '#page-ended';
document.getElementById('btn-retry').addEventListener('click', () => {
  if (PAGE_ENDED) location.replace(location.pathname);
  else showScreen('welcome');
});
document.getElementById('btn-see-again').addEventListener('click', viewBloomed);
document.getElementById('gentle-mode').addEventListener('change', (event) => { state.gentle = event.target.checked; });
if (PAGE_ENDED) {
  document.getElementById('btn-retry').textContent = 'Reload';
  showError(PAGE_ENDED_TEXT);
} else {
  document.getElementById('btn-get-started').focus({ preventScroll: true });
}
