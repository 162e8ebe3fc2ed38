'use strict';

showChosenYear();
listYears();
document.getElementById('btn-get-started').addEventListener('click', reviewOwnMessages);
document.getElementById('btn-open-backup').addEventListener('click', chooseBackup);
document.getElementById('btn-choose-backup').addEventListener('click', chooseBackup);
document.getElementById('btn-backups-back').addEventListener('click', () => showScreen('welcome'));
document.getElementById('btn-open-settings').addEventListener('click', openSettings);
document.getElementById('btn-try-again').addEventListener('click', checkPermissions);
document.getElementById('btn-retry').addEventListener('click', () => showScreen('welcome'));
document.getElementById('btn-see-again').addEventListener('click', viewBloomed);
document.getElementById('btn-get-started').focus({ preventScroll: true });
